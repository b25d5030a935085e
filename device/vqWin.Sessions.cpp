/*
 * Linux versions of the session helpers. The console session and the user names come from the
 * session source under the system-information root, and every failure is turned into 0, false or
 * "System" instead of an exception.
 */
#include "vqWin.Sessions.h"

#include <cerrno>
#include <cstring>

#include "app/vqUtils.h"
#include "vqSessionSource.h"
#include "vqWin.RDS.h"

bool CheckProcessCall(bool Flag, const std::string& Name) {
  if (!Flag) {
    vqLog("Error in qxWin.ProcessTools -> " + Name + ": " + std::strerror(errno), "");
  }
  // errno is reset even on success, so the next failed check reports only its own error.
  errno = 0;
  return Flag;
}

bool InitProcLibs() { return true; }

bool InitSessionLibs() {
  try {
    return vq::HasSessionSource(*vq::SysInfo());
  } catch (...) {
    return false;
  }
}

uint32_t GetActiveConsoleSessionID() {
  try {
    if (!InitSessionLibs()) return 0;
    auto console = vq::ConsoleSession(*vq::SysInfo());
    return console ? console->Id : 0;
  } catch (...) {
    return 0;
  }
}

std::string GetSessionUserName(uint32_t SessionId) {
  TWTS_SessionInfo info;
  std::string name;
  if (GetSessionInfo(SessionId, info)) name = info.UserName;
  // An unknown session, session 0, a failed lookup and an empty name all give "System".
  return name.empty() ? "System" : name;
}
