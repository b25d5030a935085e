/*
 * Tests the session queries against a FixtureMachine that supplies a fake login table: which login
 * counts as the console, which user name a session ID maps to, what GetSessionInfo fills in for
 * remote logins, and that an unreadable table gives session 0 instead of an exception. The last
 * test checks how FileTimeToLocalDateTime turns file times into day counts in the local zone.
 */
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "vqSessionSource.h"
#include "vqWin.RDS.h"
#include "vqWin.Sessions.h"

using vqtest::FixtureMachine;

TEST(Sessions, NobodyAtTheConsoleIsSystem) {
  FixtureMachine m("server");
  // No utmp at all: no session source, console session 0.
  EXPECT_FALSE(InitSessionLibs());
  EXPECT_EQ(GetActiveConsoleSessionID(), 0u);
  EXPECT_EQ(GetSessionUserName(GetActiveConsoleSessionID()), "System");
  // Only a remote login: still nobody at the console.
  m.AddLogin("admin", "pts/0", "203.0.113.7", 4711);
  // Once a login record exists, InitSessionLibs reports a source, yet the console stays 0 because
  // the only login is on a pseudo-terminal from a remote host.
  EXPECT_TRUE(InitSessionLibs());
  EXPECT_EQ(GetActiveConsoleSessionID(), 0u);
  EXPECT_EQ(GetSessionUserName(GetActiveConsoleSessionID()), "System");
}

TEST(Sessions, GraphicalLoginIsPreferredForTheConsole) {
  FixtureMachine m("laptop");
  m.AddLogin("root", "tty2", "", 300);
  m.AddLogin("ayse", ":0", ":0", 1200);
  m.AddLogin("old", "tty3", "", 77, DEAD_PROCESS);
  // The ":0" display login wins over the text console tty2 even though it was added later, and the
  // DEAD_PROCESS record takes no part in the choice.
  EXPECT_EQ(GetActiveConsoleSessionID(), 1200u);
  EXPECT_EQ(GetSessionUserName(1200), "ayse");
  EXPECT_EQ(GetSessionUserName(300), "root");
  EXPECT_EQ(GetSessionUserName(77), "System");  // a dead login is no session
}

TEST(Sessions, TextConsoleWhenNoDisplay) {
  FixtureMachine m("server");
  m.AddLogin("admin", "pts/1", "203.0.113.7", 50);
  m.AddLogin("root", "tty1", "", 60);
  // With no display login the tty1 login is chosen; the pts/1 login from a remote host does not
  // count as a console.
  EXPECT_EQ(GetActiveConsoleSessionID(), 60u);
}

TEST(Sessions, RemoteSessionInfo) {
  FixtureMachine m("server");
  m.AddLogin("admin", "pts/0", "203.0.113.7", 4711);
  m.AddLogin("ops", "pts/1", "bastion.example", 4712);
  TWTS_SessionInfo info;
  ASSERT_TRUE(GetSessionInfo(4711, info));
  EXPECT_EQ(info.UserName, "admin");
  // A login from a remote host is reported as wtsspRDP, with its terminal line as WinStationName,
  // while the domain and byte counters stay empty or zero.
  EXPECT_EQ(info.Protocol, wtsspRDP);
  EXPECT_EQ(info.IPAddress, "203.0.113.7");
  EXPECT_EQ(info.WinStationName, "pts/0");
  EXPECT_EQ(info.State, WTSActive);
  EXPECT_EQ(info.Domain, "");
  EXPECT_EQ(info.ReceivedBytes, 0u);
  // tmLogon uses the same day count as FileTimeToLocalDateTime, so this bound only shows that the
  // fixture's login time was converted and not left at zero.
  EXPECT_GT(info.tmLogon, 45000.0);  // 2023-11-14
  EXPECT_GE(info.tmCurrent, info.tmLogon);
  ASSERT_TRUE(GetSessionInfo(4712, info));
  EXPECT_EQ(info.IPAddress, "bastion.example");
  // An unknown session leaves everything empty, as a failed query does.
  ASSERT_TRUE(GetSessionInfo(999, info));
  EXPECT_EQ(info.UserName, "");
}

TEST(Sessions, BrokenUtmpNeverRaises) {
  FixtureMachine m("server");
  m.Write("run/utmp", std::string(1000, '\xff'));  // garbage, and a partial last record
  // Reading has to stop quietly at the unreadable data: the console falls back to 0 and
  // GetSessionInfo still succeeds.
  EXPECT_EQ(GetActiveConsoleSessionID(), 0u);
  TWTS_SessionInfo info;
  EXPECT_TRUE(GetSessionInfo(1, info));
}

TEST(Sessions, FileTimeToLocalDateTime) {
  // 1601-01-01 is before anything the sessions report: zero.
  EXPECT_EQ(FileTimeToLocalDateTime(0), 0.0);
  vqtest::Sandbox box;
  box.SetEnv("TZ", "UTC");
  // tzset makes the C library read TZ again, so the conversion uses the zone set just before it.
  tzset();
  // 2000-01-01 00:00 UTC is day 36526.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(vq::UnixUsToFileTime(946684800LL * 1000000)), 36526.0);
  box.SetEnv("TZ", "Europe/Istanbul");  // UTC+3 since 2016
  tzset();
  // Worked: 1700000000 s plus the 10800 s offset is 1700010800 s, or about 19676.05 days, and
  // adding 25569, the epoch's day on this scale (36526 minus 946684800/86400 = 10957), gives about
  // 45245.05.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(vq::UnixUsToFileTime(1700000000LL * 1000000)),
                   25569.0 + (1700000000.0 + 3 * 3600) / 86400.0);
  box.UnsetEnv("TZ");
}
