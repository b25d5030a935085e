#pragma once
// The machine's service control manager, behind one interface. The "local" backend (always
// available) keeps services as registry keys and runs them as detached processes; it works under
// any root prefix without root rights. Every call may run on any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// The state codes the installation routines report.
enum class ServiceState : int {
  QueryFailed = 0,
  Unknown = 1,
  Running = 3,
  Paused = 4,
  Stopped = 5,
  Starting = 6,
  Pausing = 7,
  Stopping = 8,
};

const char* ServiceStateName(ServiceState state);

struct ServiceStatus {
  ServiceState State = ServiceState::Unknown;
  uint32_t CheckPoint = 0;
  uint32_t WaitHintMs = 0;
  int Pid = 0;  // 0 when not running
};

struct ServiceConfig {
  std::string Name;
  std::string DisplayName;
  std::string ImagePath;  // a command line: program (quoted when it holds blanks) and arguments
  uint32_t StartType = 3; // 2 = automatic, 3 = on demand
};

// Outcome of a control call; Error says why in plain words when it failed.
struct ServiceResult {
  bool Ok = false;
  std::string Error;
  explicit operator bool() const { return Ok; }
  static ServiceResult Success() { return {true, {}}; }
  static ServiceResult Failure(std::string why) { return {false, std::move(why)}; }
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  virtual std::vector<std::string> List() = 0;
  virtual bool Exists(std::string_view name) = 0;
  // State Unknown when there is no such service; QueryFailed when its state cannot be read.
  virtual ServiceStatus Query(std::string_view name) = 0;
  virtual bool ReadConfig(std::string_view name, ServiceConfig& config) = 0;

  virtual ServiceResult Create(const ServiceConfig& config) = 0;
  virtual ServiceResult Delete(std::string_view name) = 0;
  virtual ServiceResult Start(std::string_view name) = 0;
  // Asks the service to stop (it may take its time or ignore the request).
  virtual ServiceResult Stop(std::string_view name) = 0;
};

// "local" is the only backend so far; an unknown name gives nullptr.
std::unique_ptr<ServiceManager> CreateServiceManager(std::string_view backend = "local");

// A service name usable as a file name: 1-256 characters of letters, digits, "_", "-", "." and
// "$", not starting with ".".
bool IsValidServiceName(std::string_view name);

// Where the local backend keeps its pid files and logs (under the root prefix).
std::string ServiceLogFile(std::string_view name);
std::string ServicePidFile(std::string_view name);

}  // namespace vq
