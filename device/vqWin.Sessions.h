#pragma once
// Which session is at the machine's console and who is logged on in a session.
//
// Linux has nothing to bind at run time: InitSessionLibs tells whether a session source
// (logind, or a utmp file) exists, InitProcLibs is always true. No routine raises.
#include <cstdint>
#include <string>

// When Flag is false: logs "Error in qxWin.ProcessTools -> <Name>: <system message>" and
// returns false; clears errno in both cases.
bool CheckProcessCall(bool Flag, const std::string& Name);
bool InitProcLibs();
bool InitSessionLibs();
// The session attached to the physical console; 0 when there is none.
uint32_t GetActiveConsoleSessionID();
// The user of that session; "System" when it has none.
std::string GetSessionUserName(uint32_t SessionId);
