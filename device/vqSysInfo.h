#pragma once
// Where the device layer reads the facts of this machine from.
//
// Every file fact (/sys, /proc, /etc, /run) is read under a root folder, "/" for the real
// machine; tests point the root to a fixture tree. The few facts that have no file of their own
// (interface addresses, the host name, the kernel, account lookups, logind) come from the
// virtual methods below: on the real root they ask the system, on any other root they read small
// fixture files in that tree (documented on each method), so one fixture folder describes a
// whole machine.
//
// The process-wide source is replaced with SetSysInfo(); readers take a shared_ptr copy, so a
// refresh running on a worker thread keeps the source it started with.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// One address of one interface.
struct TIfAddress {
  std::string Interface;
  std::string Address;  // textual form, "192.168.1.10" or "fe80::1"
  int PrefixLen = 0;
  bool IPv6 = false;
};

// One default route.
struct TDefaultRoute {
  std::string Interface;
  std::string Gateway;
  bool IPv6 = false;
};

// An account of the local account database.
struct TPasswdEntry {
  std::string Name;
  uint32_t Uid = 0;
  std::string Gecos;
};

class TSysInfo {
 public:
  // aRoot: the folder that stands for "/"; empty or "/" is the real machine.
  explicit TSysInfo(std::string aRoot = "/");
  virtual ~TSysInfo();

  // The root with a trailing "/".
  const std::string& Root() const { return FRoot; }
  bool IsRealRoot() const { return FRoot == "/"; }
  // An absolute system path placed under the root.
  std::string Path(std::string_view absolutePath) const;
  // Whole file under the root; nullopt when it cannot be read. Files under /sys and /proc
  // report a size of 4096 or 0, so reading goes to the end instead of trusting the size.
  std::optional<std::string> ReadText(std::string_view absolutePath) const;
  // First line of a file, trimmed; empty when missing.
  std::string ReadLine(std::string_view absolutePath) const;
  bool Exists(std::string_view absolutePath) const;
  // Names of the entries of a folder under the root, sorted; empty when missing.
  std::vector<std::string> ListDir(std::string_view absolutePath) const;

  // Addresses of every interface. Real root: getifaddrs. Fixture: the file "ifaddrs" in the
  // root, one address a line: "<interface> <address>/<prefix length>".
  virtual std::vector<TIfAddress> Addresses() const;
  // The host name. Real root: gethostname. Fixture: /proc/sys/kernel/hostname, else
  // /etc/hostname.
  virtual std::optional<std::string> HostName() const;
  // The kernel release ("6.1.0-18-amd64"). /proc/sys/kernel/osrelease, else uname.
  virtual std::string KernelRelease() const;
  // The machine architecture as uname names it ("x86_64"). Fixture: the file "machine" in
  // the root, else uname.
  virtual std::string Machine() const;
  // Resolves a host name to its first IPv4 address. Real root: getaddrinfo. Fixture: the
  // first IPv4 entry of /etc/hosts that names the host.
  virtual std::optional<std::string> ResolveIPv4(const std::string& hostName) const;
  // Looks an account up. Real root: getpwnam_r/getpwuid_r. Fixture: /etc/passwd.
  virtual std::optional<TPasswdEntry> UserByName(const std::string& name) const;
  virtual std::optional<TPasswdEntry> UserById(uint32_t uid) const;
  // The account this process runs as (effective uid). Fixture: the number in the file "uid".
  virtual uint32_t ProcessUid() const;
  // Whether this process was started for a remote session: HasRDPSwitch of the command line.
  // Fixture: the file "cmdline" in the root holds "-rdp" in any letter case.
  virtual bool RdpSwitch() const;
  // Whether logind answers for this root: only on the real root of a booted systemd.
  virtual bool HasLogind() const;
  // The session of this process. Logind: its numeric session id. Otherwise getsid(0);
  // fixture: the number in the file "session" of the root, else 0.
  virtual uint32_t ProcessSessionId() const;

  // Parsed files shared by several readers.
  std::vector<TDefaultRoute> DefaultRoutes() const;
  std::vector<std::string> DnsServers() const;
  // A value of a KEY=value file (os-release, machine-info), unquoted; empty when missing.
  std::string KeyValue(std::string_view absolutePath, std::string_view key) const;

 private:
  std::string FRoot;
};

// The process-wide source; the real machine until replaced.
std::shared_ptr<const TSysInfo> SysInfo();
void SetSysInfo(std::shared_ptr<const TSysInfo> aInfo);

// Text helpers of this layer.
std::string TrimText(std::string_view s);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
std::vector<std::string> SplitText(std::string_view s, char sep);

}  // namespace vq
