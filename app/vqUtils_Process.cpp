// The process's identity (own file, command line) and the command-line and service tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "vqUtils.h"

namespace {

// State shared by all callers and guarded by Lock: overrides of the program file and of the
// argument list, and the probe IsServiceStarting calls. An empty optional means the real /proc
// value is read.
struct TProcessOverrides {
  std::mutex Lock;
  std::optional<std::string> FileName;
  std::optional<std::vector<std::string>> Arguments;
  vq::TServiceStartingProbe Probe;
};

// A function-local static, built once on first use from whichever thread comes first.
TProcessOverrides& Overrides() {
  static TProcessOverrides overrides;
  return overrides;
}

// readlink adds no NUL, so the buffer is cut to the returned length; "" when the link cannot be
// read.
std::string RealProgramFileName() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  // A program replaced on disk while running reads as "<path> (deleted)".
  const std::string deleted = " (deleted)";
  if (buffer.size() > deleted.size() &&
      buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0)
    buffer.resize(buffer.size() - deleted.size());
  return buffer;
}

std::vector<std::string> RealProgramArguments() {
  // The file holds each argument followed by a NUL, so "a\0\0b\0" gives "a", "" and "b"; the final
  // NUL ends the loop without adding an empty part.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    parts.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty()) parts.erase(parts.begin());  // the program itself
  return parts;
}

// Empty arguments and ones holding a space are wrapped in double quotes; other characters are left
// as they are.
std::string Quoted(const std::string& arg) {
  return arg.find(' ') == std::string::npos && !arg.empty() ? arg : "\"" + arg + "\"";
}

}  // namespace

namespace vq {

// The override is read under the lock, while /proc is read after the lock is released.
std::string ProgramFileName() {
  auto& o = Overrides();
  {
    std::lock_guard lock(o.Lock);
    if (o.FileName) return *o.FileName;
  }
  return RealProgramFileName();
}

std::vector<std::string> ProgramArguments() {
  auto& o = Overrides();
  {
    std::lock_guard lock(o.Lock);
    if (o.Arguments) return *o.Arguments;
  }
  return RealProgramArguments();
}

void OverrideProgramFileName(std::optional<std::string> fileName) {
  std::lock_guard lock(Overrides().Lock);
  Overrides().FileName = std::move(fileName);
}

void OverrideProgramArguments(std::optional<std::vector<std::string>> arguments) {
  std::lock_guard lock(Overrides().Lock);
  Overrides().Arguments = std::move(arguments);
}

// Each part goes through Quoted, e.g. program /opt/v/setup with arguments -k and "my svc" gives
// /opt/v/setup -k "my svc".
std::string CommandLine() {
  std::string line = Quoted(ProgramFileName());
  for (const std::string& arg : ProgramArguments()) line += " " + Quoted(arg);
  return line;
}

// ASCII case is ignored; a switch begins with one '-' or '/', so "-install" and "/Install" match
// "INSTALL" but "--install" does not.
bool HasCommandLineSwitch(const std::string& name) {
  const std::string wanted = UpperAscii(name);
  for (const std::string& arg : ProgramArguments()) {
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && UpperAscii(arg.substr(1)) == wanted)
      return true;
  }
  return false;
}

void SetServiceStartingProbe(TServiceStartingProbe probe) {
  std::lock_guard lock(Overrides().Lock);
  Overrides().Probe = std::move(probe);
}

}  // namespace vq

void vqLog(const std::string& /*text*/, const std::string& /*category*/) {}

std::string GetServiceName() {
  std::string name;  // the setup never runs as a service
  vqLog("Service Name: " + name);
  return name;
}

// The probe is copied under the lock and called after release, so a probe may call
// SetServiceStartingProbe without locking the non-recursive mutex twice. An unset probe, or one
// that throws, gives false.
bool IsServiceStarting(const std::string& serviceName) {
  if (serviceName.empty()) return false;
  vq::TServiceStartingProbe probe;
  {
    std::lock_guard lock(Overrides().Lock);
    probe = Overrides().Probe;
  }
  try {
    return probe && probe(serviceName);
  } catch (...) {
    return false;
  }
}

// GetServiceName always gives "", so IsServiceStarting is false and this is true unless an INSTALL
// or UNINSTALL switch is present.
bool IsDesktopRun() {
  if (vq::HasCommandLineSwitch("INSTALL") || vq::HasCommandLineSwitch("UNINSTALL")) return false;
  return !IsServiceStarting(GetServiceName());
}

// A substring test on the upper-cased command line: "-k service" must be two neighbouring
// arguments, and any argument beginning with "-ui" counts too.
bool HasServiceSwitch() {
  const std::string line = vq::UpperAscii(vq::CommandLine());
  return line.find(" -K SERVICE") != std::string::npos || line.find(" -UI") != std::string::npos;
}

bool HasRDPSwitch() {
  // With no leading space required, "-rdp" anywhere in the program path or in an argument counts.
  return vq::UpperAscii(vq::CommandLine()).find("-RDP") != std::string::npos;
}

// Only the last path component loses its extension, so "/opt/v/setup.bin" gives "/opt/v/setup.rha"
// and "/opt/v.1/setup" gives "/opt/v.1/setup.rha". True only if that path opens and fstat shows a
// regular file.
bool HasRhaMarker() {
  std::string marker = vq::ProgramFileName();
  if (marker.empty()) return false;
  const size_t slash = marker.find_last_of('/');
  const size_t dot = marker.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) marker.erase(dot);
  marker += ".rha";
  const int fd = ::open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool isFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return isFile;
}
