/*
 * Exercises the gate info record classes (session, details, logon, IP lists and network adapters)
 * through their TRtcRecord and AsCode serialisation. The tests check the defaults taken for absent
 * fields and the exact field order that is written. They check that setters normalise text and
 * count a change only when the value really differs. They check that lists merge incoming records
 * into the items they already hold instead of rebuilding them. Device data comes from hooks
 * installed with vq::SetGateDeviceSources, and each test resets them to an empty set straight
 * after use so no later test sees a leftover source.
 */
#include "model/vqGateClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the field names in record order, so a test can compare the exact layout toRtcRecord
// produced and not just the values.
std::vector<std::string> FieldNames(const TRtcRecord& rec) {
  std::vector<std::string> names;
  for (size_t i = 0; i < rec.FieldCount(); ++i) names.push_back(rec.FieldName(i));
  return names;
}

TEST(TGateInfoSession, RecordDefaultsAndOrder) {
  struct Case {
    const char* name;
    TRtcRecord rec;
    bool console;
    TGateConnectionType type;
    uint32_t uid;
  };
  // Sets every field the loop checks. The "empty record" case then shows that absent fields fall
  // back to defaults (console true, unknown type, uid 0) instead of keeping earlier values.
  TRtcRecord full;
  full.setInteger("ct", connTypeServer).setBoolean("c", false).setCardinal("u", 77);
  const Case cases[] = {
      {"empty record", TRtcRecord(), true, connTypeUnknown, 0},
      {"all present", full, false, connTypeServer, 77},
  };
  for (const Case& c : cases) {
    TvqOwned<TGateInfoSession> s(new TGateInfoSession());
    // The session is first given non-default values, so each expectation proves fromRtcRecord
    // overwrote them. For example, Console() ends true after an empty record even though
    // SetConsole(false) ran first.
    s->SetConsole(false);
    s->SetUID(5);
    s->SetConnType(connTypeClient);
    s->fromRtcRecord(c.rec);
    EXPECT_EQ(s->Console(), c.console) << c.name;
    EXPECT_EQ(s->ConnType(), c.type) << c.name;
    EXPECT_EQ(s->UID(), c.uid) << c.name;
  }

  TGateInfoSession s;
  s.RecInfo().SetdtCreate(45000);
  TRtcRecord bareId;
  // An integer "r" sets only the record info Id to 17. The dtCreate of 45000 set earlier survives,
  // so a bare id leaves the other record info fields alone.
  bareId.setInteger("r", 17);
  s.fromRtcRecord(bareId);
  EXPECT_EQ(s.RecInfo().Id(), 17u);
  EXPECT_EQ(s.RecInfo().dtCreate(), 45000);

  TRtcRecord out;
  // The "stale" field is absent from the expected name list, so toRtcRecord clears the target
  // record before writing.
  out.setText("stale", "x");
  s.SetManager_EMail("a@b.c");
  s.toRtcRecord(out);
  EXPECT_EQ(FieldNames(out), (std::vector<std::string>{"r", "ct", "c", "uc", "ud", "un", "u", "me", "mp"}));
  // "r" is read back above as an integer id, but it is written as a nested record.
  EXPECT_EQ(out.ValueType("r"), rtc_Record);
  TGateInfoSession back;
  back.SetAsCode(s.AsCode());
  EXPECT_EQ(back.AsCode(), s.AsCode());
}

TEST(TGateInfoSession, SettersNormaliseAndMarkOnce) {
  TGateInfoSession s;
  // The name is trimmed and upper-cased, and "ş" and "ç" are folded to S and C. Setting the
  // already-normalised value again adds no change, so the count stays at 1 until the caption is
  // set.
  s.SetUserName("  ayşe.k-ç ");
  EXPECT_EQ(s.UserName(), "AYSE.K-C");
  EXPECT_EQ(s.CountChanges(), 1);
  s.SetUserName("AYSE.K-C");
  // The caption is trimmed but keeps case and letters. Both caption calls yield "Ayşe K", so
  // together they add just one change, bringing the total to 2.
  s.SetUserCaption("  Ayşe K  ");
  s.SetUserCaption("Ayşe K");
  EXPECT_EQ(s.UserCaption(), "Ayşe K");
  EXPECT_EQ(s.CountChanges(), 2);
  // With no domain the bare name comes back; once the domain is "EV" it is prefixed with a
  // backslash separator.
  EXPECT_EQ(s.UserNameWithDomainName(), "AYSE.K-C");
  s.SetUserDomain("EV");
  EXPECT_EQ(s.UserNameWithDomainName(), "EV\\AYSE.K-C");

  // The user hook feeds AssignFromDevice through the same setters, so " Ali Veli " is trimmed and
  // "ali" becomes "ALI". Updating() being false afterwards shows the update bracket was closed.
  vq::SetGateDeviceSources({.User = [] { return vq::TGateDeviceUser{" Ali Veli ", "OFIS", "ali"}; }});
  s.AssignFromDevice();
  vq::SetGateDeviceSources({});
  EXPECT_EQ(s.UserCaption(), "Ali Veli");
  EXPECT_EQ(s.UserDomain(), "OFIS");
  EXPECT_EQ(s.UserName(), "ALI");
  EXPECT_FALSE(s.Updating());
}

TEST(TGateInfoLogonAndDetails, LoadWithoutMarkingAndRoundTrip) {
  TGateInfoDetails d;
  d.SetCaption("Muhasebe");
  d.SetEMail("m@x.tr");
  EXPECT_EQ(d.CountChanges(), 2);
  TGateInfoDetails d2;
  d2.SetAsCode(d.AsCode());
  EXPECT_EQ(d2.AsCode(), d.AsCode());
  EXPECT_FALSE(d2.isChanged()) << "loading copies the fields straight";
  TRtcRecord bad;
  bad.setRecord("c", TRtcRecord());  // not a text
  d2.fromRtcRecord(bad);             // swallowed
  // The wrongly typed "c" leaves Caption at its earlier value rather than clearing it.
  EXPECT_EQ(d2.Caption(), "Muhasebe");

  TGateInfoLogon l;
  l.CountLogin = 4;
  l.LoginTime = 45000.25;
  l.IPv4 = "10.0.0.1";
  // A non-default status is set so the round trip below can show it is not carried in the code.
  l.ApprovalStatus = gca_Blocked;
  TGateInfoLogon l2;
  l2.SetAsCode(l.AsCode());
  EXPECT_EQ(l2.AsCode(), l.AsCode());
  EXPECT_EQ(l2.ApprovalStatus, gca_WaitingForApprove) << "never stored";
  TRtcRecord rec;
  l.toRtcRecord(rec);
  // Only the four login and address fields are written, in this order; ApprovalStatus has no
  // field.
  EXPECT_EQ(FieldNames(rec), (std::vector<std::string>{"lc", "li", "lo", "i"}));
}

// Builds one list entry with "a" as the address and "s" as the subnet.
TRtcRecord IpRec(const std::string& a, const std::string& s) {
  TRtcRecord r;
  r.setString("a", a).setString("s", s);
  return r;
}

TEST(TGateInfoNetworkIpList, SynchronisesFromRecords) {
  TvqOwned<TGateInfoNetworkIpList> list(new TGateInfoNetworkIpList());
  // Addresses are split on "|" and trimmed. Three addresses against two subnets leaves the third
  // with an empty subnet, "fe80::1" is classed as version 6, and an index past the end gives
  // nullptr.
  list->Add("10.0.0.1 | 10.0.0.2|fe80::1", "255.0.0.0|255.255.0.0");
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Item(1)->SubNet(), "255.255.0.0");
  EXPECT_EQ(list->Item(2)->SubNet(), "") << "subnets are padded";
  EXPECT_EQ(list->Item(2)->Version(), NetworkIPver6);
  EXPECT_EQ(list->Item(3), nullptr);
  list->Add("10.0.0.2", "");
  EXPECT_EQ(list->Count(), 3) << "known addresses are not added again";
  // Only version-4 entries are joined, using the delimiter plus a space, so the IPv6 address drops
  // out.
  EXPECT_EQ(list->DelimitedText(',', NetworkIPver4), "10.0.0.1, 10.0.0.2");

  // An empty list writes no "l"; loading that changes nothing.
  TGateInfoNetworkIpList empty;
  TRtcRecord none;
  empty.toRtcRecord(none);
  EXPECT_TRUE(none.isNull("l"));
  // A record without "l" returns false and leaves all 3 items in place.
  EXPECT_FALSE(list->fromRtcRecord(none));
  EXPECT_EQ(list->Count(), 3);

  TGateInfoNetworkIp* kept = list->Item(1);
  TRtcRecord two;
  // Auto-create lets asArray("l") create the array on first use.
  two.setAutoCreate(true);
  two.asArray("l").newRecord() = IpRec("10.0.0.9", "255.0.0.0");
  two.asArray("l").newRecord() = IpRec("10.0.0.2", "255.255.0.0");
  EXPECT_TRUE(list->fromRtcRecord(two));
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Item(0), kept);
  EXPECT_EQ(list->Item(1)->Address(), "10.0.0.9");
  EXPECT_FALSE(list->Updating());

  TGateInfoNetworkIp source(nullptr, "192.168.0.3", "255.255.255.0");
  // SetItem copies the source's values into the item at index 0; index 7 is past the end.
  list->SetItem(0, &source);
  list->SetItem(7, &source);
  EXPECT_EQ(list->Item(0)->Address(), "192.168.0.3");
  // Find returns the very object held as kept, so SetItem overwrote its values instead of swapping
  // pointers.
  EXPECT_EQ(list->Find("192.168.0.3"), kept);
}

// Writes the IP list through the adapter's own toRtcRecord with empty subnets, then sets the
// connection name "cn", MAC "im" and gateway "g" on top.
TRtcRecord AdapterRec(const std::string& cn, const std::string& mac, const std::string& ips,
                      const std::string& gateway) {
  TGateInfoNetworkAdapter a;
  a.IP()->Add(ips, "");
  TRtcRecord rec;
  rec.setAutoCreate(true);
  a.toRtcRecord(rec);
  rec.setWideString("cn", cn).setString("im", mac).setString("g", gateway);
  return rec;
}

// Wraps adapter records in the "nal" array that the adapters list reads.
TRtcRecord AdaptersRec(const std::vector<TRtcRecord>& adapters) {
  TRtcRecord rec;
  rec.setAutoCreate(true);
  for (const TRtcRecord& a : adapters) rec.asArray("nal").newRecord() = a;
  return rec;
}

TEST(TGateInfoNetworkAdapters, LoadMatchAndAddressTexts) {
  TvqOwned<TGateInfoNetworkAdapters> adapters(new TGateInfoNetworkAdapters());
  std::vector<std::string> added;
  adapters->SetOnAdd([&](TGateInfoNetworkAdapters*, TGateInfoNetworkAdapter* a) { added.push_back(a->ConnectionName()); });
  // An empty record has no adapters to load and returns false.
  EXPECT_FALSE(adapters->fromRtcRecord(TRtcRecord()));
  adapters->fromRtcRecord(AdaptersRec({AdapterRec("eth0", "AA:BB", "10.0.0.2|fe80::2", ""),
                                       AdapterRec("wlan0", "CC:DD", "0.0.0.0|192.168.1.5", "192.168.1.1")}));
  ASSERT_EQ(adapters->Count(), 2);
  EXPECT_EQ(adapters->IPv4(), "10.0.0.2,0.0.0.0, 192.168.1.5");
  EXPECT_EQ(adapters->IPv6(), "fe80::2");
  EXPECT_EQ(adapters->IPv4_Default(), "192.168.1.5") << "the adapter with a gateway wins";
  // FindIp trims its argument and matches any part of an address; an empty argument matches
  // nothing.
  EXPECT_TRUE(adapters->FindIp(" 168.1 "));
  EXPECT_FALSE(adapters->FindIp("172.16"));
  EXPECT_FALSE(adapters->FindIp(""));
  // The name lookup trims and ignores case, and the MAC lookup ignores case as well.
  EXPECT_EQ(adapters->FindFromConectionName(" ETH0 "), adapters->Item(0));
  EXPECT_EQ(adapters->FindFromMacIp("cc:dd"), adapters->Item(1));
  EXPECT_EQ(adapters->Item(2), nullptr);

  // A renamed adapter is still found by its MAC; one not mentioned is kept.
  TGateInfoNetworkAdapter* wlan = adapters->Item(1);
  // The record is matched by MAC, so wlan0 is renamed rather than replaced; eth0 is not mentioned
  // and stays, keeping the count at 2.
  adapters->fromRtcRecord(AdaptersRec({AdapterRec("wifi", "CC:DD", "192.168.1.6", "")}));
  EXPECT_EQ(adapters->Count(), 2);
  EXPECT_EQ(wlan->ConnectionName(), "wifi");
  EXPECT_EQ(added, (std::vector<std::string>{"", ""})) << "OnAdd runs while the adapter is still empty";
  EXPECT_EQ(adapters->IPv4_Default(), "10.0.0.2") << "no gateway anywhere: the first address";

  TRtcRecord ipList;
  adapters->IPListToRecord(ipList);
  EXPECT_EQ(ipList.asArray("l").Count(), 3u);

  TGateInfoNetworkAdapters copy;
  copy.SetAsCode(adapters->AsCode());
  EXPECT_EQ(copy.AsCode(), adapters->AsCode());

  std::vector<std::string> removed;
  adapters->SetOnRemove([&](TGateInfoNetworkAdapters*, TGateInfoNetworkAdapter* a) { removed.push_back(a->ConnectionName()); });
  // Destroying the list fires OnRemove for each adapter from last to first, so wifi comes before
  // eth0.
  adapters.reset();
  EXPECT_EQ(removed, (std::vector<std::string>{"wifi", "eth0"}));
}

TEST(TGateInfoNetworkAdapters, StatusTextsAndMachineAdapters) {
  struct {
    int status;
    const char* text;
  } cases[] = {{0, "Devredışı"}, {2, "Bağlandı"}, {11, "Güvenlik gerekli"}, {12, "?"}, {-1, "?"}};
  for (const auto& c : cases) {
    TRtcRecord rec;
    rec.setInteger("st", c.status);
    TGateInfoNetworkAdapter a;
    a.fromRtcRecord(rec);
    EXPECT_EQ(a.StatusAsText(), c.text) << c.status;
  }

  TGateInfoNetworkAdapters adapters;
  // The record info is preset while the source adds an extra nested record. Id and IdUpdate
  // staying 31 and 4 shows AssignFromNetworkAdapters keeps the list's own record info.
  adapters.RecInfo().SetId(31);
  adapters.RecInfo().SetIdUpdate(4);
  vq::SetGateDeviceSources({.NetworkAdapters = [](TRtcRecord& rec) {
    rec = AdaptersRec({AdapterRec("eth0", "AA:BB", "10.1.1.1", "10.1.1.254")});
    rec.setAutoCreate(true);
    rec.asRecord("stray").setCardinal("i", 99);
  }});
  adapters.AssignFromNetworkAdapters();
  vq::SetGateDeviceSources({});
  EXPECT_EQ(adapters.Count(), 1);
  EXPECT_EQ(adapters.IPv4_Default(), "10.1.1.1");
  EXPECT_EQ(adapters.RecInfo().Id(), 31u);
  EXPECT_EQ(adapters.RecInfo().IdUpdate(), 4u);
}

TEST(TGateInfoNetworkIp, ChangesRunUpToTheAdapters) {
  TGateInfoNetworkAdapters adapters;
  adapters.fromRtcRecord(AdaptersRec({AdapterRec("eth0", "AA:BB", "10.0.0.2", "")}));
  // The flag is cleared after loading so the check below can only be true because of the IP edit.
  adapters.SetIsChanged(false);
  int ipEvents = 0;
  TGateInfoNetworkIp* ip = adapters.Item(0)->IP()->Item(0);
  ip->SetOnChange([&](TvqBaseClass*) { ++ipEvents; });
  // The address is trimmed, so the second call sets the same value and raises no event, leaving
  // ipEvents at 1.
  ip->SetAddress(" 10.0.0.3 ");
  ip->SetAddress("10.0.0.3");
  EXPECT_EQ(ip->Address(), "10.0.0.3");
  EXPECT_EQ(ipEvents, 1);
  // The change propagates from the IP through its list and adapter up to the adapters list.
  EXPECT_TRUE(adapters.isChanged());

  adapters.SetIsChanged(false);
  // Freeing the IP takes it out of its owning list, and that removal marks the adapters list as
  // changed.
  TvqAbsClass::Free(ip);
  EXPECT_EQ(adapters.Item(0)->IP()->Count(), 0);
  EXPECT_TRUE(adapters.isChanged()) << "leaving the list is a change too";
}

}  // namespace
