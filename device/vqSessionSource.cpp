/*
 * Lists this machine's login sessions and picks the one on the physical console. ListSessions asks
 * logind through the detail functions when TSysInfo::HasLogind says it runs, else decodes the utmp
 * file under the root one fixed-size record at a time. ConsoleSession and CurrentSessionId build
 * on that same choice of source. Session numbers come from the logind name via SessionNumber, or
 * from the utmp session leader. Every file read goes through the given TSysInfo, so a fixture root
 * can describe the whole machine.
 */
#include "vqSessionSource.h"

#include <arpa/inet.h>
#include <utmp.h>

#include <cstring>

#include "vqSessionSource_Internal.h"

namespace vq {

namespace detail {

// Names of one to nine digits are read as the number itself, so "2" gives 2; nine digits at most
// keeps stoul inside uint32 range. Other names, such as "c1" or a ten-digit name, are hashed and
// get the high bit set, so they stay apart from every numeric name, all of which are below 2^31.
uint32_t SessionNumber(const std::string& name) {
  if (!name.empty() && name.size() <= 9 && name.find_first_not_of("0123456789") == std::string::npos)
    return static_cast<uint32_t>(std::stoul(name));
  // FNV-1a: stable across runs, so a session keeps its number.
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h | 0x80000000u;
}

}  // namespace detail

namespace {

// utmp text fields are fixed-size and need not end in a NUL, so strnlen stops at the field size
// instead of running past it.
std::string FixedField(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

bool IsDisplay(const std::string& s) { return !s.empty() && s.front() == ':'; }

// Matches "console", or "tty" followed by digits only: "tty1" matches, while "tty", "ttyS0" and
// "pts/0" do not.
bool IsTextConsole(const std::string& line) {
  if (line == "console") return true;
  return line.size() > 3 && line.compare(0, 3, "tty") == 0 &&
         line.find_first_not_of("0123456789", 3) == std::string::npos;
}

// The four 32-bit words hold an IPv4 address in the first word alone, or an IPv6 address across
// all four. All zero means no address and gives an empty string, as does a failed conversion.
std::string AddressOf(const utmp& u) {
  const int32_t* a = u.ut_addr_v6;
  char buf[INET6_ADDRSTRLEN] = {};
  if (a[0] != 0 && a[1] == 0 && a[2] == 0 && a[3] == 0)
    return inet_ntop(AF_INET, a, buf, sizeof buf) ? buf : "";
  if (a[0] || a[1] || a[2] || a[3]) return inet_ntop(AF_INET6, a, buf, sizeof buf) ? buf : "";
  return {};
}

std::optional<std::string> UtmpFile(const TSysInfo& info) {
  for (const char* path : {"/run/utmp", "/var/run/utmp"}) {
    if (auto text = info.ReadText(path)) return text;
  }
  return std::nullopt;
}

std::vector<TLinuxSession> UtmpSessions(const TSysInfo& info) {
  std::vector<TLinuxSession> result;
  auto file = UtmpFile(info);
  if (!file) return result;
  // Only whole records are read; a trailing partial record is ignored.
  for (size_t pos = 0; pos + sizeof(utmp) <= file->size(); pos += sizeof(utmp)) {
    utmp u;
    // Copying into a local avoids reading utmp fields straight from a string buffer that need not
    // be aligned for the struct.
    std::memcpy(&u, file->data() + pos, sizeof u);
    if (u.ut_type != USER_PROCESS) continue;
    // A crashed login can leave its entry behind; on the real machine it must still run.
    if (info.IsRealRoot() && !info.Exists("/proc/" + std::to_string(u.ut_pid))) continue;
    TLinuxSession s;
    s.Name = FixedField(u.ut_id, sizeof u.ut_id);
    s.UserName = FixedField(u.ut_user, sizeof u.ut_user);
    s.Line = FixedField(u.ut_line, sizeof u.ut_line);
    std::string host = FixedField(u.ut_host, sizeof u.ut_host);
    // A display such as ":0" in either the line or the host field marks an X session; a host that
    // is not a display is a remote client.
    s.Graphical = IsDisplay(s.Line) || IsDisplay(host);
    s.Remote = !host.empty() && !IsDisplay(host);
    if (s.Remote) {
      s.RemoteHost = host;
      s.RemoteAddress = AddressOf(u);
    }
    s.Id = u.ut_session > 0 ? static_cast<uint32_t>(u.ut_session) : static_cast<uint32_t>(u.ut_pid);
    s.State = "active";
    // Seconds and microseconds combine into one count, e.g. tv_sec 10 and tv_usec 5 give 10000005.
    s.LogonUnixUs = static_cast<int64_t>(u.ut_tv.tv_sec) * 1000000 + u.ut_tv.tv_usec;
    result.push_back(std::move(s));
  }
  // The physical console: the first local graphical session, else the first local text one.
  TLinuxSession* console = nullptr;
  for (auto& s : result)
    if (!s.Remote && s.Graphical) { console = &s; break; }
  if (!console)
    for (auto& s : result)
      if (!s.Remote && IsTextConsole(s.Line)) { console = &s; break; }
  if (console) console->OnConsole = true;
  return result;
}

}  // namespace

std::vector<TLinuxSession> ListSessions(const TSysInfo& info) {
  if (info.HasLogind()) return detail::LogindSessions(info);
  return UtmpSessions(info);
}

std::optional<TLinuxSession> ConsoleSession(const TSysInfo& info) {
  // Returns a copy of the first session marked OnConsole; nullopt when no session is marked.
  for (auto& s : ListSessions(info))
    if (s.OnConsole) return s;
  return std::nullopt;
}

bool HasSessionSource(const TSysInfo& info) {
  // Only checks that a source exists; an unreadable utmp file still counts here, and ListSessions
  // then returns an empty list.
  return info.HasLogind() || info.Exists("/run/utmp") || info.Exists("/var/run/utmp");
}

uint32_t CurrentSessionId(const TSysInfo& info) {
  if (info.HasLogind()) {
    // Under logind, a process outside any logind session gets 0, the "no session" number, with no
    // fallback to getsid.
    if (auto name = detail::LogindSessionOfProcess()) return detail::SessionNumber(*name);
    return 0;
  }
  return info.ProcessSessionId();
}

}  // namespace vq
