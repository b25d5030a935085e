#pragma once
// The login sessions of this machine, from logind when it runs, else from the utmp file.
//
// Windows numbers its sessions; logind names them ("2", "c1"). A numeric logind id is taken as
// the session number; any other name gets a stable number with the high bit set. Utmp sessions
// are numbered by their session leader (ut_session, else ut_pid). Number 0 stands for "no
// session", as the services session does on Windows: it has no user.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vqSysInfo.h"

namespace vq {

struct TLinuxSession {
  uint32_t Id = 0;
  std::string Name;        // logind session name; the utmp id field otherwise
  std::string UserName;
  std::string Line;        // seat, tty or X display: the Windows "window station"
  std::string RemoteHost;  // empty for local sessions
  std::string RemoteAddress;  // numeric client address when known
  bool Remote = false;
  bool Graphical = false;
  bool OnConsole = false;  // attached to the machine's own screen and keyboard
  bool Active = true;
  std::string State;       // logind state ("active", "online", "closing"); "active" for utmp
  int64_t LogonUnixUs = 0; // 0 when unknown
};

// Every user session; empty when neither logind nor utmp tells anything.
std::vector<TLinuxSession> ListSessions(const TSysInfo& info);
// The session attached to the physical console: logind's active session of seat0, else the
// first local graphical utmp session, else the first local text console.
std::optional<TLinuxSession> ConsoleSession(const TSysInfo& info);
// Whether any session source (logind, or a utmp file under the root) exists.
bool HasSessionSource(const TSysInfo& info);
// The session number of this process: logind's session of this process, else
// TSysInfo::ProcessSessionId.
uint32_t CurrentSessionId(const TSysInfo& info);

}  // namespace vq
