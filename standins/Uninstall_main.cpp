// Stand-in of the uninstaller: "Uninstall.exe /Console "Velquin Console"" removes what the
// console installation made: its program files, its desktop launcher and its uninstall entry.
// Only files it knows by name are removed; the folder goes when nothing else is left in it.
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "StandinService.h"
#include "app/vqUtils.h"
#include "platform/RegistryStore.h"
#include "platform/ShellLinks.h"

namespace fs = std::filesystem;

namespace {

const char* const kConsoleFiles[] = {"VelquinMgr.exe", "Uninstall.exe"};

std::string InstallFolder(const vq::RegistryStore& store, const std::string& key) {
  std::string folder = store.ReadText(key, "InstallLocation").value_or("");
  if (folder.empty()) folder = fs::path(vq::ProgramFileName()).parent_path().string();
  return NormalizeFolder(folder);
}

void RemoveLauncher(const std::string& name, const std::string& folder) {
  for (const std::string& desktop : {GetUserDesktopFolder(), GetCommonDesktopFolder()}) {
    if (desktop.empty()) continue;
    const std::string file = desktop + name + ".desktop";
    // Only a launcher that starts our program: another one of that name is the user's.
    auto launcher = vq::ReadDesktopLauncher(file);
    if (launcher && launcher->Target.rfind(folder, 0) == 0) ::unlink(file.c_str());
  }
}

int UninstallConsole(const std::string& keyName) {
  vq::RegistryStore store;
  const std::string key = std::string(vq::kUninstallKey) + "\\" + keyName;
  if (keyName.empty() || keyName.find('\\') != std::string::npos || !store.KeyExists(key)) {
    std::cerr << "Uninstall.exe: not installed: " << keyName << "\n";
    return 1;
  }
  const std::string folder = InstallFolder(store, key);
  for (const char* file : kConsoleFiles) ::unlink((folder + file).c_str());
  std::error_code ec;
  fs::remove(folder, ec);  // only when empty
  RemoveLauncher(keyName, folder);
  store.DeleteKey(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && vq::standin::HasSwitch({args[0]}, "console")) return UninstallConsole(args[1]);
  std::cerr << "usage: Uninstall.exe /Console \"<uninstall entry name>\"\n";
  return 2;
}
