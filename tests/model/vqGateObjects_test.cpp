#include "model/vqGateObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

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
  const int changes = u.CountChanges();
  u.SetEMail("ayse@example.com");
  u.SetAvatar(RtcByteArray{});
  EXPECT_EQ(u.CountChanges(), changes) << "equal values do not mark";

  u.RecInfo().SetId(12);
  u.SetAvatar(RtcByteArray{1, 2, 0, 255});
  u.UID = 99;
  TGatewayObjectUser back;
  back.SetAsCodeEx(u.AsCodeEx());
  EXPECT_EQ(back.AsCode(), u.AsCode());
  EXPECT_EQ(back.ObjId(), 12u);
  EXPECT_EQ(back.UID, 0u) << "UID is not part of the record";

  TGatewayObjectUser copy;
  copy.Assign(&u);
  EXPECT_EQ(copy.EMail(), u.EMail());
  EXPECT_EQ(copy.ObjId(), 12u);
  EXPECT_TRUE(copy.Avatar().empty()) << "Avatar is not copied";
}

TRtcRecord UserRec(uint32_t id, const std::string& email) {
  TRtcRecord rec;
  rec.setAutoCreate(true);
  rec.asRecord("r").setCardinal("i", id);
  rec.setWideString("e", email).setWideString("n", "U" + std::to_string(id));
  return rec;
}

TEST(TGatewayListUsers, MergeFindEventsAndCounters) {
  Strings events;  // outlives the list, whose destruction still reports
  TvqOwned<TGatewayListUsers> users(new TGatewayListUsers());
  users->SetOnUserEvent([&](TGatewayListUsers*, TGatewayObjectUser* u, TGatewayObjectAction a) {
    events.push_back(std::to_string(a) + ":" + u->Name());
  });
  TGatewayObjectUser* a = users->Add(UserRec(1, "a@x.tr"));
  users->Add(UserRec(2, "b@x.tr").toCodeEx());
  EXPECT_EQ(users->Add(UserRec(1, "A@X.TR")), a) << "matched by e-mail";
  EXPECT_EQ(users->Add(RtcByteArray{1, 2, 3}), nullptr);
  EXPECT_EQ(users->Count(), 2);

  TGatewayObjectUser* found = nullptr;
  EXPECT_TRUE(users->FindFromEMail("  A@x.TR ", found));
  EXPECT_EQ(found, a);
  EXPECT_FALSE(users->FindFromEMail("  ", found));
  EXPECT_TRUE(users->FindFromRecId(2, found));
  EXPECT_FALSE(users->FindFromRecId(0, found));

  a->SetOnline(true);
  a->SetOnline(true);
  EXPECT_EQ(users->CountOnline(), 1);
  a->SetOnline(false);
  EXPECT_EQ(users->CountOnline(), 0);

  a->SetTitle("Müdür");
  users->RemoveFromEMail("b@x.tr");
  EXPECT_EQ(users->Count(), 1);
  EXPECT_EQ(events, (Strings{"0:U1", "0:U2", "2:U1", "11:U2"}));
  EXPECT_EQ(users->ObjType(), "Yöneticiler");
}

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
  groups.RemoveFromRecId(5);
  EXPECT_EQ(groups.Count(), 0);
}

// The ids per class name of a record of the reference list's form.
std::string Ids(const TRtcRecord& group) {
  std::string out;
  for (size_t f = 0; f < group.FieldCount(); ++f) {
    out += group.FieldName(f) + "=";
    const TRtcArray& ids = group.FieldValue(f).asArray();
    for (size_t i = 0; i < ids.Count(); ++i) out += std::to_string(ids.asCardinal(i)) + ",";
    out += ";";
  }
  return out;
}

std::string Changes(const TGatewayObjectList& list) {
  TRtcRecord rec;
  list.toRtcRecord_Changes(rec);
  return "n{" + Ids(rec.asRecord("n")) + "} r{" + Ids(rec.asRecord("r")) + "}";
}

TEST(TGatewayObjectList, AddRemoveAndChangeRecords) {
  Strings events;  // outlives the list, whose destruction still reports
  TGatewayObjectList list;
  list.SetOnObjectEvent([&](TGatewayObjectList*, const TGatewayObjectListItem* item, TGatewayObjectAction a) {
    events.push_back(std::to_string(a) + ":" + std::to_string(item->ObjId));
  });
  list.Add(GateObjClassUser, 1, nullptr);
  list.Add(GateObjClassUser, 1, nullptr);  // the same entry again: a change event only
  list.Add(GateObjClassDevice, 2, nullptr);
  EXPECT_EQ(Changes(list), "n{TGatewayObjectUser=1,;TGatewayObjectDevice=2,;} r{}");
  EXPECT_TRUE(list.isChanged());
  list.Remove(GateObjClassDevice, 2);
  EXPECT_EQ(Changes(list), "n{TGatewayObjectUser=1,;} r{}") << "added and removed cancel out";
  EXPECT_TRUE(list.Exists("tgatewayobjectuser", 1)) << "lookups ignore ASCII case";
  EXPECT_EQ(events, (Strings{"0:1", "2:1", "0:2", "11:2"}));

  list.SetIsChanged(false);
  EXPECT_EQ(Changes(list), "n{} r{}");
  list.Remove(GateObjClassUser, 1);
  EXPECT_EQ(Changes(list), "n{} r{TGatewayObjectUser=1,;}");
  list.Add(GateObjClassUser, 1, nullptr);
  EXPECT_EQ(Changes(list), "n{} r{}") << "removed and added again cancel out";
  EXPECT_FALSE(list.isChanged());
  EXPECT_EQ(list.pItem_Get(1), nullptr);
  EXPECT_EQ(list.pItemRemoved_Get(-1), nullptr);
}

TEST(TGatewayObjectList, FullAndChangeForms) {
  TGatewayObjectList source;
  source.Add(GateObjClassUser, 1, nullptr);
  source.Add(GateObjClassUser, 3, nullptr);
  source.Add(GateObjClassDeviceGroup, 7, nullptr);

  TGatewayObjectList loaded;
  loaded.SetAsCodeEx(source.AsCodeEx());
  EXPECT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.CountNew(), 3) << "a full load counts every entry as new";
  loaded.SetAsCode("garbage");
  EXPECT_EQ(loaded.Count(), 3);

  loaded.ResetChanges();
  loaded.Remove(GateObjClassUser, 3);
  TRtcRecord changes;
  loaded.toRtcRecord_Changes(changes);

  TGatewayObjectList mirror;
  mirror.Assign(&source);
  EXPECT_EQ(mirror.CountNew(), 3);
  mirror.ResetChanges();
  EXPECT_TRUE(mirror.fromRtcRecord_Changes(changes));
  EXPECT_EQ(mirror.Count(), 2);
  EXPECT_FALSE(mirror.Exists(GateObjClassUser, 3));
  EXPECT_EQ(Changes(mirror), "n{} r{TGatewayObjectUser=3,;}");

  TRtcRecord onlyRemoved;
  onlyRemoved.setAutoCreate(true);
  onlyRemoved.asRecord("r").asArray(GateObjClassUser).addCardinal(1);
  EXPECT_FALSE(mirror.fromRtcRecord_Changes(onlyRemoved));
  EXPECT_TRUE(mirror.Exists(GateObjClassUser, 1));

  TRtcRecord addAndRemove;
  addAndRemove.setAutoCreate(true);
  addAndRemove.asRecord("n").asArray(GateObjClassDevice).addCardinal(9);
  addAndRemove.asRecord("r").asArray(GateObjClassUser).addCardinal(1);
  mirror.fromRtcRecord_Changes(addAndRemove);
  EXPECT_EQ(Changes(mirror), "n{TGatewayObjectDevice=9,;} r{TGatewayObjectUser=3,1,;}");
}

}  // namespace
