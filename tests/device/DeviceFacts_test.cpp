/*
 * Checks single machine-fact lookups against the laptop and server fixture machines, each
 * installed as the system-information source by FixtureMachine for the length of one test. The OS
 * caption is cached per process, so each test clears that cache before its first lookup; the
 * server test clears it again before reading the fallback caption and once more at its end. Edits
 * made to the fixture tree after construction are seen by later lookups, which is how the tests
 * reach the fallback values.
 */
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "vqDeviceFacts.h"

using vqtest::FixtureMachine;

TEST(DeviceFacts, LaptopMachine) {
  FixtureMachine m("laptop");
  vq::ClearCaptionCache();
  EXPECT_EQ(vq::ComputerNameOr("PC"), "ws-ayse");
  EXPECT_EQ(vq::ComputerDescription(), "Ayşe'nin dizüstü");
  EXPECT_EQ(GetOSCaption(), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(GetLocalIPAddress(), "192.168.1.23");
  EXPECT_EQ(DeviceOSOfPlatform(), qxosLinux64);
  EXPECT_EQ(DeviceOSTypeOfPlatform(), qxostLinux);
  std::string version, build;
  vq::KernelVersion(version, build);
  EXPECT_EQ(version, "6.1");
  EXPECT_EQ(build, "76");
  EXPECT_EQ(vq::UserFullName("ayse"), "Ayşe Yılmaz");
  // User names are matched without regard to case, and the name System yields no full name.
  EXPECT_EQ(vq::UserFullName("AYSE"), "Ayşe Yılmaz");
  EXPECT_EQ(vq::UserFullName("System"), "");
  EXPECT_TRUE(vq::HasSystemBattery());
}

TEST(DeviceFacts, ServerMachineAndFallbacks) {
  FixtureMachine m("server");
  vq::ClearCaptionCache();
  EXPECT_EQ(GetOSCaption(), "Red Hat Enterprise Linux Server 7.9 (Maipo)");
  // The caption is looked up once per process.
  m.Write("etc/os-release", "PRETTY_NAME=\"Other\"\n");
  EXPECT_EQ(GetOSCaption(), "Red Hat Enterprise Linux Server 7.9 (Maipo)");
  EXPECT_FALSE(vq::HasSystemBattery());
  m.Write("sys/class/power_supply/hidpp_battery_0/type", "Battery\n");
  m.Write("sys/class/power_supply/hidpp_battery_0/scope", "Device\n");
  EXPECT_FALSE(vq::HasSystemBattery());  // a wireless mouse makes no laptop

  std::filesystem::remove(m.Machine() / "etc/hostname");
  // Without etc/hostname the given default name is returned.
  EXPECT_EQ(vq::ComputerNameOr("PC"), "PC");
  EXPECT_EQ(GetLocalIPAddress(), "");
  EXPECT_EQ(vq::ComputerDescription(), "");
  vq::ClearCaptionCache();
  std::filesystem::remove(m.Machine() / "etc/os-release");
  EXPECT_EQ(GetOSCaption(), "Linux");
  // The machine file selects the platform: an unrecognized architecture gives qxosUnknown, and
  // armv7l gives the 32-bit Linux value.
  m.Write("machine", "mips\n");
  EXPECT_EQ(DeviceOSOfPlatform(), qxosUnknown);
  m.Write("machine", "armv7l\n");
  EXPECT_EQ(DeviceOSOfPlatform(), qxosLinux32);
  // Clearing the cache here leaves no cached Linux caption behind for later tests.
  vq::ClearCaptionCache();
}

TEST(DeviceFacts, ExplorerUserIsTheGraphicalSessionOwner) {
  FixtureMachine m("laptop");
  std::string domain, user;
  EXPECT_FALSE(GetExplorerUser(0, domain, user));  // no session source at all
  m.AddLogin("root", "tty2", "", 300);
  m.AddLogin("ayse", ":0", ":0", 1200);
  m.Write("session", "1200\n");
  // The session file names 1200, which matches the login on display :0; the domain is the host
  // name in upper case.
  ASSERT_TRUE(GetExplorerUser(0, domain, user));
  EXPECT_EQ(user, "ayse");
  EXPECT_EQ(domain, "WS-AYSE");
  EXPECT_FALSE(GetExplorerUser(300, domain, user));  // a text console has no desktop shell
  EXPECT_FALSE(GetExplorerUser(4242, domain, user));
}
