#pragma once
// Installation helpers: run and end programs, query and control services. Free of Qt so that
// they run on worker threads and in core tests. None shows a message: results only.
//
// Machine names: empty (or this host's name) means this machine; any other machine counts as a
// service manager that cannot be reached.
#include <chrono>
#include <string>

// Starts the program (parameters split like a command line, working folder = its folder) and
// returns whether it started. A file that is not executable is run only when it carries a valid
// vendor signature (it is then made executable). Never waits.
bool RunProgram(const std::string& fileName, const std::string& parameters);
// The same, then blocks the calling thread until the program ends. Returns whether it started.
bool RunProgramAndWait(const std::string& fileName, const std::string& parameters);
// Ends every process whose program file name (without folder, case ignored) or full path equals
// the one given. Returns whether at least one was ended.
bool KillProcessByFile(const std::string& fileName);

// The program file of a service from its ImagePath ("" when there is none).
std::string GetServiceImagePath(const std::string& serviceName);
bool ServiceExists(const std::string& machineName, const std::string& serviceName);
bool IsServiceRunning(const std::string& machineName, const std::string& serviceName);
// 0 query failed, 1 unknown, 3 running, 4 paused, 5 stopped, 6 starting, 7 pausing, 8 stopping.
int GetServiceState(const std::string& machineName, const std::string& serviceName);
// Starts the service; with wait, waits (at most 10 s) while it reports start pending.
bool StartServiceAndWait(const std::string& machineName, const std::string& serviceName, bool wait);
// Asks the service to stop; with wait, waits in 2 s steps (at most 60 s). A service that is still
// not stopped then has its program ended. Returns whether it is stopped.
bool StopServiceAndWait(const std::string& machineName, const std::string& serviceName, bool wait);

namespace vq {

// The waits of the service routines; tests shorten them.
struct TServiceWaitTimes {
  std::chrono::milliseconds StartLimit{10000};
  std::chrono::milliseconds StopStep{2000};
  std::chrono::milliseconds StopLimit{60000};
  // Shortest pause between start queries, for services that give no wait hint.
  std::chrono::milliseconds MinStartHint{100};
};
TServiceWaitTimes GetServiceWaitTimes();
void SetServiceWaitTimes(const TServiceWaitTimes& times);

// Lets IsServiceStarting of the shared routines ask the service manager.
void InstallServiceStartingProbe();

}  // namespace vq
