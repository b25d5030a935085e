/*
 * Implements the installation helpers: it starts programs, ends processes by their file, and
 * queries and controls services through a service manager opened anew on each call. A file without
 * execute rights is run only after its vendor signature checks out. The wait limits sit in a
 * mutex-guarded global, and each wait loop takes one copy at its start. Start and stop poll the
 * manager and sleep between queries. When a service is not stopped, stop falls back to killing the
 * processes of its image path. A machine name that is not this host yields no manager, so the
 * service queries then return false or unknown.
 */
#include "vqWin.Services.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "app/vqUtils.h"
#include "platform/DeploymentSettings.h"
#include "platform/Processes.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"
#include "platform/Signature.h"

namespace fs = std::filesystem;

namespace vq {

namespace {

std::mutex GWaitTimesLock;
// Only read or written under GWaitTimesLock; callers get a copy, so a running wait keeps its
// limits even if a test changes them meanwhile.
TServiceWaitTimes GWaitTimes;

}  // namespace

TServiceWaitTimes GetServiceWaitTimes() {
  std::lock_guard lock(GWaitTimesLock);
  return GWaitTimes;
}

void SetServiceWaitTimes(const TServiceWaitTimes& times) {
  std::lock_guard lock(GWaitTimesLock);
  GWaitTimes = times;
}

void InstallServiceStartingProbe() {
  SetServiceStartingProbe([](const std::string& name) {
    // A fresh manager is made for each probe; when none can be created, the service counts as not
    // starting.
    auto manager = CreateServiceManager();
    return manager && manager->Query(name).State == ServiceState::Starting;
  });
}

}  // namespace vq

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The file name without folder; Windows-style "\" separators count as well.
std::string FileNameOnly(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A program we downloaded arrives without execute rights: it gets them only when the vendor
// signed it.
bool ReadyToRun(const std::string& fileName) {
  // A file that is already executable skips the signature check.
  if (vq::IsExecutableFile(fileName)) return true;
  const std::string key = vq::DeploymentSettings::Current()->VendorPublicKey;
  // With no vendor key configured, every non-executable file is refused.
  if (key.empty() || !vq::VerifySignedFile(fileName, key).Ok()) return false;
  return vq::MakeExecutable(fileName);
}

pid_t StartProgram(const std::string& fileName, const std::string& parameters) {
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing; such a path just
  // gives -1.
  if (fileName.empty() || !fs::is_regular_file(fileName, ec) || !ReadyToRun(fileName)) return -1;
  return vq::SpawnProcess(fileName, vq::SplitCommandLine(parameters));
}

// Only this machine has a service manager we can reach.
std::unique_ptr<vq::ServiceManager> OpenManager(const std::string& machineName) {
  if (!machineName.empty()) {
    // The buffer is zero-filled and one byte short is passed, so the name stays NUL-terminated
    // even when truncated.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    // Host names compare without ASCII case; "." and "localhost" also mean this machine.
    if (UpperAscii(machineName) != UpperAscii(host) && machineName != "." && machineName != "localhost")
      return nullptr;
  }
  return vq::CreateServiceManager();
}

bool Failed(const vq::ServiceStatus& status) {
  return status.State == vq::ServiceState::QueryFailed || status.State == vq::ServiceState::Unknown;
}

// Replaces the first occurrence of what (compared without case).
void ReplaceFirstNoCase(std::string& text, const std::string& what, const std::string& with) {
  // Upper-casing keeps the length, so the offset found in the copy is valid in the original text.
  size_t at = UpperAscii(text).find(UpperAscii(what));
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

std::string Trim(const std::string& text) {
  // Every byte up to the space character counts as blank, control characters included.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool RunProgram(const std::string& fileName, const std::string& parameters) {
  pid_t pid = StartProgram(fileName, parameters);
  if (pid <= 0) return false;
  vq::ReapInBackground(pid);
  return true;
}

bool RunProgramAndWait(const std::string& fileName, const std::string& parameters) {
  pid_t pid = StartProgram(fileName, parameters);
  if (pid <= 0) return false;
  vq::WaitProcess(pid, std::chrono::milliseconds(100));
  return true;
}

bool KillProcessByFile(const std::string& fileName) {
  const std::string name = UpperAscii(FileNameOnly(fileName));
  // A path ending in a separator has no file name and matches nothing.
  if (name.empty()) return false;
  const std::string full = UpperAscii(fileName);
  std::set<pid_t> ended;
  for (const auto& process : vq::ListProcesses()) {
    if (process.Pid == ::getpid()) continue;  // never ourselves
    // A process matches by bare name or by full path, both compared in upper case.
    bool match = UpperAscii(process.Name) == name || (!process.ExePath.empty() && UpperAscii(process.ExePath) == full);
    if (match && vq::KillProcess(process.Pid)) ended.insert(process.Pid);
  }
  // SIGKILL is delivered at once but the process takes a moment to go: wait (briefly) so that
  // a caller asking right after sees it ended.
  for (int i = 0; i < 100 && std::any_of(ended.begin(), ended.end(), vq::ProcessAlive); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above lasts at most 100 × 10 ms = 1 s; the result tells whether something was killed,
  // not whether it is already gone.
  return !ended.empty();
}

std::string GetServiceImagePath(const std::string& serviceName) {
  if (!vq::IsValidServiceName(serviceName)) return {};
  auto value = vq::RegistryStore().ReadText(std::string(vq::kServicesKey) + "\\" + serviceName, "ImagePath");
  if (!value) return {};
  std::string path = Trim(*value);
  // A quoted path keeps only the text between the quotes and drops any arguments: "\"C:\\A
  // B\\s.exe\" -x" gives C:\A B\s.exe. Unquoted text keeps its arguments.
  if (!path.empty() && path.front() == '"') {
    path.erase(0, 1);
    size_t quote = path.find('"');
    if (quote != std::string::npos) path.resize(quote);
  }
  std::string windows = GetWindowsFolder();
  while (!windows.empty() && (windows.back() == '/' || windows.back() == '\\')) windows.pop_back();
  ReplaceFirstNoCase(path, "%SystemRoot%", windows);
  // With a Windows folder of C:\Windows, "\SystemRoot\System32\d.sys" becomes
  // "C:\Windows\System32\d.sys".
  ReplaceFirstNoCase(path, "\\SystemRoot", windows);
  return path;
}

bool ServiceExists(const std::string& machineName, const std::string& serviceName) {
  auto manager = OpenManager(machineName);
  return manager && manager->Exists(serviceName);
}

bool IsServiceRunning(const std::string& machineName, const std::string& serviceName) {
  return GetServiceState(machineName, serviceName) == static_cast<int>(vq::ServiceState::Running);
}

int GetServiceState(const std::string& machineName, const std::string& serviceName) {
  auto manager = OpenManager(machineName);
  // An unreachable machine gives Unknown (1), not QueryFailed (0).
  if (!manager) return static_cast<int>(vq::ServiceState::Unknown);
  return static_cast<int>(manager->Query(serviceName).State);
}

bool StartServiceAndWait(const std::string& machineName, const std::string& serviceName, bool wait) {
  using Clock = std::chrono::steady_clock;
  auto manager = OpenManager(machineName);
  if (!manager || !manager->Start(serviceName)) return false;
  auto status = manager->Query(serviceName);
  if (Failed(status)) return false;
  vq::ServiceState state = status.State;
  if (wait) {
    const auto times = vq::GetServiceWaitTimes();
    const auto start = Clock::now();
    while (state != vq::ServiceState::Running) {
      uint32_t checkPoint = status.CheckPoint;
      // Sleeps for the service's wait hint, but never less than MinStartHint.
      std::this_thread::sleep_for(std::max(times.MinStartHint, std::chrono::milliseconds(status.WaitHintMs)));
      status = manager->Query(serviceName);
      if (Failed(status)) break;
      state = status.State;
      // Stops waiting when the checkpoint goes backwards, the state leaves Starting, or StartLimit
      // has passed. A failed query above keeps the last good state.
      if (status.CheckPoint < checkPoint || state != vq::ServiceState::Starting ||
          Clock::now() - start > times.StartLimit)
        break;
    }
  }
  return state == vq::ServiceState::Running;
}

bool StopServiceAndWait(const std::string& machineName, const std::string& serviceName, bool wait) {
  using Clock = std::chrono::steady_clock;
  // Starts out as Running, so that a missing manager or a refused stop falls through to the kill
  // below.
  vq::ServiceState state = vq::ServiceState::Running;
  auto manager = OpenManager(machineName);
  if (manager && manager->Stop(serviceName)) {
    auto status = manager->Query(serviceName);
    if (!Failed(status)) {
      state = status.State;
      const auto times = vq::GetServiceWaitTimes();
      const auto start = Clock::now();
      // Without wait, the single query above decides.
      while (wait && state != vq::ServiceState::Stopped) {
        uint32_t checkPoint = status.CheckPoint;
        std::this_thread::sleep_for(times.StopStep);
        status = manager->Query(serviceName);
        if (Failed(status)) break;
        state = status.State;
        if (status.CheckPoint < checkPoint || Clock::now() - start > times.StopLimit) break;
      }
    }
  }
  if (state == vq::ServiceState::Stopped) return true;
  // The image path is read from this machine's registry, whatever machineName says.
  KillProcessByFile(GetServiceImagePath(serviceName));
  return GetServiceState(machineName, serviceName) == static_cast<int>(vq::ServiceState::Stopped);
}
