#include "vqWin.AppUninstall.h"

#include <filesystem>
#include <unistd.h>

#include "app/vqUtils.h"
#include "platform/RegistryStore.h"
#include "platform/ShellLinks.h"

namespace fs = std::filesystem;

namespace {

// The folder of a file, with its final separator.
std::string FolderOf(const std::string& file) {
  std::string folder = fs::path(file).parent_path().string();
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// A launcher name is a file name: it must not name another folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// An elevated wizard puts per-user things in the home of the user who asked: give them to him.
void GiveToRequestingUser(const std::string& file) {
  if (auto user = vq::InvokingUser()) (void)!::lchown(file.c_str(), user->Uid, user->Gid);
}

}  // namespace

void WriteUninstallEntry(const std::string& keyName, const std::string& programFile, const std::string& displayName,
                         const std::string& uninstallCommand) {
  // An empty key name would write into the list's own key: there is no entry to make.
  if (keyName.empty()) return;
  vq::RegistryStore store;
  const std::string key = std::string(vq::kUninstallKey) + "\\" + keyName;
  if (!store.CreateKey(key)) return;
  store.WriteText(key, "DisplayIcon", programFile);
  store.WriteText(key, "DisplayName", displayName.empty() ? keyName : displayName);
  store.WriteText(key, "DisplayVersion", GetFileVersionShort(programFile));
  store.WriteText(key, "InstallLocation", FolderOf(programFile));
  store.WriteDWord(key, "NoModify", 1);
  store.WriteDWord(key, "NoRepair", 1);
  store.WriteText(key, "UninstallString", uninstallCommand);
  store.WriteText(key, "Publisher", "Velquin");
}

bool CreateDesktopShortcut(const std::string& shortcutName, const std::string& targetFile,
                           const std::string& description, bool forAllUsers) {
  if (!IsPlainName(shortcutName)) return false;
  std::string folder = forAllUsers ? GetCommonDesktopFolder() : GetUserDesktopFolder();
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  const std::string file = folder + shortcutName + ".desktop";
  vq::DesktopLauncher launcher{shortcutName, targetFile, FolderOf(targetFile), description, ""};
  if (vq::WriteDesktopLauncher(file, launcher) != vq::LauncherWrite::Written) return false;
  if (!forAllUsers) GiveToRequestingUser(file);
  return true;
}
