/*
 * Exercises the gateway object model: single objects (users, devices, device groups, connections)
 * that normalise values in their setters and round-trip through encoded and record forms, typed
 * lists that merge incoming records into existing entries and report events, a reference list that
 * keeps added and removed entries as change sets, and a container that resolves references across
 * its lists. Records are built with TRtcRecord in auto-create mode, so a nested field such as the
 * id inside "r" can be set in one chained call. The last test installs process-wide device sources
 * for one Refresh and clears them straight after.
 */
#include "model/vqGateObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Setters trim their input: the e-mail is lowered, the username upper-cased with ş folded to S,
// and the phone loses spaces and brackets; DisplayText joins name and surname, and the woman
// gender picks the female image.
TEST(TGatewayObjectUser, SettersNormaliseAndRecordRoundTrips) {
  TGatewayObjectUser u;
  u.SetEMail("  Ayse@Example.COM ");
  u.SetUsername(" ayşe.k ");
  u.SetCellPhone(" +90 (532) 111 22 33 ");
  u.SetName(" Ayşe ");
  u.SetSurename("Kaya ");
  u.SetGender(ugWoman);
  EXPECT_EQ(u.EMail(), "ayse@example.com");
  EXPECT_EQ(u.Username(), "AYSE.K");
  EXPECT_EQ(u.CellPhone(), "+905321112233");
  EXPECT_EQ(u.DisplayText(), "Ayşe Kaya");
  EXPECT_EQ(u.ObjImageName(), "GateObjectImg_userFemale_Outline");
  // The count is taken after the setters, so the two calls below, which pass the already
  // normalised e-mail and an empty avatar, can be shown not to add changes.
  const int changes = u.CountChanges();
  u.SetEMail("ayse@example.com");
  u.SetAvatar(RtcByteArray{});
  EXPECT_EQ(u.CountChanges(), changes) << "equal values do not mark";

  // The record id and a non-empty avatar are part of the encoded form, while UID is kept out of
  // it. The decoded copy therefore matches by AsCode but has UID 0.
  u.RecInfo().SetId(12);
  u.SetAvatar(RtcByteArray{1, 2, 0, 255});
  u.UID = 99;
  TGatewayObjectUser back;
  back.SetAsCodeEx(u.AsCodeEx());
  EXPECT_EQ(back.AsCode(), u.AsCode());
  EXPECT_EQ(back.ObjId(), 12u);
  EXPECT_EQ(back.UID, 0u) << "UID is not part of the record";

  TGatewayObjectUser copy;
  // Assign copies fields and record id from a pointer but leaves the avatar bytes behind.
  copy.Assign(&u);
  EXPECT_EQ(copy.EMail(), u.EMail());
  EXPECT_EQ(copy.ObjId(), 12u);
  EXPECT_TRUE(copy.Avatar().empty()) << "Avatar is not copied";
}

// Builds a user record in the form the user list reads: the id under "i" inside the nested record
// "r", the e-mail under "e" and the name "U" plus the id under "n", so id 1 gives the name U1.
TRtcRecord UserRec(uint32_t id, const std::string& email) {
  TRtcRecord rec;
  rec.setAutoCreate(true);
  rec.asRecord("r").setCardinal("i", id);
  rec.setWideString("e", email).setWideString("n", "U" + std::to_string(id));
  return rec;
}

// Add takes either a record or its encoded bytes. A record whose e-mail equals an existing one
// after normalisation returns that entry instead of a new one.
TEST(TGatewayListUsers, MergeFindEventsAndCounters) {
  Strings events;  // outlives the list, whose destruction still reports
  TvqOwned<TGatewayListUsers> users(new TGatewayListUsers());
  users->SetOnUserEvent([&](TGatewayListUsers*, TGatewayObjectUser* u, TGatewayObjectAction a) {
    events.push_back(std::to_string(a) + ":" + u->Name());
  });
  TGatewayObjectUser* a = users->Add(UserRec(1, "a@x.tr"));
  users->Add(UserRec(2, "b@x.tr").toCodeEx());
  EXPECT_EQ(users->Add(UserRec(1, "A@X.TR")), a) << "matched by e-mail";
  // Three bytes that are not a valid encoding yield null and leave the count at 2.
  EXPECT_EQ(users->Add(RtcByteArray{1, 2, 3}), nullptr);
  EXPECT_EQ(users->Count(), 2);

  TGatewayObjectUser* found = nullptr;
  // The lookup trims and lowers its argument the way the setter does, so padded mixed-case text
  // finds the entry; a blank e-mail finds nothing.
  EXPECT_TRUE(users->FindFromEMail("  A@x.TR ", found));
  EXPECT_EQ(found, a);
  EXPECT_FALSE(users->FindFromEMail("  ", found));
  EXPECT_TRUE(users->FindFromRecId(2, found));
  // Record id 0 is never matched, even though id 2 is.
  EXPECT_FALSE(users->FindFromRecId(0, found));

  // Setting online twice still counts once, because CountOnline follows the current flag, not the
  // number of calls.
  a->SetOnline(true);
  a->SetOnline(true);
  EXPECT_EQ(users->CountOnline(), 1);
  a->SetOnline(false);
  EXPECT_EQ(users->CountOnline(), 0);

  // Of everything since the two adds, only this title change and the removal below produce events;
  // the merge of the equal record and the online toggles add none.
  a->SetTitle("Müdür");
  users->RemoveFromEMail("b@x.tr");
  EXPECT_EQ(users->Count(), 1);
  // In order: the two adds, the title change on U1 and the removal of U2, each written as the
  // action value and the user's name.
  EXPECT_EQ(events, (Strings{"0:U1", "0:U2", "2:U1", "11:U2"}));
  // ObjType is the list's fixed label, not its class name.
  EXPECT_EQ(users->ObjType(), "Yöneticiler");
}

// Device groups merge by record id. The list stores its own copy of the added object, and adding
// the original again with a changed flag updates that same copy.
TEST(TGatewayListDeviceGroups, MatchedByRecordId) {
  TGatewayListDeviceGroups groups;
  TGatewayObjectDeviceGroup g;
  g.RecInfo().SetId(5);
  g.SetName("Depo");
  TGatewayObjectDeviceGroup* copy = groups.Add(&g);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &g) << "the list keeps its own copy";
  g.SetIsSystemGroup(true);
  EXPECT_EQ(groups.Add(&g), copy);
  EXPECT_TRUE(copy->IsSystemGroup());
  EXPECT_EQ(groups.Count(), 1);
  // Removal by record id drops the only entry.
  groups.RemoveFromRecId(5);
  EXPECT_EQ(groups.Count(), 0);
}

// The ids per class name of a record of the reference list's form.
std::string Ids(const TRtcRecord& group) {
  std::string out;
  // Each field name is a class name and its value an array of ids, written as name=1,3,; so a
  // whole record compares as one string.
  for (size_t f = 0; f < group.FieldCount(); ++f) {
    out += group.FieldName(f) + "=";
    const TRtcArray& ids = group.FieldValue(f).asArray();
    for (size_t i = 0; i < ids.Count(); ++i) out += std::to_string(ids.asCardinal(i)) + ",";
    out += ";";
  }
  return out;
}

// Renders a list's pending changes as n{...} r{...}, with added entries from the "n" sub-record
// and removed ones from "r". A list with nothing pending gives n{} r{}.
std::string Changes(const TGatewayObjectList& list) {
  TRtcRecord rec;
  list.toRtcRecord_Changes(rec);
  return "n{" + Ids(rec.asRecord("n")) + "} r{" + Ids(rec.asRecord("r")) + "}";
}

// Entries are keyed by class name and object id. Two change sets are kept, added and removed, and
// the opposite operation on the same entry cancels a pending one instead of recording both.
TEST(TGatewayObjectList, AddRemoveAndChangeRecords) {
  Strings events;  // outlives the list, whose destruction still reports
  TGatewayObjectList list;
  list.SetOnObjectEvent([&](TGatewayObjectList*, const TGatewayObjectListItem* item, TGatewayObjectAction a) {
    events.push_back(std::to_string(a) + ":" + std::to_string(item->ObjId));
  });
  list.Add(GateObjClassUser, 1, nullptr);
  list.Add(GateObjClassUser, 1, nullptr);  // the same entry again: a change event only
  list.Add(GateObjClassDevice, 2, nullptr);
  // Classes appear in the order their first entry was added.
  EXPECT_EQ(Changes(list), "n{TGatewayObjectUser=1,;TGatewayObjectDevice=2,;} r{}");
  EXPECT_TRUE(list.isChanged());
  list.Remove(GateObjClassDevice, 2);
  EXPECT_EQ(Changes(list), "n{TGatewayObjectUser=1,;} r{}") << "added and removed cancel out";
  EXPECT_TRUE(list.Exists("tgatewayobjectuser", 1)) << "lookups ignore ASCII case";
  // The four events are the first add, the repeated add reported as a change, the device add and
  // its removal, each tagged with the entry's ObjId.
  EXPECT_EQ(events, (Strings{"0:1", "2:1", "0:2", "11:2"}));

  // Clearing the change flag empties both sets, so the following Remove is recorded as the removal
  // of an entry that already existed.
  list.SetIsChanged(false);
  EXPECT_EQ(Changes(list), "n{} r{}");
  list.Remove(GateObjClassUser, 1);
  EXPECT_EQ(Changes(list), "n{} r{TGatewayObjectUser=1,;}");
  // Adding back an entry whose removal is still pending clears that removal, so isChanged turns
  // false again.
  list.Add(GateObjClassUser, 1, nullptr);
  EXPECT_EQ(Changes(list), "n{} r{}") << "removed and added again cancel out";
  EXPECT_FALSE(list.isChanged());
  // Index 1 is out of range with one entry left, and a negative index into the removed set also
  // gives null.
  EXPECT_EQ(list.pItem_Get(1), nullptr);
  EXPECT_EQ(list.pItemRemoved_Get(-1), nullptr);
}

// The full form (AsCodeEx / SetAsCodeEx) carries every entry and marks all of them new on load.
// The change form (toRtcRecord_Changes / fromRtcRecord_Changes) carries only the pending n and r
// sets.
TEST(TGatewayObjectList, FullAndChangeForms) {
  TGatewayObjectList source;
  source.Add(GateObjClassUser, 1, nullptr);
  source.Add(GateObjClassUser, 3, nullptr);
  source.Add(GateObjClassDeviceGroup, 7, nullptr);

  TGatewayObjectList loaded;
  loaded.SetAsCodeEx(source.AsCodeEx());
  EXPECT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.CountNew(), 3) << "a full load counts every entry as new";
  // Text that does not decode leaves the three loaded entries in place.
  loaded.SetAsCode("garbage");
  EXPECT_EQ(loaded.Count(), 3);

  TGatewayObjectList fresh;
  // Assign carries the entries' new marks along, which the removal below relies on.
  fresh.Assign(&loaded);
  fresh.Remove(GateObjClassUser, 1);
  EXPECT_EQ(Changes(fresh), "n{TGatewayObjectUser=3,;TGatewayObjectDeviceGroup=7,;} r{}")
      << "an entry still new since the full load leaves no trace when removed";

  // After ResetChanges the entries are no longer new, so removing user 3 puts its id in the r set
  // of the change record.
  loaded.ResetChanges();
  loaded.Remove(GateObjClassUser, 3);
  TRtcRecord changes;
  loaded.toRtcRecord_Changes(changes);

  TGatewayObjectList mirror;
  // The mirror starts from the same three entries. After its own reset, applying the change record
  // removes user 3 and records that removal in the mirror's change sets.
  mirror.Assign(&source);
  EXPECT_EQ(mirror.CountNew(), 3);
  mirror.ResetChanges();
  EXPECT_TRUE(mirror.fromRtcRecord_Changes(changes));
  EXPECT_EQ(mirror.Count(), 2);
  EXPECT_FALSE(mirror.Exists(GateObjClassUser, 3));
  EXPECT_EQ(Changes(mirror), "n{} r{TGatewayObjectUser=3,;}");

  // With an r set but no n set, fromRtcRecord_Changes returns false and user 1 is still there.
  TRtcRecord onlyRemoved;
  onlyRemoved.setAutoCreate(true);
  onlyRemoved.asRecord("r").asArray(GateObjClassUser).addCardinal(1);
  EXPECT_FALSE(mirror.fromRtcRecord_Changes(onlyRemoved));
  EXPECT_TRUE(mirror.Exists(GateObjClassUser, 1));

  // With both sets present, device 9 is added and user 1 removed, and that removal joins the
  // pending removal of user 3.
  TRtcRecord addAndRemove;
  addAndRemove.setAutoCreate(true);
  addAndRemove.asRecord("n").asArray(GateObjClassDevice).addCardinal(9);
  addAndRemove.asRecord("r").asArray(GateObjClassUser).addCardinal(1);
  mirror.fromRtcRecord_Changes(addAndRemove);
  EXPECT_EQ(Changes(mirror), "n{TGatewayObjectDevice=9,;} r{TGatewayObjectUser=3,1,;}");
}

}  // namespace

namespace {

// Builds a flat device record from integer and text key/value pairs, with no nested id record.
TRtcRecord DeviceRec(std::initializer_list<std::pair<const char*, int>> ints,
                     std::initializer_list<std::pair<const char*, const char*>> texts) {
  TRtcRecord rec;
  for (const auto& [key, value] : ints) rec.setInteger(key, value);
  for (const auto& [key, value] : texts) rec.setWideString(key, value);
  return rec;
}

// Each case sets a starting type, loads a record and checks the result. An explicit "t" wins;
// otherwise the OS value or OS name decides. A server OS name turns a PC into a server but leaves
// a laptop as it is.
TEST(TGatewayObjectDevice, TypeDerivationAndNormalisation) {
  struct Case {
    const char* name;
    TRtcRecord rec;
    TDeviceType startType;
    TDeviceType expected;
  } cases[] = {
      {"explicit type wins over OS", DeviceRec({{"t", qxudtTablet}, {"o", qxosAndroid32}}, {}), qxudtUnknown, qxudtTablet},
      {"Android alone is a phone", DeviceRec({{"o", qxosAndroid32}}, {}), qxudtUnknown, qxudtPhone},
      {"ARM Linux is a single-board computer", DeviceRec({{"o", qxosArmLinux64}}, {}), qxudtUnknown, qxudtSBC},
      {"server OS name on a PC", DeviceRec({}, {{"on", "Windows Server 2019"}}), qxudtPC, qxudtServer},
      {"server OS name on a laptop stays", DeviceRec({}, {{"on", "Windows Server"}}), qxudtLaptop, qxudtLaptop},
  };
  for (Case& c : cases) {
    TGatewayObjectDevice d;
    d.SetTyp(c.startType);
    d.fromRtcRecord(c.rec);
    EXPECT_EQ(d.Typ(), c.expected) << c.name;
  }

  TGatewayObjectDevice d;
  // The remote IP keeps only the part before '!'. The hardware id is trimmed and upper-cased, and
  // the name is upper-cased.
  d.SetIPRemote("85.1.2.3!51234");
  d.SetHardwareID(" ab12cd ");
  d.SetName("ofis-pc1");
  d.SetOS(qxosLinux64);
  EXPECT_EQ(d.IPRemote(), "85.1.2.3");
  EXPECT_EQ(d.HardwareID(), "AB12CD");
  EXPECT_EQ(d.Name(), "OFIS-PC1");
  // A 64-bit Linux OS gives the 64 bit architecture text and the PC image.
  EXPECT_EQ(d.OSArchitecture(), "64 bit");
  EXPECT_EQ(d.ObjImageName(), "DeviceTypeImg_pc_outline");

  TRtcRecord bad = DeviceRec({{"o", qxosWin64}}, {{"n", "x"}});
  bad.setRecord("h", TRtcRecord());  // not a text: reading stops here but still succeeds
  TGatewayObjectDevice e;
  // Loading still reports success, and Updating is false afterwards even though reading stopped
  // early.
  EXPECT_TRUE(e.fromRtcRecord(bad));
  EXPECT_FALSE(e.Updating());

  TGatewayObjectDevice copy;
  // A copy read from AsCode counts as the same device. Changing only its OS version breaks that,
  // so the OS version is part of the comparison.
  copy.SetAsCode(d.AsCode());
  EXPECT_EQ(copy.AsCode(), d.AsCode());
  EXPECT_TRUE(copy.IsSameDevice(&d));
  copy.SetOSVersion("2");
  EXPECT_FALSE(copy.IsSameDevice(&d));
}

TEST(TGatewayObjectConnection, DisplayTexts) {
  struct Case {
    const char* name;
    const char* user;  // display name of a linked user, or null
    const char* caption;
    const char* userCaption;
    const char* userName;
    const char* domain;
    const char* expected;
  } cases[] = {
      {"a user shows only its own text", "Ayşe Kaya", "Muhasebe", "", "ALI", "", "Ayşe Kaya"},
      {"nothing but the device", nullptr, "", "", "SYSTEM", "", "PC1"},
      {"caption with user caption", nullptr, "Muhasebe", "Ali Veli", "ALI", "OFIS", "Muhasebe (Ali Veli)"},
      {"caption without user caption", nullptr, "Muhasebe", "", "ALI", "OFIS", "Muhasebe (OFIS\\ALI)"},
      {"user caption, local account", nullptr, "", "Ali Veli", "ALI", "pc1", "Ali Veli (PC1)"},
      {"user name, domain account", nullptr, "", "", "ALI", "OFIS", "ALI (OFIS\\ALI)"},
  };
  for (const Case& c : cases) {
    TGatewayObjectConnection conn;
    TGatewayObjectUser user;
    if (c.user != nullptr) {
      user.SetName(c.user);
      conn.SetUser(&user);
    }
    // Every case uses a device named pc1, which the expected texts show upper-cased.
    conn.Device()->SetName("pc1");
    conn.Details()->SetCaption(c.caption);
    conn.Session()->SetUserCaption(c.userCaption);
    conn.Session()->SetUserName(c.userName);
    conn.Session()->SetUserDomain(c.domain);
    EXPECT_EQ(conn.DisplayText(), c.expected) << c.name;
  }
}

TEST(TGatewayObjectConnection, RecordLoginDataAndVersion) {
  TGatewayObjectConnection conn;
  conn.AppVersion = "1.2.3";
  // The server code is trimmed and upper-cased, with ç folded to C.
  conn.SetRealServerCode(" srv-ç1 ");
  conn.SetUID(4711);
  conn.SetConnType(connTypeManager);
  conn.Device()->SetIPConnected("10.0.0.5");
  conn.Details()->SetCaption("Muhasebe");
  conn.SetOnline(true);
  EXPECT_EQ(conn.RealServerCode(), "SRV-C1");
  EXPECT_EQ(conn.ObjImageName(), "GlobalImg_connected");

  TGatewayObjectConnection back;
  // UID and the online flag both survive the AsCode round trip, unlike a user's UID.
  back.SetAsCode(conn.AsCode());
  EXPECT_EQ(back.AsCode(), conn.AsCode());
  EXPECT_EQ(back.UID(), 4711u);
  EXPECT_TRUE(back.Online());

  // The login record leaves out dt, ci, l and o and carries the UID under "u" in its "s"
  // sub-record.
  const TRtcRecord login = TRtcRecord::FromCodeEx(conn.toLoginDataEx());
  for (const char* key : {"dt", "ci", "l", "o"}) EXPECT_TRUE(login.isNull(key)) << key;
  EXPECT_EQ(login.asRecord("s").asCardinal("u"), 4711u);
  EXPECT_TRUE(login.isNull("rh")) << "written only for remote help";

  struct {
    const char* version;
    int64_t expected;
  } versions[] = {{"1.2.3", 123}, {"", 0}, {"1.2a", 0}, {" 2.0.1.7 ", 2017}};
  for (const auto& v : versions) {
    conn.AppVersion = v.version;
    EXPECT_EQ(conn.AppVersionAsInteger(), v.expected) << v.version;
  }
}

// Users, devices and connections share one container. Adding a connection merges its device into
// the device list. A later change to the connection links the user whose e-mail matches the
// session's manager e-mail and copies that user's password into the session.
TEST(TGatewayObjects, ListsContainerAndReferences) {
  TGatewayObjects objects;
  TGatewayObjectUser manager;
  manager.RecInfo().SetId(3);
  manager.SetEMail("boss@x.tr");
  manager.SetPassword("CAFEBABE");
  objects.Users()->Add(manager.AsCodeEx());

  TGatewayObjectConnection source;
  source.SetUID(21);
  source.SetObjId(500);
  source.SetConnType(connTypeManager);
  source.Session()->SetManager_EMail("boss@x.tr");
  source.Device()->RecInfo().SetId(77);
  source.Device()->SetName("pc9");
  TGatewayObjectConnection* conn = objects.Connections()->Add(source.AsCodeEx());
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(objects.Connections()->Add(source.AsCodeEx()), conn) << "matched by session UID";
  EXPECT_EQ(objects.Devices()->Count(), 1) << "the connection's device is merged into the devices";
  // UID 0 is never found.
  TGatewayObjectConnection* byUid = nullptr;
  EXPECT_TRUE(objects.Connections()->FindFromUID(21, byUid));
  EXPECT_FALSE(objects.Connections()->FindFromUID(0, byUid));

  conn->Details()->SetCaption("x");  // a change links the manager user by e-mail
  ASSERT_NE(conn->User(), nullptr);
  EXPECT_EQ(conn->User()->EMail(), "boss@x.tr");
  EXPECT_EQ(conn->Session()->Manager_Password(), "CAFEBABE");

  // Get looks an object up by class name and id across the container's lists; an empty class or id
  // 0 gives false.
  TGatewayBaseObject* found = nullptr;
  EXPECT_TRUE(objects.Get(found, GateObjClassDevice, 77));
  EXPECT_EQ(found, objects.Devices()->Item(0));
  EXPECT_TRUE(objects.Get(found, GateObjClassConnection, 500));
  EXPECT_FALSE(objects.Get(found, GateObjClassDeviceGroup, 1));
  EXPECT_FALSE(objects.Get(found, GateObjClassUser, 0));

  // A reference list built on the container resolves each added entry's Obj to the matching
  // object, here the user with record id 3.
  TGatewayObjectList refs(&objects);
  const TGatewayObjectListItem* entry = refs.Add(GateObjClassUser, 3, nullptr);
  EXPECT_EQ(entry->Obj, objects.Users()->Item(0)) << "resolved through the container";
  // GetConnectionList accepts a connection but not a user, and after both calls the list holds two
  // entries.
  EXPECT_TRUE(objects.GetConnectionList(&refs, conn));
  EXPECT_FALSE(objects.GetConnectionList(&refs, objects.Users()->Item(0)));
  EXPECT_EQ(refs.Count(), 2);

  // RemoveFromUID drops the connection matched by its session UID.
  objects.Connections()->RemoveFromUID(21);
  EXPECT_EQ(objects.Connections()->Count(), 0);
}

// The sources stand in for this machine: Refresh is counted, User supplies the session user and
// DeviceRecord fills a device record. The connection takes name, OS and user from them but keeps
// its own device record id.
TEST(TGatewayObjectConnection, RefreshCopiesThisMachine) {
  int refreshed = 0;
  vq::SetGateDeviceSources({
      .Refresh = [&] { ++refreshed; },
      .User = [] { return vq::TGateDeviceUser{"Ali Veli", "PC7", "ali", false}; },
      .DeviceRecord =
          [](TRtcRecord& rec) {
            // The value under "r" differs from the device's id 9, which must survive the refresh.
            rec.setLargeInt("r", 555);
            rec.setWideString("n", "pc7").setInteger("o", qxosLinux64);
          },
      .NetworkAdapters = nullptr,
  });
  TGatewayObjectConnection conn;
  conn.Device()->RecInfo().SetId(9);
  conn.Refresh();
  vq::SetGateDeviceSources({});
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(conn.Device()->Name(), "PC7");
  // No type is given, so the 64-bit Linux OS yields the PC type.
  EXPECT_EQ(conn.Device()->Typ(), qxudtPC);
  EXPECT_EQ(conn.Device()->RecInfo().Id(), 9u) << "the machine's record id does not replace ours";
  EXPECT_EQ(conn.Session()->UserName(), "ALI");
  EXPECT_FALSE(conn.Session()->Console());
  // The session domain equals the device name, so this reads as a local account: user caption,
  // then the device name in brackets.
  EXPECT_EQ(conn.DisplayText(), "Ali Veli (PC7)");
}

}  // namespace
