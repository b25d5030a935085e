#pragma once
// What the stand-in service programs share: their install/uninstall switches and the wait for
// the stop request.
#include <string>
#include <vector>

namespace vq::standin {

// "-name" or "/name" among the arguments, case ignored.
bool HasSwitch(const std::vector<std::string>& args, const std::string& name);

// Prints a line unless silent (the wizard runs the programs with -silent).
void Say(bool silent, const std::string& text);

// Registers this program as the service: ImagePath = quoted own path + " -service", automatic
// start. Exit code: 0 done, 1 failed (already there, or no store).
int InstallService(const std::string& serviceName, const std::string& displayName, bool silent);

// Stops the service when it runs (SIGTERM, then SIGKILL after 10 s) and removes it.
int UninstallService(const std::string& serviceName, bool silent);

// Blocks SIGTERM and SIGINT for the whole process; call first in main, before any thread starts,
// so that WaitForStopSignal or a signal fd receives them.
void BlockStopSignals();
// Waits for SIGTERM or SIGINT (blocked by BlockStopSignals).
void WaitForStopSignal();

}  // namespace vq::standin
