#include "StandinService.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "app/vqUtils.h"
#include "platform/ServiceManager.h"

namespace vq::standin {

// A match needs exactly one character more than the name, that character being '-' or '/', with
// the rest equal to the name in any ASCII case: "-Install" and "/INSTALL" match "install", while
// "--install" is one character too long and does not.
bool HasSwitch(const std::vector<std::string>& args, const std::string& name) {
  for (const auto& arg : args)
    if (arg.size() == name.size() + 1 && (arg[0] == '-' || arg[0] == '/') &&
        UpperAscii(arg.substr(1)) == UpperAscii(name))
      return true;
  return false;
}

void Say(bool silent, const std::string& text) {
  if (!silent) std::cout << text << std::endl;
}

int InstallService(const std::string& serviceName, const std::string& displayName, bool silent) {
  auto manager = CreateServiceManager();
  ServiceConfig config{serviceName, displayName, "\"" + ProgramFileName() + "\" -service", 2};
  auto result = manager->Create(config);
  if (!result) {
    Say(silent, serviceName + ": " + result.Error);
    return 1;
  }
  Say(silent, serviceName + " installed");
  return 0;
}

int UninstallService(const std::string& serviceName, bool silent) {
  auto manager = CreateServiceManager();
  if (!manager->Exists(serviceName)) {
    Say(silent, serviceName + ": not installed");
    return 1;
  }
  auto status = manager->Query(serviceName);
  // A stop is requested only for a running service; the wait below then polls up to 100 times at
  // 100 ms, about 10 s, for Stopped.
  if (status.State == ServiceState::Running) manager->Stop(serviceName);
  for (int i = 0; i < 100 && manager->Query(serviceName).State != ServiceState::Stopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // If a pid is still reported, it is killed and polled again for up to 100 × 10 ms; a pid of 0 or
  // less is skipped because kill would then signal a process group.
  if (auto pid = manager->Query(serviceName).Pid; pid > 0) {
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && manager->Query(serviceName).State != ServiceState::Stopped; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto result = manager->Delete(serviceName);
  if (!result) {
    Say(silent, serviceName + ": " + result.Error);
    return 1;
  }
  Say(silent, serviceName + " removed");
  return 0;
}

namespace {

// Block and wait build their sets here, so both always name the same two signals.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSignals();
  // The mask set here is inherited by threads created afterwards, which is why it must come before
  // any thread starts.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitForStopSignal() {
  sigset_t set = StopSignals();
  int sig = 0;
  // sigwait returns 0 only once one of the set's signals has been taken; any error result simply
  // retries.
  while (sigwait(&set, &sig) != 0) {
  }
}

}  // namespace vq::standin
