// velquin-sc: looks at and controls the services and installed programs that the setup made
// (under VELQUIN_ROOT like everything else).
//
//   velquin-sc list                     services with state, pid and program
//   velquin-sc query NAME               one service in detail
//   velquin-sc start NAME
//   velquin-sc stop NAME                asks it to stop and waits up to 10 s
//   velquin-sc delete NAME
//   velquin-sc create NAME IMAGEPATH [DISPLAYNAME]
//   velquin-sc programs                 installed programs (uninstall entries)
//   velquin-sc program KEY              every value of one entry
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"

namespace {

int Usage() {
  std::cerr << "usage: velquin-sc list | query NAME | start NAME | stop NAME | delete NAME |\n"
               "                  create NAME IMAGEPATH [DISPLAYNAME] | programs | program KEY\n";
  return 2;
}

// Every failure prints one line to stderr and exits with 1, while Usage exits with 2, so a caller
// can tell a bad command line from a failed action.
int Fail(const std::string& message) {
  std::cerr << "velquin-sc: " << message << "\n";
  return 1;
}

int Report(const vq::ServiceResult& result, const std::string& done) {
  if (!result) return Fail(result.Error);
  std::cout << done << "\n";
  return 0;
}

int List(vq::ServiceManager& manager) {
  for (const auto& name : manager.List()) {
    // A service is listed even when ReadConfig reports failure, and a pid of 0 prints as "-".
    auto status = manager.Query(name);
    vq::ServiceConfig config;
    manager.ReadConfig(name, config);
    std::cout << name << "\t" << vq::ServiceStateName(status.State) << "\t"
              << (status.Pid ? std::to_string(status.Pid) : "-") << "\t" << config.ImagePath << "\n";
  }
  return 0;
}

int Query(vq::ServiceManager& manager, const std::string& name) {
  vq::ServiceConfig config;
  // Reading the configuration first doubles as the existence check, so an unknown name fails
  // before any status is queried.
  if (!manager.ReadConfig(name, config)) return Fail("no such service: " + name);
  auto status = manager.Query(name);
  // Start type 2 prints as AUTO_START; every other value, including the 3 that create passes,
  // prints as DEMAND_START.
  std::cout << "SERVICE_NAME: " << config.Name << "\n"
            << "DISPLAY_NAME: " << config.DisplayName << "\n"
            << "STATE       : " << static_cast<int>(status.State) << " " << vq::ServiceStateName(status.State) << "\n"
            << "PID         : " << status.Pid << "\n"
            << "START_TYPE  : " << config.StartType << (config.StartType == 2 ? " AUTO_START" : " DEMAND_START") << "\n"
            << "IMAGE_PATH  : " << config.ImagePath << "\n"
            << "LOG_FILE    : " << vq::ServiceLogFile(name) << "\n";
  return 0;
}

int Stop(vq::ServiceManager& manager, const std::string& name) {
  auto result = manager.Stop(name);
  if (!result) return Fail(result.Error);
  // Polls 100 times with 100 ms pauses, so it waits about 10 seconds before reporting that the
  // service still runs.
  for (int i = 0; i < 100; ++i) {
    if (manager.Query(name).State == vq::ServiceState::Stopped) {
      std::cout << name << " stopped\n";
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Fail(name + " was asked to stop but still runs");
}

std::string Show(const vq::RegValue& value) {
  // DWord values print in decimal; every other kind prints its text.
  return value.Kind == vq::RegValueKind::DWord ? std::to_string(value.DWord) : value.Text;
}

int Programs() {
  vq::RegistryStore store;
  for (const auto& key : store.SubKeys(vq::kUninstallKey)) {
    // Each entry is addressed as the uninstall key, a backslash, then the subkey name. Missing
    // values print as empty fields, so every line keeps four tab-separated columns.
    const std::string path = std::string(vq::kUninstallKey) + "\\" + key;
    std::cout << key << "\t" << store.ReadText(path, "DisplayName").value_or("") << "\t"
              << store.ReadText(path, "DisplayVersion").value_or("") << "\t"
              << store.ReadText(path, "Publisher").value_or("") << "\n";
  }
  return 0;
}

int Program(const std::string& key) {
  auto values = vq::RegistryStore().Values(std::string(vq::kUninstallKey) + "\\" + key);
  // No result is reported as an unknown program. An existing key with no values prints nothing and
  // still succeeds.
  if (!values) return Fail("no such program: " + key);
  for (const auto& [name, value] : *values)
    std::cout << name << "\t" << (value.Kind == vq::RegValueKind::DWord ? "REG_DWORD" : "REG_SZ") << "\t"
              << Show(value) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  auto manager = vq::CreateServiceManager();
  // list and programs take no argument and are checked before the size test, so a bare "velquin-sc
  // list" works while a bare "query" falls to Usage.
  if (command == "list" && args.size() == 1) return List(*manager);
  if (command == "programs" && args.size() == 1) return Programs();
  if (args.size() < 2) return Usage();
  const std::string& name = args[1];
  if (command == "query" && args.size() == 2) return Query(*manager, name);
  if (command == "start" && args.size() == 2) return Report(manager->Start(name), name + " started");
  if (command == "stop" && args.size() == 2) return Stop(*manager, name);
  if (command == "delete" && args.size() == 2) return Report(manager->Delete(name), name + " deleted");
  // Without a fourth argument the name is used twice, so "create web /opt/web/run" passes "web" in
  // both of the first two fields and the image path third.
  if (command == "create" && (args.size() == 3 || args.size() == 4))
    return Report(manager->Create({name, args.size() == 4 ? args[3] : name, args[2], 3}), name + " created");
  if (command == "program" && args.size() == 2) return Program(name);
  return Usage();
}
