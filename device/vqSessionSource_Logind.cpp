// Sessions from logind (sd-login). Built without libsystemd, logind is never asked.
#include "vqSessionSource_Internal.h"

#ifdef VQ_HAVE_SDLOGIN
#include <systemd/sd-login.h>

#include <cstdlib>
#include <memory>

namespace vq::detail {

namespace {

// Strings and name arrays handed out by sd-login belong to the caller; this deleter releases them
// with free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Takes ownership of s and frees it on return, after the copy is made; a null pointer yields an
// empty string.
std::string TakeString(char* s) {
  std::unique_ptr<char, FreeDeleter> owned(s);
  return s ? std::string(s) : std::string();
}

// getter is one of the sd_session_get_* string getters, which share this signature. A negative
// return leaves value null and yields an empty string.
std::string SessionString(int (*getter)(const char*, char**), const std::string& name) {
  char* value = nullptr;
  if (getter(name.c_str(), &value) < 0) return {};
  return TakeString(value);
}

}  // namespace

std::vector<TLinuxSession> LogindSessions(const TSysInfo& info) {
  std::vector<TLinuxSession> result;
  char** names = nullptr;
  int count = sd_get_sessions(&names);
  // A negative count is an error and gives an empty list.
  if (count < 0) return result;
  std::string activeOnSeat0;
  {
    char* active = nullptr;
    // With no active session on seat0, activeOnSeat0 stays empty.
    if (sd_seat_get_active("seat0", &active, nullptr) >= 0) activeOnSeat0 = TakeString(active);
  }
  for (int i = 0; i < count; ++i) {
    // Each name string is freed here as it is copied; the array that holds them is freed after the
    // loop.
    std::string name = TakeString(names[i]);
    TLinuxSession s;
    s.Name = name;
    s.Id = SessionNumber(name);
    uid_t uid = 0;
    if (sd_session_get_uid(name.c_str(), &uid) >= 0) {
      if (auto pw = info.UserById(static_cast<uint32_t>(uid))) s.UserName = pw->Name;
    }
    std::string type = SessionString(sd_session_get_type, name);
    s.Graphical = type == "x11" || type == "wayland" || type == "mir";
    s.Line = SessionString(sd_session_get_display, name);
    // Line falls back from the display to the tty to the seat name, taking the first that is not
    // empty.
    if (s.Line.empty()) s.Line = SessionString(sd_session_get_tty, name);
    if (s.Line.empty()) s.Line = SessionString(sd_session_get_seat, name);
    // These calls return a negative value on error, so only a positive result sets the flag.
    s.Remote = sd_session_is_remote(name.c_str()) > 0;
    if (s.Remote) s.RemoteHost = SessionString(sd_session_get_remote_host, name);
    s.State = SessionString(sd_session_get_state, name);
    s.Active = sd_session_is_active(name.c_str()) > 0;
    s.OnConsole = name == activeOnSeat0;
    // The logon time comes from the REALTIME key of logind's session state file under the root; a
    // missing or non-numeric value leaves 0.
    std::string realtime = info.KeyValue("/run/systemd/sessions/" + name, "REALTIME");
    try {
      s.LogonUnixUs = realtime.empty() ? 0 : std::stoll(realtime);
    } catch (...) {
      s.LogonUnixUs = 0;
    }
    result.push_back(std::move(s));
  }
  std::free(names);
  return result;
}

std::optional<std::string> LogindSessionOfProcess() {
  char* name = nullptr;
  // pid 0 asks about the calling process; any error gives nullopt.
  if (sd_pid_get_session(0, &name) < 0) return std::nullopt;
  return TakeString(name);
}

}  // namespace vq::detail

#else

namespace vq::detail {

// Without sd-login these stubs report no sessions and no session for the process. HasLogind is
// then false, so ListSessions falls back to utmp.
std::vector<TLinuxSession> LogindSessions(const TSysInfo&) { return {}; }
std::optional<std::string> LogindSessionOfProcess() { return std::nullopt; }

}  // namespace vq::detail

#endif
