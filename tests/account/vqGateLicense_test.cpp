/*
 * Exercises TvqLicense: loading from records and code, how merges treat present, empty and absent
 * arrays, the add and lookup rules of each list, change tracking reported to a TvqLicenseHandler,
 * both record forms of the lists, handlers that consult lists during events, and lookups from
 * another thread while merges run. EventLog writes each server event as "CODE:action". By the
 * tests' own messages, action 3 is the save that precedes every event, 0 an addition, 1 a change
 * and 2 a removal.
 */
#include "account/vqGateLicense.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AccountTestSupport.h"

namespace {

// The handler is attached at construction, so events raised before that, such as the initial load,
// are never logged.
struct EventLog {
  TvqLicenseHandler H;
  std::vector<std::string> Log;
  explicit EventLog(TvqLicense* l) : H(l) {
    H.OnServer = [this](TvqLicense*, TvqLicenseServer* s, TvqLicenseEventAction a) {
      Log.push_back(s->ServerCode + ":" + std::to_string(a));
    };
  }
};

// The sample's "srv1" is read back as "SRV1". A copy loaded from ToCode gives identical code, and
// a failed FromCode, on "" or on text that is no record, leaves the copy's single server in place.
TEST(License, LoadAndWriteRoundTrip) {
  TvqLicense lic;
  ASSERT_TRUE(lic.fromRtcRecord(acctest::SampleLicense()));
  ASSERT_EQ(lic.Servers().Count(), 1u);
  auto* s = lic.Servers()[0];
  EXPECT_EQ(s->ServerCode, "SRV1") << "codes are normalised";
  EXPECT_EQ(s->Port, 5001);
  EXPECT_EQ(s->Customer(), lic.Customers()[0]);
  ASSERT_EQ(s->Users.size(), 1u) << "the server user links user and server";
  EXPECT_EQ(lic.Users()[0]->Info().UserType(), lcutAdmin) << "customer user type reaches the user";
  TvqLicense copy;
  ASSERT_TRUE(copy.FromCode(lic.ToCode()));
  EXPECT_EQ(copy.ToCode(), lic.ToCode());
  EXPECT_FALSE(copy.FromCode(""));
  EXPECT_FALSE(copy.FromCode("not a record"));
  EXPECT_EQ(copy.Servers().Count(), 1u);
}

// A merge acts per array: a record without "s" leaves the servers as they are, while an empty "s"
// array removes every server and takes it out of each user's Servers.
TEST(License, MergeRemovesMissingAndKeepsAbsentArrays) {
  TvqLicense lic;
  lic.fromRtcRecord(acctest::SampleLicense());
  EventLog ev(&lic);
  TRtcRecord noServers = acctest::SampleLicense();
  noServers.Remove("s");
  lic.fromRtcRecord(noServers);
  EXPECT_EQ(lic.Servers().Count(), 1u) << "an absent array leaves the list alone";
  TRtcRecord emptyServers;
  emptyServers.newArray("s");
  ASSERT_EQ(lic.Users()[0]->Servers.size(), 1u);
  lic.fromRtcRecord(emptyServers);
  EXPECT_EQ(lic.Servers().Count(), 0u);
  EXPECT_TRUE(lic.Users()[0]->Servers.empty()) << "a removed server leaves no reference in its users";
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"SRV1:3", "SRV1:2"})) << "SaveToDB then Remove";
}

TEST(License, MergeRules) {
  TvqLicense lic;
  lic.fromRtcRecord(acctest::SampleLicense());
  TRtcRecord u;
  u.setString("e", "  ALI@Example.com ").setString("n", "Veli");
  lic.Users().Add(u);
  EXPECT_EQ(lic.Users().Count(), 1u) << "e-mail differing in case and blanks is the same user";
  EXPECT_EQ(lic.Users()[0]->Info().Name(), "Veli");
  TRtcRecord s;
  s.setWideString("c", "SRV1").setInteger("ipp", 0).setWideString("ipc", "");
  lic.Servers()[0]->Connected_Port = 9;
  lic.Servers()[0]->Connected_IP = "1.2.3.4";
  lic.Servers().Add(s);
  EXPECT_EQ(lic.Servers()[0]->Connected_Port, 9);
  EXPECT_EQ(lic.Servers()[0]->Connected_IP, "1.2.3.4");
  TRtcRecord bad;
  bad.setWideString("c", "  ");
  EXPECT_EQ(lic.Servers().Add(bad), nullptr);
  TRtcRecord cu;
  cu.setCardinal("c", 0).setCardinal("u", 1);
  EXPECT_EQ(lic.CustomerUsers().Add(cu), nullptr);
}

// The record built for user 1 holds only what that user can reach: "OTHER" (id 31) has no server
// user for user 1, so just SRV1 is listed.
TEST(License, ProcessSignInOfUser) {
  TvqLicense lic;
  lic.fromRtcRecord(acctest::SampleLicense());
  TRtcRecord other;
  other.newRecord("lr").setCardinal("i", 31);
  other.setWideString("c", "OTHER");
  lic.Servers().Add(other);
  TRtcRecord rec;
  lic.ProcessSignIn(lic.Users()[0], rec);
  EXPECT_EQ(rec.asArray("u").Count(), 1u);
  EXPECT_EQ(rec.asArray("c").Count(), 1u);
  EXPECT_EQ(rec.asArray("cu").Count(), 1u);
  ASSERT_EQ(rec.asArray("s").Count(), 1u) << "a server without a server user of this user is left out";
  EXPECT_EQ(rec.asArray("s").asRecord(0).asWideString("c"), "SRV1");
  EXPECT_EQ(rec.asArray("su").Count(), 1u);
}

}  // namespace

namespace {

// Writing the same port, or using the plain caption setter, raises no event; between UpdateBegin
// and UpdateEnd two changes produce a single save and change pair.
TEST(License, RecordsAreChangeTracked) {
  TvqLicense lic;
  lic.fromRtcRecord(acctest::SampleLicense());
  EventLog ev(&lic);
  auto* s = lic.Servers()[0];
  s->SetPort(s->Port);  // same value: nothing
  s->SetCaption("new caption");  // plain setter: nothing
  EXPECT_TRUE(ev.Log.empty());
  s->UpdateBegin();
  s->SetPort(6001);
  s->SetKey("other");
  s->UpdateEnd();
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"SRV1:3", "SRV1:1"})) << "one save and one change per bracket";

  // A handler that changes the object while it is told is heard once, after every handler ran.
  ev.Log.clear();
  int calls = 0;
  // The first call changes the version inside the handler; the log shows that nested change as a
  // second save and change pair after the first, and the call counter stops it from repeating
  // forever.
  ev.H.OnServer = [&](TvqLicense*, TvqLicenseServer* x, TvqLicenseEventAction a) {
    ev.Log.push_back(x->ServerCode + ":" + std::to_string(a));
    if (++calls == 1) x->SetVersion("2.0");
  };
  s->SetPort2(7002);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"SRV1:3", "SRV1:1", "SRV1:3", "SRV1:1"}));

  // A server user moved to another server leaves the first one's users.
  auto* su = lic.ServerUsers()[0];
  auto* user = su->User();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(s->Users.size(), 1u);
  // Moving the server user to unknown server 999 unlinks it on both sides; setting the id back
  // links it again.
  su->SetIdServer(999);
  EXPECT_TRUE(s->Users.empty());
  EXPECT_TRUE(user->Servers.empty());
  su->SetIdServer(s->RecId());
  EXPECT_EQ(s->Users.size(), 1u);

  std::vector<bool> online;
  s->OnConnected = [&](TvqBaseLicenseObject*) { online.push_back(true); };
  s->OnDisconnected = [&](TvqBaseLicenseObject*) { online.push_back(false); };
  // Only transitions are reported, so two SetOnline(true) calls yield a single connect.
  s->SetOnline(true);
  s->SetOnline(true);
  s->SetOnline(false);
  EXPECT_EQ(online, (std::vector<bool>{true, false}));
}

}  // namespace

namespace {

// Ids count up from 100 in argument order, so in {"srv1","a","b","c"} "srv1" is 100 and "a" 101;
// every server gets port 7000.
TRtcArray ServerArray(std::initializer_list<const char*> codes) {
  TRtcArray arr;
  uint32_t id = 100;
  for (const char* code : codes) {
    TRtcRecord& s = arr.newRecord();
    s.newRecord("lr").setCardinal("i", id++);
    s.setWideString("c", code).setInteger("p", 7000);
  }
  return arr;
}

// Users, customers and customer users are change-tracked objects, servers and server users
// snapshot-compared ones; both forms of a list read and write {key: [records]} and keep the
// container's events right.
TEST(License, ListsKeepTheirRecordForms) {
  TvqLicense lic;
  lic.fromRtcRecord(acctest::SampleLicense());
  EventLog ev(&lic);
  // Setting the list's code to an array with only "srv2" adds SRV2 (3, 0) and then removes the
  // missing SRV1 (3, 2); afterwards the list's snapshot matches, so CheckChanged is false.
  TvqBaseObject& servers = lic.Servers();
  EXPECT_EQ(TRtcRecord::FromCode(servers.AsCode()).asArray("s").Count(), 1u);
  TRtcRecord next;
  next.setArray("s", ServerArray({"srv2"}));
  servers.SetAsCode(next.toCode());
  ASSERT_EQ(lic.Servers().Count(), 1u);
  TvqLicenseServer* s2 = lic.Servers()[0];
  EXPECT_EQ(s2->ServerCode, "SRV2");
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"SRV2:3", "SRV2:0", "SRV1:3", "SRV1:2"}))
      << "the array's server added, the missing one removed";
  EXPECT_FALSE(servers.CheckChanged()) << "the list's snapshot follows the merge";

  TvqBaseClass& users = lic.Users();
  TRtcRecord u = TRtcRecord::FromCode(users.AsCode());
  ASSERT_EQ(u.asArray("u").Count(), 1u);
  u.asArray("u").asRecord(0).setWideString("n", "Veli");
  users.SetAsCode(u.toCode());
  EXPECT_EQ(lic.Users().Count(), 1u);
  EXPECT_EQ(lic.Users()[0]->Info().Name(), "Veli");

  ev.Log.clear();
  s2->SetVisible(true);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"SRV2:3", "SRV2:1"}));
  ev.Log.clear();
  // Freeing a server directly takes it out of its list and is reported as a save followed by a
  // removal.
  TvqAbsClass::Free(s2);
  EXPECT_EQ(lic.Servers().Count(), 0u);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"SRV2:3", "SRV2:2"})) << "a freed object leaves its list";
}

// A known e-mail returns the listed user and a blank one returns null; the full Add uses record id
// 2, which also becomes the gateway user's record id.
TEST(License, ListOperations) {
  TvqLicense lic;
  lic.fromRtcRecord(acctest::SampleLicense());
  auto& users = lic.Users();
  EXPECT_EQ(users.Add(" Ali@Example.com"), users[0]) << "a known e-mail returns the listed user";
  EXPECT_EQ(users.Add("  "), nullptr);
  TvqLicenseUser* veli = users.Add(2, 45000, 45001, 0, ugMan, "Veli", "Kaya", "Bay", "veli@example.com", "digest",
                                   "555", true);
  ASSERT_NE(veli, nullptr);
  EXPECT_EQ(veli->RecId(), 2u);
  EXPECT_EQ(veli->Info().RecInfo().Id(), 2u) << "the record information reaches the gateway user";
  EXPECT_EQ(users.FindFromEMail("VELI@example.com "), veli);
  EXPECT_EQ(users.FindFromEMail(""), nullptr);

  auto& servers = lic.Servers();
  // The code " srv2 " is trimmed and upper-cased, so Find("SRV2") meets it; the final JSON
  // argument is parsed into IP_Local, whose "l" holds an array.
  TvqLicenseServer* s2 = servers.Add(31, 10, "Yedek", " srv2 ", "K2", 6001, 6002, "1.0", R"({"l":[]})");
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(servers.Find("SRV2"), s2);
  EXPECT_EQ(s2->IP_Local.ValueType("l"), rtc_Array);
  auto& serverUsers = lic.ServerUsers();
  ASSERT_NE(serverUsers.Add(41, 31, 2, true, lcutUser), nullptr);
  EXPECT_EQ(veli->Servers, std::vector<TvqLicenseServer*>{s2}) << "a new server user links its objects";
  // A server user needs both a server id and a user id; zero for either is refused.
  EXPECT_EQ(serverUsers.Add(0, 0, 2, true, lcutUser), nullptr) << "both ids are needed";
  // The sample's own server user sits at index 0, so the one just added for server 31 and user 2
  // is at index 1.
  EXPECT_EQ(serverUsers.FindFromId(31, 2), serverUsers[1]);

  // Removal by e-mail ignores case, drops that user's server users and clears the user's Servers.
  EXPECT_TRUE(serverUsers.Remove("VELI@EXAMPLE.COM"));
  EXPECT_TRUE(veli->Servers.empty());
  EXPECT_FALSE(serverUsers.Remove("nobody@example.com"));
  EXPECT_TRUE(servers.Remove("srv2"));
  EXPECT_EQ(servers.Count(), 1u);
  EXPECT_TRUE(users.RemoveFromRecID(2));
  EXPECT_EQ(users.Count(), 1u);
  EXPECT_NE(lic.CustomerUsers().FindFromId(10, 1), nullptr);
  EXPECT_TRUE(lic.CustomerUsers().RemoveFromRecordId(20));
  EXPECT_TRUE(lic.Customers().Remove(" acme"));
  // After ClearAll the code equals that of a freshly constructed license.
  lic.ClearAll();
  EXPECT_EQ(lic.ToCode(), TvqLicense().ToCode());
}

// Handlers may look anything up, in any list, while they are told of a change.
TEST(License, HandlersLookUpOtherListsDuringEvents) {
  // By the inline labels, 6 hits are expected: two from customer user events during the load, two
  // from server events, and two from the explicit customer change, while the customer's own events
  // during the load add none.
  TvqLicense lic;
  TvqLicenseHandler h(&lic);
  int seen = 0;
  h.OnCustomer = [&](TvqLicense* l, TvqLicenseCustomer* c, TvqLicenseEventAction) {
    if (l->CustomerUsers().FindIf([&](const TvqLicenseCustomerUser& cu) { return cu.IdCustomer == c->RecId(); }))
      ++seen;
    l->Servers().Find("srv1");
  };
  h.OnCustomerUser = [&](TvqLicense* l, TvqLicenseCustomerUser* cu, TvqLicenseEventAction) {
    if (l->Customers().FindFromRecordId(cu->IdCustomer)) ++seen;
  };
  h.OnServer = [&](TvqLicense* l, TvqLicenseServer* s, TvqLicenseEventAction) {
    if (l->Servers().Find(s->ServerCode) == s) ++seen;
  };
  lic.fromRtcRecord(acctest::SampleLicense());
  lic.Customers()[0]->Changed();
  EXPECT_EQ(seen, 2 /*customer user*/ + 2 /*server*/ + 2 /*changed customer*/);
}

// Lookups from another thread meet merges that add and remove servers.
TEST(License, ServerLookupsDuringMerges) {
  // The reader repeats Find and FindFromRecordId while 200 merges alternate between four servers
  // (even i) and one server (odd i); the last merge, i = 199, is odd, so a single SRV1 remains.
  TvqLicense lic;
  lic.fromRtcRecord(acctest::SampleLicense());
  std::atomic<bool> done{false};
  std::atomic<int> found{0};
  std::thread reader([&] {
    while (!done) {
      if (lic.Servers().Find("srv1")) ++found;
      lic.Servers().FindFromRecordId(101);
    }
  });
  for (int i = 0; i < 200; ++i) {
    TRtcRecord rec;
    rec.setArray("s", i % 2 ? ServerArray({"srv1"}) : ServerArray({"srv1", "a", "b", "c"}));
    lic.fromRtcRecord(rec);
  }
  done = true;
  reader.join();
  EXPECT_EQ(lic.Servers().Count(), 1u);
  EXPECT_NE(lic.Servers().Find("SRV1"), nullptr);
}

}  // namespace
