#pragma once
// Description of a login session in the shape of a Windows terminal-services session.
//
// On Linux the session comes from logind or utmp (vqSessionSource.h). Fields without a Linux
// meaning stay empty: the domain, the disconnect and last-input times and the six traffic
// counters. A remote login (ssh and the like) reports the protocol wtsspRDP, a local one
// wtsspConsole.
#include <cstdint>
#include <string>

#include "platform/RtcTypes.h"

enum TWTS_SessionProtocol { wtsspConsole, wtsspICA, wtsspRDP };

enum TWTS_ConnectionState {
  WTSActive,
  WTSConnected,
  WTSConnectQuery,
  WTSShadow,
  WTSDisconnected,
  WTSIdle,
  WTSListen,
  WTSReset,
  WTSDown,
  WTSInit
};

struct TWTS_SessionInfo {
  std::string IPAddress;
  TWTS_SessionProtocol Protocol = wtsspConsole;
  std::string Domain;
  std::string UserName;
  std::string WinStationName;
  TWTS_ConnectionState State = WTSActive;
  TDateTime tmConnect = 0;
  TDateTime tmDisconnect = 0;
  TDateTime tmLastInput = 0;
  TDateTime tmLogon = 0;
  TDateTime tmCurrent = 0;
  uint32_t ReceivedBytes = 0;
  uint32_t SendedBytes = 0;
  uint32_t ReceivedFrames = 0;
  uint32_t SendedFrames = 0;
  uint32_t ReceivedCompressedBytes = 0;
  uint32_t SendedCompressedBytes = 0;
};

// Fills Info for the session with that number (Info starts empty). True unless something
// unexpected failed; a session that is not found leaves the fields empty and is still true,
// as a failed query is on Windows. Never raises.
bool GetSessionInfo(uint32_t SessionId, TWTS_SessionInfo& Info);

// A Windows file time (100 ns units since 1601-01-01 UTC) as a local date-time.
TDateTime FileTimeToLocalDateTime(uint64_t FileTime);

namespace vq {
// Unix microseconds as a Windows file time.
uint64_t UnixUsToFileTime(int64_t unixUs);
}  // namespace vq
