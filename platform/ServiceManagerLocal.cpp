// The "local" service backend: services are registry keys with an ImagePath, started as detached
// processes (own session, output to a log file) and tracked by a pid file that is trusted only
// while /proc/<pid>/exe still shows the service's program.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include "AtomicFileWrite.h"
#include "Processes.h"
#include "RegistryStore.h"
#include "RootPrefix.h"
#include "ServiceManager.h"

namespace vq {

namespace fs = std::filesystem;

// Gives display names for ServiceState values; a value outside the listed ones also gives
// "UNKNOWN".
const char* ServiceStateName(ServiceState state) {
  switch (state) {
    case ServiceState::QueryFailed: return "QUERY_FAILED";
    case ServiceState::Unknown: return "UNKNOWN";
    case ServiceState::Running: return "RUNNING";
    case ServiceState::Paused: return "PAUSED";
    case ServiceState::Stopped: return "STOPPED";
    case ServiceState::Starting: return "START_PENDING";
    case ServiceState::Pausing: return "PAUSE_PENDING";
    case ServiceState::Stopping: return "STOP_PENDING";
  }
  return "UNKNOWN";
}

// Example: "web-1.svc" passes, while ".hidden" and "a/b" fail. The character set keeps the name
// usable inside the pid, log and lock file paths.
bool IsValidServiceName(std::string_view name) {
  if (name.empty() || name.size() > 256 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '$';
  });
}

namespace {

// Only ASCII letters change; other bytes pass through unchanged.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string RunFolder() { return UnderRoot("/run/velquin"); }
std::string LogFolder() { return UnderRoot("/var/log/velquin"); }
std::string ServiceKey(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

}  // namespace

// Names compare without case like registry keys, so their files use the lower-cased name.
std::string ServiceLogFile(std::string_view name) { return LogFolder() + "/" + LowerAscii(name) + ".log"; }
std::string ServicePidFile(std::string_view name) { return RunFolder() + "/" + LowerAscii(name) + ".pid"; }

namespace {

// Contents of a pid file: the spawned pid, the canonical program path it was started with, and
// whether a stop was requested.
struct PidRecord {
  pid_t Pid = 0;
  std::string Exe;
  bool Stopping = false;
};

enum class PidRead { Missing, Unreadable, Ok };

// The file holds three lines: the pid, the program path, and "running" or "stopping". A missing
// file gives Missing and any other read failure gives Unreadable. A file with fewer lines, or a
// pid that is not a positive number, also counts as Missing, so Query reports the service as
// stopped.
PidRead ReadPidRecord(std::string_view name, PidRecord& record) {
  std::string bytes;
  if (!ReadWholeFile(ServicePidFile(name), bytes)) return errno == ENOENT ? PidRead::Missing : PidRead::Unreadable;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 3) return PidRead::Missing;  // damaged: nothing can be trusted in it
  auto [ptr, ec] = std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), record.Pid);
  if (ec != std::errc() || record.Pid <= 0) return PidRead::Missing;
  record.Exe = lines[1];
  // Any third line other than "stopping" reads as running.
  record.Stopping = lines[2] == "stopping";
  return PidRead::Ok;
}

// Creates the run folder first, then writes the three-line form that ReadPidRecord splits, e.g.
// "4211\n<program>\nrunning\n".
bool WritePidRecord(std::string_view name, const PidRecord& record) {
  std::error_code ec;
  fs::create_directories(RunFolder(), ec);
  std::string text = std::to_string(record.Pid) + "\n" + record.Exe + "\n" + (record.Stopping ? "stopping" : "running") + "\n";
  return WriteFileAtomically(ServicePidFile(name), text, 0644);
}

// The recorded pid still runs the service's program (and not a stranger that got the pid).
bool RecordIsLive(const PidRecord& record) {
  if (!ProcessAlive(record.Pid)) return false;
  std::string exe = ProcessExePath(record.Pid);
  if (!exe.empty()) return exe == record.Exe;
  // When the exe path cannot be read, the first NUL-separated word of the command line is compared
  // instead.
  std::string cmdline;
  ReadWholeFile("/proc/" + std::to_string(record.Pid) + "/cmdline", cmdline);
  return cmdline.substr(0, cmdline.find('\0')) == record.Exe;
}

// Serialises start, stop and delete of one service across processes.
class ServiceLock {
 public:
  // Takes an exclusive flock on a lock file named after the lower-cased service name, so names
  // that differ only in case share one lock. flock is retried when a signal interrupts it. If the
  // file cannot be opened, no lock is taken and Held reports false.
  explicit ServiceLock(std::string_view name) {
    std::error_code ec;
    fs::create_directories(RunFolder(), ec);
    std::string file = RunFolder() + "/" + LowerAscii(name) + ".lock";
    FFd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (FFd >= 0)
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  // Closing the descriptor releases the lock.
  ~ServiceLock() {
    if (FFd >= 0) ::close(FFd);
  }
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

class LocalServiceManager final : public ServiceManager {
 public:
  std::vector<std::string> List() override { return RegistryStore().SubKeys(kServicesKey); }

  bool Exists(std::string_view name) override {
    return IsValidServiceName(name) && RegistryStore().KeyExists(ServiceKey(name));
  }

  // A nonexistent service keeps the default Unknown state. A pid file that is absent or damaged,
  // or that names a process no longer running the service's program, means Stopped. Stopping is
  // reported only while a live process carries the flag that Stop sets.
  ServiceStatus Query(std::string_view name) override {
    ServiceStatus status;
    if (!Exists(name)) return status;
    PidRecord record;
    switch (ReadPidRecord(name, record)) {
      case PidRead::Unreadable: status.State = ServiceState::QueryFailed; return status;
      case PidRead::Missing: status.State = ServiceState::Stopped; return status;
      case PidRead::Ok: break;
    }
    if (!RecordIsLive(record)) {
      status.State = ServiceState::Stopped;
      return status;
    }
    status.State = record.Stopping ? ServiceState::Stopping : ServiceState::Running;
    status.Pid = record.Pid;
    return status;
  }

  // Missing values fall back to an empty ImagePath, an empty DisplayName and start type 3 (on
  // demand).
  bool ReadConfig(std::string_view name, ServiceConfig& config) override {
    if (!Exists(name)) return false;
    RegistryStore store;
    auto key = ServiceKey(name);
    config.Name = std::string(name);
    config.ImagePath = store.ReadText(key, "ImagePath").value_or("");
    config.DisplayName = store.ReadText(key, "DisplayName").value_or("");
    config.StartType = store.ReadDWord(key, "Start").value_or(3);
    return true;
  }

  // The && chain stops at the first failed write, and the key is then deleted so that no
  // half-written service is left behind. An empty DisplayName falls back to the service name.
  ServiceResult Create(const ServiceConfig& config) override {
    if (!IsValidServiceName(config.Name)) return ServiceResult::Failure("invalid service name");
    RegistryStore store;
    auto key = ServiceKey(config.Name);
    if (store.KeyExists(key)) return ServiceResult::Failure("the service already exists");
    bool ok = store.WriteDWord(key, "Type", 0x10) && store.WriteDWord(key, "Start", config.StartType) &&
              store.WriteDWord(key, "ErrorControl", 1) && store.WriteText(key, "ImagePath", config.ImagePath) &&
              store.WriteText(key, "DisplayName", config.DisplayName.empty() ? config.Name : config.DisplayName) &&
              store.WriteText(key, "ObjectName", "LocalSystem");
    if (!ok) {
      store.DeleteKey(key);
      return ServiceResult::Failure("cannot write the service key");
    }
    return ServiceResult::Success();
  }

  // The state is checked under the service lock, so a Start that holds the lock cannot spawn
  // between this check and the key removal. A running or stopping service is refused.
  ServiceResult Delete(std::string_view name) override {
    if (!Exists(name)) return ServiceResult::Failure("the service does not exist");
    ServiceLock lock(name);
    auto state = Query(name).State;
    if (state == ServiceState::Running || state == ServiceState::Stopping)
      return ServiceResult::Failure("the service is running; stop it first");
    if (!RegistryStore().DeleteKey(ServiceKey(name))) return ServiceResult::Failure("cannot remove the service key");
    ::unlink(ServicePidFile(name).c_str());
    return ServiceResult::Success();
  }

  // The order is lock first, then re-check the state under the lock, so two Starts that both hold
  // the lock in turn cannot both spawn.
  ServiceResult Start(std::string_view name) override {
    ServiceConfig config;
    if (!ReadConfig(name, config)) return ServiceResult::Failure("the service does not exist");
    ServiceLock lock(name);
    if (!lock.Held()) return ServiceResult::Failure("cannot lock the service");
    auto state = Query(name).State;
    if (state == ServiceState::Running || state == ServiceState::Stopping)
      return ServiceResult::Failure("the service is already running");

    // The first word of ImagePath is the program and the remaining words are its arguments.
    auto args = SplitCommandLine(config.ImagePath);
    if (args.empty()) return ServiceResult::Failure("the service has no program");
    std::string program = args.front();
    args.erase(args.begin());
    std::error_code ec;
    // The program must be an absolute path. canonical resolves links, so the recorded path matches
    // what ProcessExePath reports for the process later.
    std::string exe = fs::canonical(program, ec).string();
    if (ec || !fs::path(program).is_absolute() || !IsExecutableFile(exe))
      return ServiceResult::Failure("the service program is missing or not executable: " + program);

    fs::create_directories(LogFolder(), ec);
    pid_t pid = SpawnDetached(exe, args, ServiceLogFile(name));
    if (pid <= 0) return ServiceResult::Failure(std::string("cannot start the program: ") + std::strerror(errno));
    // Without a pid file the process could not be tracked or stopped, so it is killed at once.
    if (!WritePidRecord(name, PidRecord{pid, exe, false})) {
      ::kill(pid, SIGKILL);
      return ServiceResult::Failure("cannot write the pid file");
    }
    return ServiceResult::Success();
  }

  // Sends SIGTERM and returns without waiting. The record is rewritten with the stopping flag, so
  // Query reports Stopping until the process exits and Stopped after that.
  ServiceResult Stop(std::string_view name) override {
    if (!Exists(name)) return ServiceResult::Failure("the service does not exist");
    ServiceLock lock(name);
    PidRecord record;
    if (ReadPidRecord(name, record) != PidRead::Ok || !RecordIsLive(record))
      return ServiceResult::Failure("the service is not running");
    if (::kill(record.Pid, SIGTERM) != 0) return ServiceResult::Failure(std::string("cannot signal: ") + std::strerror(errno));
    record.Stopping = true;
    WritePidRecord(name, record);
    return ServiceResult::Success();
  }
};

}  // namespace

// An empty backend name also selects the local backend.
std::unique_ptr<ServiceManager> CreateServiceManager(std::string_view backend) {
  if (backend == "local" || backend.empty()) return std::make_unique<LocalServiceManager>();
  return nullptr;
}

}  // namespace vq
