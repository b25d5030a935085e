/*
 * Converts a Linux login session into the shape of a Windows terminal-services session record.
 * GetSessionInfo lists the sessions once and fills Info from the first one whose Id matches. Each
 * time value is passed through two converters: Unix microseconds become a file time, and the file
 * time becomes a local TDateTime.
 */
#include "vqWin.RDS.h"

#include <ctime>

#include "vqSessionSource.h"
#include "vqWin.Sessions.h"

namespace {

constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns units
// The Unix epoch expressed as a day count on TDateTime's scale.
constexpr double kDaysFrom1899ToUnixEpoch = 25569.0;

// The text "online" means connected and "closing" means disconnected; any other text, including an
// empty one, counts as active.
TWTS_ConnectionState StateOf(const std::string& state) {
  if (state == "online") return WTSConnected;
  if (state == "closing") return WTSDisconnected;
  return WTSActive;
}

}  // namespace

namespace vq {

uint64_t UnixUsToFileTime(int64_t unixUs) {
  // A zero or negative time means unknown. It becomes 0, which FileTimeToLocalDateTime turns back
  // into 0.
  if (unixUs <= 0) return 0;
  return kFileTimeOfUnixEpoch + static_cast<uint64_t>(unixUs) * 10;
}

}  // namespace vq

TDateTime FileTimeToLocalDateTime(uint64_t FileTime) {
  // Times before 1970, including the 0 returned for an unknown time, give 0 instead of wrapping
  // around.
  if (FileTime < kFileTimeOfUnixEpoch) return 0;
  uint64_t since = FileTime - kFileTimeOfUnixEpoch;
  time_t secs = static_cast<time_t>(since / 10000000);
  double fraction = static_cast<double>(since % 10000000) / 1e7;
  tm local{};
  if (!localtime_r(&secs, &local)) return 0;
  // Local wall-clock seconds since the epoch, as the calendar gives them.
  double localSecs = static_cast<double>(secs) + static_cast<double>(local.tm_gmtoff) + fraction;
  // tm_gmtoff shifts the value to wall-clock time. For example, one day after the epoch in UTC+2
  // gives 25569 + (86400 + 7200) / 86400 ≈ 25570.083.
  return kDaysFrom1899ToUnixEpoch + localSecs / 86400.0;
}

bool GetSessionInfo(uint32_t SessionId, TWTS_SessionInfo& Info) {
  Info = TWTS_SessionInfo{};
  try {
    CheckProcessCall(InitProcLibs(), "InitProcLibs");
    // Session 0 returns true with Info left empty, but only after the library check.
    if (SessionId == 0) return true;
    auto info = vq::SysInfo();
    for (const auto& s : vq::ListSessions(*info)) {
      if (s.Id != SessionId) continue;
      Info.Protocol = s.Remote ? wtsspRDP : wtsspConsole;
      Info.UserName = s.UserName;
      Info.WinStationName = s.Line;
      Info.State = StateOf(s.State);
      Info.tmLogon = FileTimeToLocalDateTime(vq::UnixUsToFileTime(s.LogonUnixUs));
      // No separate connect time is known, so the logon time is used.
      Info.tmConnect = Info.tmLogon;
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      Info.tmCurrent = FileTimeToLocalDateTime(
          vq::UnixUsToFileTime(static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000));
      // The remote address is preferred; the host name is used only when the address is empty.
      Info.IPAddress = s.RemoteAddress.empty() ? s.RemoteHost : s.RemoteAddress;
      break;
    }
    return true;
  } catch (...) {
    return false;
  }
}
