/*
 * Tests the network adapter model, in which TqxNetworkAdapters holds TqxNetworkAdapter objects and
 * each adapter owns TqxNetworkIPList lists of addresses and DNS servers. Adapters come either from
 * the fixture machine's queries, through StartDeviceRefresh into GlobalNetworkAdapters, or from
 * "nal" records merged by FromRtcRecord. A merge updates an adapter matched by connection name or
 * MAC and creates the rest. NetworkTest supplies the hand-driven clock that decides whether a
 * refresh reuses the cached form or rebuilds; the name clean-up helpers are checked from tables at
 * the end.
 */
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "vqDevice.h"

using vqtest::FixtureMachine;

namespace {

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { vq::SetDeviceClock([this] { return FNow; }); }
  void TearDown() override {
    // The unit is finalized while the clock still exists.
    vq::DeviceUnitFinalize();
    vq::SetDeviceClock(nullptr);
  }
  int64_t FNow = 100000;
};

// An adapter with the given addresses and gateway, owned by the list.
TqxNetworkAdapter* AddAdapter(TqxNetworkAdapters& list, const std::string& name, const std::string& ips,
                              const std::string& gateway) {
  // Builds one "nal" entry holding the connection name, a MAC made of the name plus "-mac", the
  // gateway, and an ip.l list of records each holding one address under "a".
  TRtcRecord rec;
  rec.setString("cn", name);
  rec.setString("im", name + "-mac");
  rec.setString("g", gateway);
  TRtcArray& l = rec.newRecord("ip").newArray("l");
  size_t i = 0;
  // Doubled spaces produce empty parts, which are skipped so the indexes stay dense.
  for (const auto& ip : vq::SplitText(ips, ' '))
    if (!ip.empty()) l.newRecord(i++).setString("a", ip);
  TRtcRecord all;
  all.newArray("nal").setRecord(0, rec);
  list.FromRtcRecord(all);
  // The adapter is looked up after the merge because FromRtcRecord may update an existing adapter
  // instead of adding a new one.
  return list.FindFromConectionName(name);
}

}  // namespace

TEST_F(NetworkTest, LaptopAdaptersFromTheQueries) {
  FixtureMachine m("laptop");
  StartDeviceRefresh();
  TqxNetworkAdapters& list = *GlobalNetworkAdapters;
  ASSERT_EQ(list.Count(), 2);
  TqxNetworkAdapter* eth = list.Items(0);
  EXPECT_EQ(eth->Idx(), 2);
  EXPECT_EQ(eth->Manufacturer(), "Intel Corporation");
  EXPECT_EQ(eth->ProductName(), "Ethernet Connection (7) I219-LM");
  EXPECT_EQ(eth->ConnectionName(), "eth0");
  EXPECT_EQ(eth->IPMAC(), "3C:52:82:AA:BB:01");
  EXPECT_EQ(eth->Status(), nicConnected);
  EXPECT_EQ(eth->StatusAsText(), "Bağlandı");
  // Gateways of both IP versions are joined with ", ".
  EXPECT_EQ(eth->Gateway(), "192.168.1.1, fe80::1");
  ASSERT_EQ(eth->IP()->Count(), 3);
  EXPECT_EQ(eth->IP()->Items(0)->Address(), "192.168.1.23");
  EXPECT_EQ(eth->IP()->Items(0)->SubNet(), "255.255.255.0");
  EXPECT_EQ(eth->IP()->Items(0)->Version(), netIPv4);
  // IPv6 subnets are kept as prefix lengths.
  EXPECT_EQ(eth->IP()->Items(1)->SubNet(), "64");
  EXPECT_EQ(eth->IP()->Items(1)->Version(), netIPv6);
  // DNS servers are filtered by IP version.
  EXPECT_EQ(eth->DNS()->DelimitedText(',', netIPv4), "192.168.1.1");
  EXPECT_EQ(eth->DNS()->DelimitedText(',', netIPv6), "2001:db8::53");

  TqxNetworkAdapter* wlan = list.Items(1);  // no configuration row
  EXPECT_EQ(wlan->IPMAC(), "3C:52:82:AA:BB:02");
  EXPECT_EQ(wlan->Status(), nicDisconnected);
  EXPECT_EQ(wlan->IP()->Count(), 0);
  EXPECT_EQ(wlan->DNS()->Count(), 0);
  EXPECT_EQ(wlan->Gateway(), "");

  EXPECT_EQ(list.IPv4(), "192.168.1.23");
  EXPECT_EQ(list.IPv4_Default(), "192.168.1.23");
  EXPECT_EQ(list.IPv6(), "2001:db8::23, fe80::3e52:82ff:feaa:bb01");
  EXPECT_TRUE(list.FindIp(" 192.168 "));
  EXPECT_FALSE(list.FindIp("10.0"));
}

TEST_F(NetworkTest, CacheAndRemovalEvents) {
  FixtureMachine m("laptop");
  StartDeviceRefresh();
  TqxNetworkAdapters& list = *GlobalNetworkAdapters;
  std::vector<std::string> removed;
  int added = 0;
  list.SetOnRemove([&](TqxNetworkAdapters*, TqxNetworkAdapter* a) { removed.push_back(a->ConnectionName()); });
  list.SetOnAdd([&](TqxNetworkAdapters*, TqxNetworkAdapter*) { ++added; });
  m.Write("ifaddrs", "eth0 192.168.1.99/24\n");
  FNow += 59000;
  list.Refresh(false);  // within 60 s: the cached form
  EXPECT_EQ(list.Items(0)->IPv4(), "192.168.1.23");
  EXPECT_TRUE(removed.empty());
  // This puts the clock 61 s after the start, past the 60-second window.
  FNow += 2000;
  list.Refresh(false);  // stale: rebuilt, the old adapters go with events, none are announced
  // Adapters are removed last one first, so wlan0 goes before eth0.
  EXPECT_EQ(removed, (std::vector<std::string>{"wlan0", "eth0"}));
  EXPECT_EQ(added, 0);
  // The rebuilt eth0 carries the address written to ifaddrs.
  EXPECT_EQ(list.Items(0)->IPv4(), "192.168.1.99");
  list.SetOnRemove(nullptr);  // the handlers' locals go before the list does
  list.SetOnAdd(nullptr);
}

TEST_F(NetworkTest, NoQueriesNoAdapters) {
  FixtureMachine m("server");
  // Without the net class directory the queries find nothing.
  std::filesystem::remove_all(m.Machine() / "sys/class/net");
  StartDeviceRefresh();
  EXPECT_EQ(GlobalNetworkAdapters->Count(), 0);
  EXPECT_EQ(GlobalNetworkAdapters->IPv4_Default(), "");
}

TEST(NetworkIPList, AddSplitsPairsAndSkipsDuplicates) {
  TqxNetworkIPList list;
  list.Add(" 10.0.0.1 | 10.0.0.2|10.0.0.1 | fe80::1 ", "255.0.0.0 |255.255.0.0");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0)->SubNet(), "255.0.0.0");
  EXPECT_EQ(list.Items(1)->SubNet(), "255.255.0.0");
  EXPECT_EQ(list.Items(2)->Address(), "fe80::1");
  EXPECT_EQ(list.Items(2)->SubNet(), "");
  EXPECT_EQ(list.Items(3), nullptr);
  // Out-of-range indexes, negative ones included, give null.
  EXPECT_EQ(list.Items(-1), nullptr);
  EXPECT_EQ(list.DelimitedText(';', netIPv4), "10.0.0.1, 10.0.0.2");
  EXPECT_EQ(list.Find("10.0.0.2"), list.Items(1));
  // Find needs the whole address, not part of it.
  EXPECT_EQ(list.Find("10.0.0"), nullptr);

  TqxNetworkIP replacement(nullptr, "192.0.2.5", "255.255.255.0");
  list.SetItems(0, &replacement);
  EXPECT_EQ(list.Items(0)->Address(), "192.0.2.5");
  // SetItems copies the values into the list's own item rather than storing the pointer.
  EXPECT_NE(list.Items(0), &replacement);

  // Record round trip; a freed item leaves the list.
  TqxNetworkIPList copy;
  // AsCode and SetAsCode give a full round trip of the list.
  copy.SetAsCode(list.AsCode());
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Items(2)->Address(), "fe80::1");
  TvqBaseObject::Free(copy.Items(1));
  // Freeing an owned item removes it from its list.
  EXPECT_EQ(copy.Count(), 2);
}

TEST(NetworkAdapters, IPv4TextsAndDefault) {
  TqxNetworkAdapters list;
  AddAdapter(list, "a", "10.0.0.1 10.0.0.2 fe80::1", "");
  AddAdapter(list, "b", "0.0.0.0 10.1.0.1", "10.1.0.254");
  EXPECT_EQ(list.IPv4(), "10.0.0.1, 10.0.0.2,0.0.0.0, 10.1.0.1");
  EXPECT_EQ(list.IPv6(), "fe80::1");
  EXPECT_EQ(list.IPv4_Default(), "10.1.0.1");  // the adapter with a gateway, 0.0.0.0 skipped
  // Merging a record with an empty gateway into b clears b's gateway.
  list.FindFromConectionName("b")->FromRtcRecord([] {
    TRtcRecord r;
    r.setString("g", "");
    return r;
  }());
  EXPECT_EQ(list.IPv4_Default(), "10.0.0.1");  // no gateway anywhere: the first address
  TRtcRecord summary;
  list.IPListToRecord(summary);
  EXPECT_EQ(summary.asArray("l").Count(), 5u);
  EXPECT_EQ(summary.asArray("l").asRecord(4).asString("a"), "10.1.0.1");
}

TEST(NetworkAdapters, RecordMergeKeepsAndAdds) {
  TqxNetworkAdapters list;
  int added = 0, changed = 0;
  list.SetOnAdd([&](TqxNetworkAdapters*, TqxNetworkAdapter*) { ++added; });
  list.SetOnChange([&](TqxNetworkAdapters*, TqxNetworkAdapter*) { ++changed; });
  AddAdapter(list, "eth0", "10.0.0.1", "");
  AddAdapter(list, "eth1", "10.0.0.2", "");
  // Each adapter created by a merge raises OnAdd.
  EXPECT_EQ(added, 2);
  // A record naming eth1 by MAC only and an unknown wlan0: eth1 is updated, wlan0 created,
  // eth0 stays.
  TRtcRecord rec;
  TRtcArray& nal = rec.newArray("nal");
  // The MAC is matched without regard to case, so ETH1-MAC finds the adapter made with eth1-mac.
  nal.newRecord(0).setString("im", "ETH1-MAC").setInteger("st", 6);
  nal.newRecord(1).setString("cn", "wlan0").setInteger("st", 99);
  changed = 0;
  list.FromRtcRecord(rec);
  EXPECT_EQ(list.Count(), 3);
  // Only wlan0 is new, which brings the count of additions to three.
  EXPECT_EQ(added, 3);
  EXPECT_GE(changed, 1);
  EXPECT_EQ(list.FindFromConectionName("eth1")->Status(), nicDisconnected);
  // Connection names are trimmed and matched without regard to case, and the unknown status 99
  // reads as "?".
  EXPECT_EQ(list.FindFromConectionName(" WLAN0 ")->StatusAsText(), "?");
  // An adapter absent from the record is kept unchanged.
  EXPECT_EQ(list.FindFromConectionName("eth0")->IPv4(), "10.0.0.1");

  TqxNetworkAdapters copy;
  copy.SetAsCode(list.AsCode());
  ASSERT_EQ(copy.Count(), 3);
  // The copy keeps the adapter order and each adapter's addresses.
  EXPECT_EQ(copy.Items(1)->IP()->Items(0)->Address(), "10.0.0.2");
}

TEST(NetworkNames, VendorAndProductCleanUp) {
  struct Case {
    const char* In;
    const char* Out;
  } vendors[] = {
      {"System manufacturer", ""},
      {"ASUSTeK Computer Inc.", "ASUS"},
      {"asustek computer inc.", "ASUS"},
      {"Gigabyte Technology Co., Ltd.", "Gigabyte"},
      {"Hewlett-Packard Company Ltd", "HP Company Ltd"},
      {"Hewlett Packard Enterprise", "HP Enterprise"},
      {" Intel Corporation ", "Intel Corporation"},
  };
  // Known long maker names are shortened, a placeholder maker becomes empty, and spaces around a
  // name are trimmed.
  for (const auto& c : vendors) EXPECT_EQ(NormalizeVendorName(c.In), c.Out) << c.In;
  struct Product {
    const char* Name;
    const char* Maker;
    const char* Out;
  } products[] = {
      {"ThinkPad Model T14", "LENOVO", "ThinkPad  T14"},
      {"System Product Name", "ASUS", ""},
      {"AWRDACPI", "", ""},
      {"HP ProBook 450", "HP", "ProBook 450"},
      {"Intel Ethernet I219", "Intel Corporation", "Intel Ethernet I219"},
  };
  // The word Model and a leading maker name are removed, which leaves an inner double space in the
  // ThinkPad case; placeholder product names become empty.
  for (const auto& c : products) EXPECT_EQ(CleanProductName(c.Name, c.Maker), c.Out) << c.Name;
}

TEST(NetworkAdapters, RecordsOfTheWrongKindAreSkipped) {
  TqxNetworkAdapters list;
  AddAdapter(list, "eth0", "10.0.0.1", "");
  TRtcRecord rec;
  TRtcArray& nal = rec.newArray("nal");
  // An entry that is not a record is skipped.
  nal.setText(0, "not a record");
  // An "i" value given as text instead of a number is skipped, while the gateway still loads.
  nal.newRecord(1).setString("cn", "eth0").setText("i", "abc").setString("g", "10.0.0.254");
  // Text where a list is expected is skipped, so the earlier addresses stay.
  nal.asRecord(1).newRecord("ip").setText("l", "not a list");
  list.FromRtcRecord(rec);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->Gateway(), "10.0.0.254");  // the readable keys still load
  EXPECT_EQ(list.Items(0)->IPv4(), "10.0.0.1");
  // The update bracket closed: a later change notifies again.
  int changes = 0;
  list.Items(0)->SetOnChange([&](TvqBaseObject*) { ++changes; });
  TRtcRecord one;
  one.newArray("nal").newRecord(0).setString("cn", "eth0").setString("g", "10.0.0.1");
  list.FromRtcRecord(one);
  EXPECT_EQ(changes, 1);
}
