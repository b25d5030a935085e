/*
 * Exercises the global device object GlobalDeviceInfo and its helpers against fixture machines,
 * using a clock the test sets by hand. DeviceTest installs a machine and a clock that returns
 * FNow; a test then starts the refresh, reads the device fields, and advances FNow to move between
 * cached and full refreshes. DeviceUnitFinalize drops the unit's cached state, so calling it
 * mid-test acts as a new run, which must restore the hardware id and the remote address from files
 * under the sandbox root. Tests without the fixture use standalone TqxDeviceInfo and handler
 * objects.
 */
#include <gtest/gtest.h>

#include <regex>

#include "DeviceTestSupport.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "model/vqGateClasses.h"
#include "vqDevice.h"

using vqtest::FixtureMachine;

namespace {

// A fixture machine with a fresh device unit and a hand-driven clock.
class DeviceTest : public ::testing::Test {
 protected:
  void Use(const std::string& machine) {
    // The old machine must be destroyed before the new one is made; destroying it after the new
    // source is installed would clear that source again.
    FMachine.reset();  // its destructor resets the system-information source
    FMachine = std::make_unique<FixtureMachine>(machine);
    // The clock reads FNow on every call, so tests move time forward by changing the field.
    vq::SetDeviceClock([this] { return FNow; });
  }
  void TearDown() override {
    // The unit is finalized while the clock and the machine still exist; the clock is cleared
    // next, and only then does the machine remove the source.
    vq::DeviceUnitFinalize();
    vq::SetDeviceClock(nullptr);
    FMachine.reset();
  }
  FixtureMachine& M() { return *FMachine; }
  std::filesystem::path VqRoot() { return M().Box().Root(); }

  int64_t FNow = 50000;
  std::unique_ptr<FixtureMachine> FMachine;
};

}  // namespace

TEST_F(DeviceTest, LaptopWithItsUserAtTheDesktop) {
  Use("laptop");
  M().AddLogin("ayse", ":0", ":0", 1200);
  M().Write("session", "1200\n");
  GlobalDeviceInfo->Refresh(false);  // the first refresh starts the periodic one
  ASSERT_TRUE(vq::DeviceRefreshStarted());
  TqxDeviceInfo& d = *GlobalDeviceInfo;
  EXPECT_EQ(d.Name(), "WS-AYSE");
  EXPECT_EQ(d.Description(), "Ayşe'nin dizüstü");
  EXPECT_EQ(d.OS(), qxosLinux64);
  EXPECT_EQ(d.OSArchitecture(), "64 bit");
  EXPECT_EQ(d.OSType(), qxostLinux);
  EXPECT_EQ(d.OSName(), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(d.OSVersion(), "6.1");
  EXPECT_EQ(d.OSBuild(), "76");
  EXPECT_EQ(d.OSServicePack(), "");
  EXPECT_EQ(d.UserName(), "AYSE");
  EXPECT_EQ(d.UserCaption(), "Ayşe Yılmaz");
  EXPECT_EQ(d.UserDomain(), "WS-AYSE");
  // The domain and the name are joined with a backslash.
  EXPECT_EQ(d.UserNameWithDomainName(), "WS-AYSE\\AYSE");
  EXPECT_EQ(d.OSSessionID(), 1200u);
  EXPECT_TRUE(d.Console());
  EXPECT_EQ(d.IPLocal(), "192.168.1.23");
  EXPECT_EQ(d.Typ(), qxudtLaptop);
  EXPECT_TRUE(std::regex_match(d.HardwareID(), std::regex("[0-9A-F]{8}"))) << d.HardwareID();
  // The id is also stored under the sandbox root, and this stored copy is what later runs read
  // back.
  EXPECT_EQ(vqtest::ReadFile(VqRoot() / "etc/velquin/zrkHardware.id"), d.HardwareID());
}

TEST_F(DeviceTest, UserSubstitutions) {
  struct Case {
    const char* Machine;
    bool Rdp;
    bool ConsoleLogin;
    const char* User;
    TDeviceType Typ;
  } cases[] = {
      {"server", false, false, "CONSOLE", qxudtServer},  // nobody at the console of a server
      {"server", true, false, "RDP", qxudtServer},       // remote start, nobody at the console
      {"server", false, true, "CONSOLE", qxudtServer},   // a server console is always CONSOLE
      {"server", true, true, "ROOT", qxudtServer},       // remote start keeps a found user
      {"laptop", false, false, "SYSTEM", qxudtLaptop},   // a workstation keeps SYSTEM
      {"laptop", true, false, "RDP", qxudtLaptop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Machine) + (c.Rdp ? " -rdp" : "") + (c.ConsoleLogin ? " login" : ""));
    Use(c.Machine);
    // The 24 bytes are the 19-character program path, its NUL separator and the 4-character
    // option; the option is still recognized as the remote-start flag despite its mixed case.
    if (c.Rdp) M().Write("cmdline", std::string("/opt/x/VelquinSetup\0-RdP", 24));
    if (c.ConsoleLogin) M().AddLogin("root", "tty1", "", 60);
    StartDeviceRefresh();
    EXPECT_EQ(GlobalDeviceInfo->UserName(), c.User);
    EXPECT_EQ(GlobalDeviceInfo->Console(), !c.Rdp);
    EXPECT_EQ(GlobalDeviceInfo->Typ(), c.Typ);
    EXPECT_EQ(GlobalDeviceInfo->UserDomain(), GlobalDeviceInfo->Name());  // no desktop owner
    // Each case starts from a finalized unit and, through Use, from a fresh machine.
    vq::DeviceUnitFinalize();
  }
}

TEST_F(DeviceTest, CacheRestoresBetweenFullRefreshes) {
  Use("laptop");
  StartDeviceRefresh();
  TqxDeviceInfo& d = *GlobalDeviceInfo;
  int changes = 0;
  d.SetOnChange([&](TvqBaseObject*) { ++changes; });
  M().Write("etc/hostname", "renamed\n");

  FNow += 2000;
  d.Refresh(false);  // within 10 s: nothing is read
  EXPECT_EQ(d.Name(), "WS-AYSE");
  EXPECT_EQ(changes, 0);

  d.SetDescription("edited");  // a local change is undone from the cached form
  changes = 0;
  FNow += 2000;
  // Four seconds after the start the data is still cached, yet the edited description is restored
  // from the cached form, raising exactly one change notification.
  d.Refresh(false);
  EXPECT_EQ(d.Description(), "Ayşe'nin dizüstü");
  EXPECT_EQ(changes, 1);

  // This puts the clock 14001 ms after the starting refresh, past the 10-second window.
  FNow += 10001;
  d.Refresh(false);  // stale: a full refresh
  // The new host name is read and upper-cased.
  EXPECT_EQ(d.Name(), "RENAMED");

  M().Write("etc/hostname", "again\n");
  d.Refresh(true);  // forced
  EXPECT_EQ(d.Name(), "AGAIN");
}

TEST_F(DeviceTest, HardwareIdFromLegacyLocationMoves) {
  Use("laptop");
  vqtest::WriteFile(VqRoot() / "etc/velquin32/zrkHardware.id", "  1a2b3c4d \n");
  // Surrounding spaces and the newline are trimmed, the legacy file is removed and its content is
  // written to the new location; the device object reports the id in upper case.
  EXPECT_EQ(GetHardwareID(), "1a2b3c4d");
  EXPECT_FALSE(std::filesystem::exists(VqRoot() / "etc/velquin32/zrkHardware.id"));
  EXPECT_EQ(vqtest::ReadFile(VqRoot() / "etc/velquin/zrkHardware.id"), "1a2b3c4d");
  StartDeviceRefresh();
  EXPECT_EQ(GlobalDeviceInfo->HardwareID(), "1A2B3C4D");
}

TEST_F(DeviceTest, HardwareIdComputedOnceAndKept) {
  Use("laptop");
  std::string first = GetHardwareID();
  vq::DeviceUnitFinalize();  // forget the cache: the id comes back from the file
  M().Write("sys/class/dmi/id/board_serial", "other\n");
  // The stored file takes precedence over changed hardware facts.
  EXPECT_EQ(GetHardwareID(), first);
  // Same facts, same id.
  std::filesystem::remove(VqRoot() / "etc/velquin/zrkHardware.id");
  vq::DeviceUnitFinalize();
  M().Write("sys/class/dmi/id/board_serial", "L1HF0AB12CD\n");
  EXPECT_EQ(GetHardwareID(), first);
}

TEST_F(DeviceTest, HardwareIdWithoutWiredAdapterIsRandomButStored) {
  Use("server");
  std::filesystem::remove_all(M().Machine() / "sys/class/net/ens192/device");  // virtual only
  std::string id = GetHardwareID();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}"))) << id;
  vq::DeviceUnitFinalize();
  // With no physical adapter to derive the id from, the id is random, so only its stored copy
  // makes the second lookup match.
  EXPECT_EQ(GetHardwareID(), id);
}

TEST_F(DeviceTest, RemoteAddressIsCutAndRemembered) {
  Use("server");
  StartDeviceRefresh();
  // The text from the exclamation mark onward is dropped, and the global object writes the address
  // to LastInternetIP.log.
  GlobalDeviceInfo->SetIPRemote("203.0.113.9!1234");
  EXPECT_EQ(GlobalDeviceInfo->IPRemote(), "203.0.113.9");
  EXPECT_EQ(vqtest::ReadFile(GetAppDataFolder() + "LastInternetIP.log"), "203.0.113.9");
  // Another device object does not touch the file.
  TqxDeviceInfo other;
  other.SetIPRemote("198.51.100.1");
  EXPECT_EQ(vqtest::ReadFile(GetAppDataFolder() + "LastInternetIP.log"), "203.0.113.9");
  // A new run starts from the file.
  vq::DeviceUnitFinalize();
  StartDeviceRefresh();
  // On the next start the address is read back from the file.
  EXPECT_EQ(GlobalDeviceInfo->IPRemote(), "203.0.113.9");
}

TEST(DeviceInfo, RecordFormAndSetters) {
  TqxDeviceInfo d;
  int changes = 0;
  d.SetOnChange([&](TvqBaseObject* sender) {
    EXPECT_EQ(sender, &d);
    ++changes;
  });
  d.SetRecId(7);
  d.SetSessionUID(42);
  EXPECT_EQ(d.RecId(), -1);  // a new session forgets the record id
  d.SetRecId(8);
  changes = 0;
  d.SetSessionUID(42);
  // Setting the same session again keeps the record id.
  EXPECT_EQ(d.RecId(), 8);
  EXPECT_EQ(changes, 1);  // still notifies: the object differs from its snapshot
  d.SetHardwareID("  abcd12ef ");
  // Hardware ids are trimmed and upper-cased.
  EXPECT_EQ(d.HardwareID(), "ABCD12EF");
  d.SetName("ws-çay");
  EXPECT_EQ(d.Name(), "WS-çAY");  // only ASCII letters change
  d.SetUserCaption("  Ali Veli ");
  EXPECT_EQ(d.UserCaption(), "Ali Veli");
  d.SetIPRemote("10.0.0.1");
  d.SetOSSessionID(0x12345678);
  d.SetOS(qxosArmLinux64);
  // qxosArmLinux64 has no architecture text.
  EXPECT_EQ(d.OSArchitecture(), "");

  TRtcRecord rec;
  d.ToRtcRecord(rec);
  // The record form begins with the "si" field and ends with "ir", and an unset gateway "g" is
  // written as null.
  EXPECT_EQ(rec.FieldName(0), "si");
  EXPECT_EQ(rec.FieldName(rec.FieldCount() - 1), "ir");
  EXPECT_TRUE(rec.isNull("g"));
  EXPECT_EQ(rec.asLargeInt("osid"), 0x12345678);

  TqxDeviceInfo copy;
  copy.SetIPRemote("192.0.2.1");
  rec.setText("ir", "");
  rec.setString("h", "ff00aa11");
  rec.setString("un", "ayse");
  // Only the low 32 bits survive: 0x7fffffff00000005 becomes 5.
  rec.setLargeInt("osid", 0x7fffffff00000005LL);
  copy.FromRtcRecord(rec);
  EXPECT_EQ(copy.IPRemote(), "192.0.2.1");  // an empty "ir" keeps the address
  EXPECT_EQ(copy.HardwareID(), "FF00AA11");
  // User names taken from a record are upper-cased, as the setter does.
  EXPECT_EQ(copy.UserName(), "AYSE");
  EXPECT_EQ(copy.OSSessionID(), 5u);
  // Fields that the record carries and the test left alone, such as the name, are copied over from
  // d.
  EXPECT_EQ(copy.Name(), d.Name());
}

TEST(DeviceInfo, IsSameDevice) {
  TqxDeviceInfo a, b;
  EXPECT_FALSE(a.IsSameDevice(&b));  // no hardware ids
  for (auto* d : {&a, &b}) {
    d->SetHardwareID("11223344");
    d->SetName("PC1");
    d->SetUserName("ali");
  }
  EXPECT_TRUE(a.IsSameDevice(&b));
  b.SetUserName("veli");
  EXPECT_TRUE(a.IsSameDevice(&b));  // console devices ignore the user
  a.SetConsole(false);
  b.SetConsole(false);
  // Non-console devices compare the user, so ALI and VELI no longer match.
  EXPECT_FALSE(a.IsSameDevice(&b));
  b.SetUserName("ALI");
  // ALI matches the earlier ali because the setter upper-cases user names.
  EXPECT_TRUE(a.IsSameDevice(&b));
  b.SetOSVersion("6.2");
  // A different OS version makes a different device, even with the same user.
  EXPECT_FALSE(a.IsSameDevice(&b));
}

TEST(DeviceInfo, IsServerAndUserNameWithDomain) {
  TqxDeviceInfo d;
  d.SetOSName("Red Hat Enterprise Linux SERVER 7.9");
  // The server check ignores case in the OS name.
  EXPECT_TRUE(d.IsServer());
  d.SetUserName("ali");
  // Without a domain, the user name stands alone.
  EXPECT_EQ(d.UserNameWithDomainName(), "ALI");
  d.SetUserDomain("EV");
  EXPECT_EQ(d.UserNameWithDomainName(), "EV\\ALI");
}

TEST(DeviceHandlers, RegisteredInOrderAndGuarded) {
  std::vector<uint32_t> calls;
  auto h1 = std::make_unique<TqxDeviceInfoHandler>();
  auto h2 = std::make_unique<TqxDeviceInfoHandler>();
  auto h3 = std::make_unique<TqxDeviceInfoHandler>();
  // Handler ids grow in creation order.
  EXPECT_LT(h1->HandlerID(), h2->HandlerID());
  EXPECT_LT(h2->HandlerID(), h3->HandlerID());
  h1->SetOnChange([&](TqxDeviceInfoHandler* s, TqxDeviceInfo* dev) {
    EXPECT_EQ(dev, static_cast<TqxDeviceInfo*>(GlobalDeviceInfo));
    calls.push_back(s->HandlerID());
    h2.reset();  // a handler may remove another one
    throw std::runtime_error("swallowed");
  });
  h3->SetOnChange([&](TqxDeviceInfoHandler* s, TqxDeviceInfo*) { calls.push_back(s->HandlerID()); });
  NotifyDeviceInfoHandlers();
  // h1 runs first and its exception is caught; h2, removed during the walk, is skipped, and h3
  // still runs.
  EXPECT_EQ(calls, (std::vector<uint32_t>{h1->HandlerID(), h3->HandlerID()}));
  h1.reset();
  h3.reset();
  vq::DeviceUnitFinalize();
}

TEST_F(DeviceTest, ConnectionRecordsSeeThisMachine) {
  Use("laptop");
  M().AddLogin("ayse", ":0", ":0", 1200);
  M().Write("session", "1200\n");
  StartDeviceRefresh();
  // Both sources are callables filled from the current global device state, and an empty one fails
  // the ASSERT.
  auto user = vq::CurrentUserSource();
  ASSERT_TRUE(user);
  EXPECT_EQ(user().UserName, "AYSE");
  EXPECT_EQ(user().UserCaption, "Ayşe Yılmaz");
  auto adapters = vq::CurrentAdaptersSource();
  ASSERT_TRUE(adapters);
  TRtcRecord rec;
  adapters(rec);
  // The adapter record holds both fixture adapters under "nal", with eth0 first.
  EXPECT_EQ(rec.asArray("nal").Count(), 2u);
  EXPECT_EQ(rec.asArray("nal").asRecord(0).asString("cn"), "eth0");
}
