/*
 * Tests the WQL layer in two steps: ParseWql alone decides which query texts are accepted, and
 * RunWql evaluates a query against vq::SysInfo() built from a FixtureMachine, returning rows as
 * ordered name/value lists. Several tests rewrite or delete fixture files partway through to show
 * what a later query sees. WMIQueryToRecord is then checked for how it maps rows onto a
 * TRtcRecord: one array per column, array values joined with '|', nulls kept, and fields from
 * earlier calls removed.
 */
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "vqWin.WMI.h"
#include "vqWql.h"

using vq::RunWql;
using vq::TWmiObject;
using vqtest::FixtureMachine;

namespace {

// Finds a property by a linear scan, so the first match wins, and returns the markers "<null>" and
// "<missing>" so that a null value and an absent property stay distinguishable in EXPECT_EQ.
std::string Prop(const TWmiObject& obj, const std::string& name) {
  for (const auto& [key, value] : obj)
    if (key == name) return value.IsNull() ? "<null>" : value.AsText();
  return "<missing>";
}

// Collects property names in row order, so a test can check that columns come back in the order
// the query listed them.
std::vector<std::string> Names(const TWmiObject& obj) {
  std::vector<std::string> names;
  for (const auto& [key, value] : obj) names.push_back(key);
  return names;
}

}  // namespace

TEST(Wql, ParsesTheFormsInUse) {
  struct Case {
    const char* Sql;
    bool Ok;
  } cases[] = {
      {"SELECT * FROM Win32_OperatingSystem", true},
      {"select MACAddress, Manufacturer from Win32_NetworkAdapter where AdapterTypeId = 0", true},
      {"SELECT Index, Manufacturer,Name FROM Win32_NetworkAdapter WHERE NetConnectionStatus>=0", true},
      {"SELECT * FROM Win32_NetworkAdapterConfiguration WHERE ((Index=2) or (Index=3))", true},
      {"SELECT Name FROM X WHERE Name = 'a''' ", false},
      {"SELECT Name FROM X WHERE (Name = 1", false},
      {"SELECT FROM X", false},
      {"SELECT Name FROM X WHERE Name 1", false},
      {"SELECT Name FROM X extra", false},
      {"DELETE FROM X", false},
      {"", false},
  };
  // Each case checks only whether parsing yields a value; the streamed text names the failing
  // query in the test output.
  for (const auto& c : cases) EXPECT_EQ(vq::ParseWql(c.Sql).has_value(), c.Ok) << c.Sql;
  // The test expects 5000 levels of nesting to be refused outright, so parsing has to stop at some
  // depth limit before it reaches them.
  std::string deep = "SELECT * FROM X WHERE " + std::string(5000, '(') + "Index=1" + std::string(5000, ')');
  EXPECT_FALSE(vq::ParseWql(deep).has_value());
}

TEST(Wql, UnknownClassOrPropertyFails) {
  FixtureMachine m("laptop");
  EXPECT_FALSE(RunWql("SELECT * FROM Win32_Nothing", *vq::SysInfo()));
  EXPECT_FALSE(RunWql("SELECT Bogus FROM Win32_BIOS", *vq::SysInfo()));
  EXPECT_FALSE(RunWql("SELECT Name FROM Win32_BIOS WHERE Bogus=1", *vq::SysInfo()));
  // Class and property names match without regard to case, while the unknown names above fail the
  // whole query instead of giving an empty result.
  EXPECT_TRUE(RunWql("SELECT name FROM win32_bios", *vq::SysInfo()));
}

TEST(Wmi, NetworkAdaptersOfTheLaptop) {
  FixtureMachine m("laptop");
  auto rows = RunWql(
      "SELECT Index, Manufacturer,Name,NetConnectionID,NetConnectionStatus,MACAddress FROM Win32_NetworkAdapter "
      "WHERE NetConnectionStatus>=0",
      *vq::SysInfo());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);  // the loopback interface is no adapter
  const auto& eth = (*rows)[0];
  // Columns come back in select-list order, whatever the spacing around the commas in the query
  // text.
  EXPECT_EQ(Names(eth), (std::vector<std::string>{"Index", "Manufacturer", "Name", "NetConnectionID",
                                                  "NetConnectionStatus", "MACAddress"}));
  EXPECT_EQ(Prop(eth, "Index"), "2");
  EXPECT_EQ(Prop(eth, "Manufacturer"), "Intel Corporation");
  EXPECT_EQ(Prop(eth, "Name"), "Ethernet Connection (7) I219-LM");
  EXPECT_EQ(Prop(eth, "NetConnectionID"), "eth0");
  // NetConnectionStatus comes back as text; eth0 reports 2 and the wireless adapter 7, and both
  // pass the >=0 filter.
  EXPECT_EQ(Prop(eth, "NetConnectionStatus"), "2");
  EXPECT_EQ(Prop(eth, "MACAddress"), "3C:52:82:AA:BB:01");
  const auto& wlan = (*rows)[1];
  EXPECT_EQ(Prop(wlan, "Name"), "Wi-Fi 6 AX200");
  EXPECT_EQ(Prop(wlan, "NetConnectionStatus"), "7");

  auto wired = RunWql("SELECT MACAddress, Manufacturer FROM Win32_NetworkAdapter WHERE AdapterTypeId = 0", *vq::SysInfo());
  ASSERT_TRUE(wired);
  // AdapterTypeId = 0 matches both adapters of this fixture, so the wireless one shares the wired
  // type id here.
  EXPECT_EQ(wired->size(), 2u);
}

TEST(Wmi, ConfigurationArraysAndNulls) {
  FixtureMachine m("laptop");
  auto rows = RunWql("SELECT * FROM Win32_NetworkAdapterConfiguration WHERE ((Index=2) or (Index=3))", *vq::SysInfo());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);  // wlan0 has no addresses, so no configuration
  const auto& c = rows->front();
  EXPECT_EQ(Prop(c, "Index"), "2");
  // Array properties render as a brace list of quoted strings; eth0 lists its IPv4 address, a
  // global IPv6 address and its link-local one.
  EXPECT_EQ(Prop(c, "IPAddress"), "{\"192.168.1.23\", \"2001:db8::23\", \"fe80::3e52:82ff:feaa:bb01\"}");
  // IPv6 entries in IPSubnet are prefix lengths such as "64", while the IPv4 entry is a dotted
  // mask.
  EXPECT_EQ(Prop(c, "IPSubnet"), "{\"255.255.255.0\", \"64\", \"64\"}");
  EXPECT_EQ(Prop(c, "DefaultIPGateway"), "{\"192.168.1.1\", \"fe80::1\"}");
  EXPECT_EQ(Prop(c, "DNSServerSearchOrder"), "{\"192.168.1.1\", \"2001:db8::53\"}");
  EXPECT_EQ(Prop(c, "MACAddress"), "3C:52:82:AA:BB:01");

  // The next query sees the rewritten ifaddrs, which gives wlan0 a single address and leaves eth0
  // with none, so the one row now belongs to wlan0.
  m.Write("ifaddrs", "wlan0 10.1.1.9/16\n");
  rows = RunWql("SELECT * FROM Win32_NetworkAdapterConfiguration", *vq::SysInfo());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(Prop(rows->front(), "IPSubnet"), "{\"255.255.0.0\"}");
  EXPECT_EQ(Prop(rows->front(), "DefaultIPGateway"), "<null>");
  EXPECT_EQ(Prop(rows->front(), "DNSServerSearchOrder"), "<null>");
}

TEST(Wmi, HardwareClasses) {
  FixtureMachine m("laptop");
  auto bios = RunWql(
      "SELECT Manufacturer,Version,SerialNumber,ReleaseDate,SMBIOSBIOSVersion,SMBIOSMajorVersion,SMBIOSMinorVersion "
      "FROM Win32_BIOS",
      *vq::SysInfo());
  ASSERT_TRUE(bios);
  ASSERT_EQ(bios->size(), 1u);
  EXPECT_EQ(Prop(bios->front(), "Manufacturer"), "LENOVO");
  // The fixture's release date comes back in the WMI datetime layout, with zero time, zero
  // fractional part and a zero offset.
  EXPECT_EQ(Prop(bios->front(), "ReleaseDate"), "20230315000000.000000+000");
  EXPECT_EQ(Prop(bios->front(), "SerialNumber"), "PF1ABCDE");
  EXPECT_EQ(Prop(bios->front(), "SMBIOSMajorVersion"), "3");
  EXPECT_EQ(Prop(bios->front(), "SMBIOSMinorVersion"), "3");

  auto cpu = RunWql("SELECT Description,Manufacturer,Name,ProcessorId,UniqueId FROM Win32_Processor", *vq::SysInfo());
  ASSERT_TRUE(cpu);
  ASSERT_EQ(cpu->size(), 1u);  // two logical processors of one package
  EXPECT_EQ(Prop(cpu->front(), "Description"), "x86_64 Family 6 Model 142 Stepping 12");
  EXPECT_EQ(Prop(cpu->front(), "Manufacturer"), "GenuineIntel");
  EXPECT_EQ(Prop(cpu->front(), "Name"), "Intel(R) Core(TM) i7-8665U CPU @ 1.90GHz");
  // ProcessorId has no source on this fixture, so it is null and not an empty string.
  EXPECT_EQ(Prop(cpu->front(), "ProcessorId"), "<null>");

  auto board = RunWql("SELECT Manufacturer,Version,SerialNumber,Product FROM Win32_BaseBoard", *vq::SysInfo());
  ASSERT_TRUE(board);
  EXPECT_EQ(Prop(board->front(), "Product"), "20QDCTO1WW");

  auto os = RunWql("SELECT * FROM Win32_OperatingSystem", *vq::SysInfo());
  ASSERT_TRUE(os);
  EXPECT_EQ(Prop(os->front(), "Caption"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(Prop(os->front(), "Version"), "6.1.76");
  // BuildNumber is the last component of the kernel version, 76 from 6.1.76.
  EXPECT_EQ(Prop(os->front(), "BuildNumber"), "76");
  EXPECT_EQ(Prop(os->front(), "CSName"), "WS-AYSE");
  EXPECT_EQ(Prop(os->front(), "OSArchitecture"), "64-bit");
}

TEST(Wmi, MachineWithoutDmiOrAddresses) {
  FixtureMachine m("server");
  // With the DMI directory and ifaddrs gone, queries give empty result sets and not failures; only
  // unknown classes or properties make RunWql fail.
  std::filesystem::remove_all(m.Machine() / "sys/class/dmi");
  std::filesystem::remove(m.Machine() / "ifaddrs");
  auto bios = RunWql("SELECT Manufacturer FROM Win32_BIOS", *vq::SysInfo());
  ASSERT_TRUE(bios);  // the query runs and finds nothing
  EXPECT_TRUE(bios->empty());
  auto cfg = RunWql("SELECT * FROM Win32_NetworkAdapterConfiguration", *vq::SysInfo());
  ASSERT_TRUE(cfg);
  EXPECT_TRUE(cfg->empty());
  auto nic = RunWql("SELECT Manufacturer, Name FROM Win32_NetworkAdapter", *vq::SysInfo());
  ASSERT_TRUE(nic);
  // The server fixture has a single network adapter.
  ASSERT_EQ(nic->size(), 1u);
  EXPECT_EQ(Prop(nic->front(), "Manufacturer"), "VMware");  // built-in list, no pci.ids here
  EXPECT_EQ(Prop(nic->front(), "Name"), "vmxnet3");        // the driver stands in for the product
}

TEST(Wmi, QueryToRecordJoinsArraysAndKeepsNulls) {
  FixtureMachine m("laptop");
  TRtcRecord rec;
  // This field is set before the call so the test can show that WMIQueryToRecord removes fields
  // its result does not contain.
  rec.setString("stale", "x");
  // Starting count at -1 shows that the 1 checked below comes from the call.
  int count = -1;
  ASSERT_TRUE(WMIQueryToRecord(rec, count, "SELECT Index, IPAddress, IPSubnet, DNSServerSearchOrder, "
                                           "DefaultIPGateway FROM Win32_NetworkAdapterConfiguration"));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(rec.isNull("stale"));
  ASSERT_EQ(rec.FieldCount(), 5u);
  EXPECT_EQ(rec.FieldName(0), "Index");
  EXPECT_EQ(rec.asArray("Index").asText(0), "2");
  // Array values are joined with '|' into one text cell per row, unlike the brace list that RunWql
  // renders.
  EXPECT_EQ(rec.asArray("IPAddress").asText(0), "192.168.1.23|2001:db8::23|fe80::3e52:82ff:feaa:bb01");
  EXPECT_EQ(rec.asArray("IPSubnet").asText(0), "255.255.255.0|64|64");
  EXPECT_EQ(rec.asArray("DefaultIPGateway").asText(0), "192.168.1.1|fe80::1");

  ASSERT_TRUE(WMIQueryToRecord(rec, count, "SELECT Name, ProcessorId FROM Win32_Processor"));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rec.asArray("ProcessorId").Count(), 1u);
  // A null value still takes a slot in its column's array, which keeps the row index the same
  // across all columns.
  EXPECT_TRUE(rec.asArray("ProcessorId").isNull(0));

  m.Write("ifaddrs", "");
  ASSERT_TRUE(WMIQueryToRecord(rec, count, "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE (Index=2)"));
  // An empty ifaddrs yields no configuration rows, so count is 0 and the record is left with no
  // fields at all.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rec.FieldCount(), 0u);

  // An unknown class makes the call return false and sets count to 0.
  EXPECT_FALSE(WMIQueryToRecord(rec, count, "SELECT * FROM Win32_Unknown"));
  EXPECT_EQ(count, 0);
}
