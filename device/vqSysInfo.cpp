/*
 * Reads machine facts either from the live system or from a folder tree that stands in for "/".
 * File facts go through Path, which places an absolute path under the root, and ReadText, which
 * reads it with a size cap. Each virtual fact method checks IsRealRoot and, on the real root, asks
 * the system (getifaddrs, uname, getaddrinfo, getpwnam_r and the like); under any other root it
 * parses small files in that tree instead. A single process-wide instance sits behind a mutex: it
 * is created on first use and swapped whole by SetSysInfo. Small ASCII text helpers, shared by the
 * device layer, sit alongside.
 */
#include "vqSysInfo.h"

#include "app/vqUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace vq {

namespace fs = std::filesystem;

namespace {

// Fixture files are small; a cap keeps a wrong path (a device node, a huge file) harmless.
constexpr size_t kMaxFactFile = 4 * 1024 * 1024;

// Guards gSysInfo, which stays null until the first SysInfo or SetSysInfo call.
std::mutex gSysInfoLock;
std::shared_ptr<const TSysInfo> gSysInfo;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int PrefixFromMask(const sockaddr* mask) {
  if (!mask) return 0;
  const uint8_t* bytes = nullptr;
  size_t len = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    len = 4;
  } else if (mask->sa_family == AF_INET6) {
    bytes = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
    len = 16;
  }
  int bits = 0;
  for (size_t i = 0; i < len; ++i) bits += __builtin_popcount(bytes[i]);
  return bits;
}

// Null text fields become empty strings. A null entry, which is what the _r lookups return for an
// unknown account, gives nullopt.
std::optional<TPasswdEntry> FromPasswd(const passwd* pw) {
  if (!pw) return std::nullopt;
  return TPasswdEntry{pw->pw_name ? pw->pw_name : "", static_cast<uint32_t>(pw->pw_uid),
                      pw->pw_gecos ? pw->pw_gecos : ""};
}

// Parses "name:x:uid:gid:gecos:home:shell" lines of a passwd file.
std::optional<TPasswdEntry> FindInPasswd(const std::string& text, const std::string* name,
                                         const uint32_t* uid) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto parts = SplitText(line, ':');
    // Lines with fewer than five fields, or with a non-numeric uid, are skipped. The first line
    // whose name or uid matches wins, and only the key whose pointer is non-null is compared.
    if (parts.size() < 5) continue;
    uint32_t id = 0;
    try {
      id = static_cast<uint32_t>(std::stoul(parts[2]));
    } catch (...) {
      continue;
    }
    if ((name && parts[0] == *name) || (uid && id == *uid)) return TPasswdEntry{parts[0], id, parts[4]};
  }
  return std::nullopt;
}

std::string Ipv4FromProcHex(const std::string& hex) {
  uint32_t v = 0;
  try {
    v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  } catch (...) {
    return {};
  }
  // The kernel prints the address in host byte order of a little-endian machine.
  return std::to_string(v & 0xff) + "." + std::to_string((v >> 8) & 0xff) + "." +
         std::to_string((v >> 16) & 0xff) + "." + std::to_string((v >> 24) & 0xff);
}

// The 32 hex digits are read as 16 bytes in order, two digits per byte. Any other length, or a
// pair that stoul rejects, gives an empty string.
std::string Ipv6FromProcHex(const std::string& hex) {
  if (hex.size() != 32) return {};
  in6_addr addr{};
  for (int i = 0; i < 16; ++i) {
    try {
      addr.s6_addr[i] = static_cast<uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    } catch (...) {
      return {};
    }
  }
  char buf[INET6_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET6, &addr, buf, sizeof buf) ? buf : "";
}

}  // namespace

// Strips ASCII whitespace at both ends only; a string that is all blanks becomes empty.
std::string TrimText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Only a to z change; other bytes, including non-ASCII ones, pass through unchanged.
std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Always returns at least one part, and empty fields are kept: "a::b" gives {"a", "", "b"} and ""
// gives {""}.
std::vector<std::string> SplitText(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    parts.emplace_back(s.substr(start, pos == std::string_view::npos ? s.npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

// An empty root becomes "/", and a trailing slash is added, so "/tmp/fx" becomes "/tmp/fx/". Only
// a root that is exactly "/" counts as the real machine.
TSysInfo::TSysInfo(std::string aRoot) : FRoot(std::move(aRoot)) {
  if (FRoot.empty()) FRoot = "/";
  if (FRoot.back() != '/') FRoot += '/';
}

TSysInfo::~TSysInfo() = default;

std::string TSysInfo::Path(std::string_view absolutePath) const {
  while (!absolutePath.empty() && absolutePath.front() == '/') absolutePath.remove_prefix(1);
  return FRoot + std::string(absolutePath);
}

std::optional<std::string> TSysInfo::ReadText(std::string_view absolutePath) const {
  std::error_code ec;
  std::string path = Path(absolutePath);
  // Only regular files are read, so folders, device nodes and sockets give nullopt.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[4096];
  // read fails on the last, short chunk, but gcount still holds its bytes; the next pass reads 0
  // bytes and the loop ends.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    // Anything past the cap gives nullopt rather than a truncated text.
    if (text.size() > kMaxFactFile) return std::nullopt;
  }
  // bad() separates a real read error from the end-of-file state that the loop always ends in.
  if (in.bad()) return std::nullopt;
  return text;
}

std::string TSysInfo::ReadLine(std::string_view absolutePath) const {
  auto text = ReadText(absolutePath);
  if (!text) return {};
  // If the file holds no newline, find gives npos and substr keeps the whole text.
  return TrimText(std::string_view(*text).substr(0, text->find('\n')));
}

bool TSysInfo::Exists(std::string_view absolutePath) const {
  std::error_code ec;
  return fs::exists(Path(absolutePath), ec);
}

std::vector<std::string> TSysInfo::ListDir(std::string_view absolutePath) const {
  std::vector<std::string> names;
  std::error_code ec;
  // Any error ends the listing silently, leaving whatever names were already gathered.
  for (fs::directory_iterator it(Path(absolutePath), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Sorting gives callers a fixed order regardless of the directory's own order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TIfAddress> TSysInfo::Addresses() const {
  std::vector<TIfAddress> result;
  if (!IsRealRoot()) {
    auto text = ReadText("/ifaddrs");
    if (!text) return result;
    std::istringstream in(*text);
    std::string ifname, cidr;
    while (in >> ifname >> cidr) {
      TIfAddress a;
      a.Interface = ifname;
      auto slash = cidr.find('/');
      a.Address = cidr.substr(0, slash);
      if (slash != std::string::npos) {
        try {
          a.PrefixLen = std::stoi(cidr.substr(slash + 1));
        } catch (...) {
          a.PrefixLen = 0;
        }
      }
      a.IPv6 = a.Address.find(':') != std::string::npos;
      result.push_back(a);
    }
    return result;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_name) continue;
    int family = it->ifa_addr->sa_family;
    // Entries without an address, or of other families such as link-layer ones, are skipped.
    if (family != AF_INET && family != AF_INET6) continue;
    char buf[INET6_ADDRSTRLEN] = {};
    const void* src = family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr);
    if (!inet_ntop(family, src, buf, sizeof buf)) continue;
    result.push_back({it->ifa_name, buf, PrefixFromMask(it->ifa_netmask), family == AF_INET6});
  }
  // The list is freed only after every name and address has been copied into the result.
  freeifaddrs(list);
  return result;
}

std::optional<std::string> TSysInfo::HostName() const {
  if (IsRealRoot()) {
    char buf[256] = {};
    // One byte is held back so the buffer always ends in a NUL, even if a long name is cut off.
    if (gethostname(buf, sizeof buf - 1) == 0 && buf[0]) return std::string(buf);
    return std::nullopt;
  }
  std::string name = ReadLine("/proc/sys/kernel/hostname");
  if (name.empty()) name = ReadLine("/etc/hostname");
  if (name.empty()) return std::nullopt;
  return name;
}

std::string TSysInfo::KernelRelease() const {
  std::string release = ReadLine("/proc/sys/kernel/osrelease");
  // Only the real root falls back to uname; under a fixture root a missing file gives an empty
  // string.
  if (!release.empty() || !IsRealRoot()) return release;
  utsname u{};
  return uname(&u) == 0 ? u.release : "";
}

std::string TSysInfo::Machine() const {
  if (!IsRealRoot()) {
    // Under a fixture root, an empty or missing "machine" file still falls through to uname of the
    // host running the code.
    std::string machine = ReadLine("/machine");
    if (!machine.empty()) return machine;
  }
  utsname u{};
  return uname(&u) == 0 ? u.machine : "";
}

std::optional<std::string> TSysInfo::ResolveIPv4(const std::string& hostName) const {
  if (!IsRealRoot()) {
    auto text = ReadText("/etc/hosts");
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      // The text after '#' is dropped. Entries whose address holds a colon are IPv6 and are
      // skipped. Names and aliases are compared case-insensitively, and the first matching line in
      // file order wins.
      line = line.substr(0, line.find('#'));
      std::istringstream fields(line);
      std::string addr, name;
      if (!(fields >> addr) || addr.find(':') != std::string::npos) continue;
      while (fields >> name)
        if (AsciiLower(name) == AsciiLower(hostName)) return addr;
    }
    return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(hostName.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  std::optional<std::string> result;
  char buf[INET_ADDRSTRLEN] = {};
  // Only the first getaddrinfo result is used.
  if (res->ai_addr && inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, buf, sizeof buf))
    result = buf;
  freeaddrinfo(res);
  return result;
}

std::optional<TPasswdEntry> TSysInfo::UserByName(const std::string& name) const {
  if (!IsRealRoot()) {
    auto text = ReadText("/etc/passwd");
    return text ? FindInPasswd(*text, &name, nullptr) : std::nullopt;
  }
  passwd pw{}, *out = nullptr;
  std::vector<char> buf(16384);
  // An unknown account returns 0 with out null, which FromPasswd turns into nullopt. A nonzero
  // return, e.g. a buffer too small for the entry, also gives nullopt.
  if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &out) != 0) return std::nullopt;
  return FromPasswd(out);
}

std::optional<TPasswdEntry> TSysInfo::UserById(uint32_t uid) const {
  if (!IsRealRoot()) {
    auto text = ReadText("/etc/passwd");
    return text ? FindInPasswd(*text, nullptr, &uid) : std::nullopt;
  }
  passwd pw{}, *out = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &out) != 0) return std::nullopt;
  return FromPasswd(out);
}

uint32_t TSysInfo::ProcessUid() const {
  if (!IsRealRoot()) {
    // A missing or non-numeric "uid" file falls through to geteuid even under a fixture root.
    std::string uid = ReadLine("/uid");
    if (!uid.empty()) {
      try {
        return static_cast<uint32_t>(std::stoul(uid));
      } catch (...) {
      }
    }
  }
  return static_cast<uint32_t>(geteuid());
}

bool TSysInfo::RdpSwitch() const {
  if (IsRealRoot()) return HasRDPSwitch();
  auto text = ReadText("/cmdline");
  // Upper-casing first lets "-rdp", "-RDP" or "-Rdp" all match anywhere in the file.
  return text && AsciiUpper(*text).find("-RDP") != std::string::npos;
}

bool TSysInfo::HasLogind() const {
#ifdef VQ_HAVE_SDLOGIN
  // What sd_booted() checks; a container without systemd has no such folder.
  std::error_code ec;
  // These paths are checked on the live system, not under the root, and only when the root is
  // real.
  return IsRealRoot() && fs::is_directory("/run/systemd/system", ec) &&
         fs::is_directory("/run/systemd/sessions", ec);
#else
  return false;
#endif
}

uint32_t TSysInfo::ProcessSessionId() const {
  if (!IsRealRoot()) {
    // A missing, empty or non-numeric "session" file gives 0, the "no session" number.
    std::string id = ReadLine("/session");
    try {
      return id.empty() ? 0 : static_cast<uint32_t>(std::stoul(id));
    } catch (...) {
      return 0;
    }
  }
  pid_t sid = getsid(0);
  // getsid returns -1 on failure, which maps to 0.
  return sid > 0 ? static_cast<uint32_t>(sid) : 0;
}

std::vector<TDefaultRoute> TSysInfo::DefaultRoutes() const {
  std::vector<TDefaultRoute> routes;
  // Both route files are read under the root even on the real machine, so a fixture tree supplies
  // them too.
  if (auto text = ReadText("/proc/net/route")) {
    std::istringstream in(*text);
    std::string line;
    // The IPv4 route table starts with a column header; the IPv6 table below has none.
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string iface, dest, gw, flags, refcnt, use, metric, mask;
      if (!(f >> iface >> dest >> gw >> flags >> refcnt >> use >> metric >> mask)) continue;
      unsigned long fl = 0;
      try {
        fl = std::stoul(flags, nullptr, 16);
      } catch (...) {
        continue;
      }
      // RTF_UP and RTF_GATEWAY on the 0.0.0.0/0 route.
      if (dest == "00000000" && mask == "00000000" && (fl & 0x3) == 0x3 && gw != "00000000")
        routes.push_back({iface, Ipv4FromProcHex(gw), false});
    }
  }
  if (auto text = ReadText("/proc/net/ipv6_route")) {
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string dest, dlen, src, slen, hop, metric, refcnt, use, flags, iface;
      if (!(f >> dest >> dlen >> src >> slen >> hop >> metric >> refcnt >> use >> flags >> iface)) continue;
      unsigned long fl = 0;
      try {
        fl = std::stoul(flags, nullptr, 16);
      } catch (...) {
        continue;
      }
      // An IPv6 default route has an all-zero destination with prefix length "00" and a gateway
      // that is not all zero.
      if (dest == std::string(32, '0') && dlen == "00" && (fl & 0x3) == 0x3 && hop != std::string(32, '0'))
        routes.push_back({iface, Ipv6FromProcHex(hop), true});
    }
  }
  return routes;
}

std::vector<std::string> TSysInfo::DnsServers() const {
  // With systemd-resolved, /etc/resolv.conf names only its local stub; the upstream servers
  // are in resolved's own copy.
  auto text = ReadText("/run/systemd/resolve/resolv.conf");
  // If the resolved copy is missing, /etc/resolv.conf is read instead, even when it names only the
  // local stub.
  if (!text) text = ReadText("/etc/resolv.conf");
  std::vector<std::string> servers;
  if (!text) return servers;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key, value;
    // Only lines whose first word is "nameserver" count. Repeated servers are dropped, and file
    // order is kept.
    if (f >> key >> value && key == "nameserver" &&
        std::find(servers.begin(), servers.end(), value) == servers.end())
      servers.push_back(value);
  }
  return servers;
}

std::string TSysInfo::KeyValue(std::string_view absolutePath, std::string_view key) const {
  auto text = ReadText(absolutePath);
  if (!text) return {};
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    line = TrimText(line);
    // Blank lines and '#' comments are skipped, the key is compared after trimming, and the first
    // matching key wins.
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos || TrimText(std::string_view(line).substr(0, eq)) != key) continue;
    std::string value = TrimText(std::string_view(line).substr(eq + 1));
    // A value wrapped in matching quotes is unquoted, and a backslash keeps the next character:
    // "a\"b" in quotes gives a"b. A backslash just before the closing quote is kept as a literal
    // backslash.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      std::string unq;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        unq += value[i];
      }
      value = unq;
    }
    return value;
  }
  return {};
}

std::shared_ptr<const TSysInfo> SysInfo() {
  std::lock_guard<std::mutex> lock(gSysInfoLock);
  // The real-root source is created on first use.
  if (!gSysInfo) gSysInfo = std::make_shared<TSysInfo>("/");
  return gSysInfo;
}

void SetSysInfo(std::shared_ptr<const TSysInfo> aInfo) {
  std::lock_guard<std::mutex> lock(gSysInfoLock);
  // A null argument resets the source to the real root. Readers still holding the previous
  // shared_ptr keep using it until they let go.
  gSysInfo = aInfo ? std::move(aInfo) : std::make_shared<TSysInfo>("/");
}

}  // namespace vq
