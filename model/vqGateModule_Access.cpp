/*
 * The code keeps one access object per device or user, keyed by class name and id, and each object
 * holds a grant list and a deny list. From these it decides whether a manager connection may reach
 * a client connection. Access objects report changes through their owner's Announce, and additions
 * and removals are announced the same way, all ending in OnObjectEvent. CheckAccess applies the
 * device's rules to the user and then the user's rules to the device, and Generate_ConnectionList
 * runs it over the module manager's connections. Both levels convert to and from records.
 */
#include "model/vqGateModule_Access.h"

#include <algorithm>

#include "model/vqGateModule.h"

// ---- access object ------------------------------------------------------------------------------

TGateAccessManagerObject::TGateAccessManagerObject(TGateAccessManager* aOwner, const std::string& aObjClass,
                                                   uint32_t aObjId)
    : FAccessOwner(aOwner), FObjClass(aObjClass), FObjId(aObjId) {
  // An object without an owner, such as the temporary in AddObject from code, gets lists with no
  // container.
  TGatewayObjects* objects = aOwner ? aOwner->GatewayObjects() : nullptr;
  FListDeny.reset(new TGatewayObjectList(objects));
  FListGrand.reset(new TGatewayObjectList(objects));
  // Any event from either list marks the object changed, unless Destroying() reports true.
  auto mark = [this](TGatewayObjectList*, const TGatewayObjectListItem*, TGatewayObjectAction) {
    if (!Destroying()) SetIsChanged(true);
  };
  FListDeny->SetOnObjectEvent(mark);
  FListGrand->SetOnObjectEvent(mark);
}

TGateAccessManagerObject::~TGateAccessManagerObject() {
  RunDestruction();
  // The lists go first: their removal events must not reach a half-destroyed object.
  FListDeny.reset();
  FListGrand.reset();
}

// Without an owner nothing is announced.
void TGateAccessManagerObject::DoChanged() {
  if (FAccessOwner) FAccessOwner->Announce(this, gateObjAct_Change);
}

// Clears the object's own flag and both lists' change marks, so the next edit to either list is
// seen as new.
void TGateAccessManagerObject::DoChangesReset() {
  RecInfo().SetIsChanged(false);
  if (FListDeny) FListDeny->ResetChanges();
  if (FListGrand) FListGrand->ResetChanges();
}

// The catch ends the update before rethrowing, so a failed load never leaves the object inside
// UpdateBegin. A differing class or id counts as a change. Example: reloading the same class, id
// and list contents ends with SetIsChanged(false).
bool TGateAccessManagerObject::fromRtcRecord(const TRtcRecord& rec) {
  UpdateBegin();
  try {
    if (rec.ValueType("r") == rtc_Record) RecInfo().FromRtcRecord(rec.asRecord("r"));
    const std::string cls = rec.asString("c");
    const uint32_t id = rec.asCardinal("i");
    bool changed = cls != FObjClass || id != FObjId;
    FObjClass = cls;
    FObjId = id;
    // The two activation flags are assigned but play no part in the change test.
    ActivateDenyList = rec.asBoolean("d");
    ActivateGrandList = rec.asBoolean("g");
    // Only a list whose content differs afterwards counts as a change, not the reload itself.
    auto load = [&](const char* key, TGatewayObjectList& list) {
      if (rec.ValueType(key) != rtc_Record) return;
      // Content is compared through the code form taken before and after the load.
      const std::string before = list.AsCode();
      list.fromRtcRecord(rec.asRecord(key));
      if (list.AsCode() != before) changed = true;
    };
    load("ld", *FListDeny);
    load("lg", *FListGrand);
    SetIsChanged(changed);
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
  return true;
}

// rec is cleared first, so keys left from an earlier use do not survive.
void TGateAccessManagerObject::toRtcRecord(TRtcRecord& rec) const {
  rec.Clear();
  TRtcRecord r, ld, lg;
  RecInfo().ToRtcRecord(r);
  FListDeny->toRtcRecord(ld);
  FListGrand->toRtcRecord(lg);
  rec.setRecord("r", std::move(r));
  rec.setString("c", FObjClass).setCardinal("i", FObjId);
  rec.setBoolean("d", ActivateDenyList).setBoolean("g", ActivateGrandList);
  rec.setRecord("ld", std::move(ld)).setRecord("lg", std::move(lg));
}

// ---- access manager -----------------------------------------------------------------------------

TGateAccessManager::TGateAccessManager(TGateModuleManagerBaseCli* aModuleManager) : FModuleManager(aModuleManager) {}

TGateAccessManager::~TGateAccessManager() {
  // The handler is dropped first, so nothing raised while the objects are freed reaches it.
  OnObjectEvent = nullptr;
  FObjects.clear();
}

TGatewayObjects* TGateAccessManager::GatewayObjects() const {
  return FModuleManager ? &FModuleManager->GatewayObjects() : nullptr;
}

void TGateAccessManager::Announce(TGateAccessManagerObject* obj, TGatewayObjectAction action) {
  // Exceptions from the handler are swallowed, so a failing handler cannot abort an add, change or
  // remove.
  if (!OnObjectEvent) return;
  try {
    OnObjectEvent(this, obj, action);
  } catch (...) {
  }
}

// This is a linear search that compares id first and then the exact, case-sensitive class. It
// returns the first match.
bool TGateAccessManager::GetObject(const std::string& aObjClass, uint32_t aObjID,
                                   TGateAccessManagerObject*& accessObject) const {
  accessObject = nullptr;
  for (auto& o : FObjects)
    if (o->ObjId() == aObjID && o->ObjClass() == aObjClass) {
      accessObject = o.get();
      return true;
    }
  return false;
}

bool TGateAccessManager::GetObject(const TGatewayBaseObject* aObj, TGateAccessManagerObject*& accessObject) const {
  accessObject = nullptr;
  return aObj && GetObject(aObj->ClassName(), aObj->ObjId(), accessObject);
}

// An existing object is returned with no announcement. Only a new one is appended and announced as
// gateObjAct_Add.
TGateAccessManagerObject* TGateAccessManager::AddObject(const std::string& aObjClass, uint32_t aObjID) {
  TGateAccessManagerObject* found = nullptr;
  if (GetObject(aObjClass, aObjID, found)) return found;
  FObjects.emplace_back(new TGateAccessManagerObject(this, aObjClass, aObjID));
  auto* raw = FObjects.back().get();
  Announce(raw, gateObjAct_Add);
  return raw;
}

TGateAccessManagerObject* TGateAccessManager::AddObject(const TGatewayBaseObject* aObj) {
  return aObj ? AddObject(aObj->ClassName(), aObj->ObjId()) : nullptr;
}

// The record is read twice: the temporary without an owner only yields class and id, then the
// found or created object loads the full record. Any exception from decoding or loading gives
// null.
TGateAccessManagerObject* TGateAccessManager::AddObject(const RtcByteArray& objAsCodeEx) {
  try {
    const TRtcRecord rec = TRtcRecord::FromCodeEx(objAsCodeEx);
    TGateAccessManagerObject temp(nullptr, "", 0);
    temp.fromRtcRecord(rec);
    auto* obj = AddObject(temp.ObjClass(), temp.ObjId());
    obj->fromRtcRecord(rec);
    return obj;
  } catch (...) {
    return nullptr;
  }
}

// The removal is announced while the object is still listed. The iterator is looked up again
// afterwards because the handler may have changed FObjects. An unknown pointer does nothing.
void TGateAccessManager::RemoveObject(TGateAccessManagerObject* aObj) {
  auto it = std::find_if(FObjects.begin(), FObjects.end(), [&](auto& o) { return o.get() == aObj; });
  if (it == FObjects.end()) return;
  Announce(aObj, gateObjAct_Remove);
  it = std::find_if(FObjects.begin(), FObjects.end(), [&](auto& o) { return o.get() == aObj; });
  if (it != FObjects.end()) FObjects.erase(it);
}

// Clearing announces nothing.
void TGateAccessManager::Clear() {
  while (!FObjects.empty()) FObjects.pop_back();
}

TGatewayObjectConnection* TGateAccessManager::OwnConnection() const {
  if (!FModuleManager || !FModuleManager->Connections()) return nullptr;
  TGatewayObjectConnection* conn = nullptr;
  const uint32_t uid = FModuleManager->ConnectionUID();
  // Null when the manager reports UID 0 or the container has no connection with that UID.
  return uid && FModuleManager->Connections()->FindFromUID(uid, conn) ? conn : nullptr;
}

// Example: with the grant list active and the entry absent, the result is false and the deny list
// is not checked. With only the deny list active and the entry in it, the result is false. With
// neither list active, the result is true.
bool TGateAccessManager::Allowed(const TGateAccessManagerObject* obj, const std::string& cls, uint32_t id) {
  bool result = true;
  if (obj->ActivateGrandList) result = obj->ListGrand().Exists(cls, id);
  if (result && obj->ActivateDenyList) result = !obj->ListDeny().Exists(cls, id);
  return result;
}

// Only a manager connection that has a user may reach another, undeleted client connection. A
// missing device or a missing access object leaves the result true.
bool TGateAccessManager::CheckAccess(TGatewayObjectConnection* connFrom, TGatewayObjectConnection* connTo) const {
  if (!connFrom) connFrom = OwnConnection();
  if (!connFrom || !connTo) return false;
  if (connFrom->UID() == connTo->UID()) return false;
  if (connFrom->ConnType() != connTypeManager || connTo->ConnType() != connTypeClient) return false;
  if (connTo->Deleted || connTo->isDeleted()) return false;
  TGatewayObjectUser* user = connFrom->User();
  if (!user) return false;
  TGatewayObjectDevice* device = connTo->Device();
  TGateAccessManagerObject* obj = nullptr;
  bool result = true;
  if (device && GetObject(device, obj)) result = Allowed(obj, user->ClassName(), user->ObjId());
  if (result && device && GetObject(user, obj)) result = Allowed(obj, device->ClassName(), device->ObjId());
  return result;
}

bool TGateAccessManager::Generate_ConnectionList(TGatewayObjectConnection* connInfo, TGatewayObjectList& list) const {
  list.Clear();
  list.ResetChanges();
  if (!connInfo || connInfo->ConnType() != connTypeManager || !FModuleManager) return false;
  // A superadmin gets every listed connection, including non-client ones, without CheckAccess.
  const bool superAdmin = connInfo->User() && connInfo->User()->UserType() == lcutSuperAdmin;
  auto* conns = FModuleManager->Connections();
  for (int i = 0; conns && i < conns->Count(); ++i) {
    auto* c = static_cast<TGatewayObjectConnection*>(conns->Item(i));
    if (c && (superAdmin || CheckAccess(connInfo, c))) list.Add(c);
  }
  return list.Count() > 0;
}

// connInfo is ignored.
bool TGateAccessManager::Generate_UserList(TGatewayObjectConnection*, TGatewayObjectList& list) const {
  list.Clear();
  list.ResetChanges();
  auto* users = FModuleManager ? FModuleManager->Users() : nullptr;
  for (int i = 0; users && i < users->Count(); ++i)
    if (auto* u = static_cast<TGatewayObjectUser*>(users->Item(i))) list.Add(u);
  return list.Count() > 0;
}

// Existing objects are dropped without announcements, and each entry is then announced as added.
// Entries that are not records are skipped, and a repeated class and id merge into one object, so
// the later record wins.
bool TGateAccessManager::fromRtcRecord(const TRtcRecord& rec) {
  if (rec.ValueType("o") != rtc_Array) return false;
  Clear();
  const TRtcArray& arr = rec.asArray("o");
  for (size_t i = 0; i < arr.Count(); ++i) {
    if (arr.ValueType(i) != rtc_Record) continue;
    const TRtcRecord& r = arr.asRecord(i);
    auto* obj = AddObject(r.asString("c"), r.asCardinal("i"));
    obj->fromRtcRecord(r);
  }
  return true;
}

void TGateAccessManager::toRtcRecord(TRtcRecord& rec) const {
  rec.Clear();
  TRtcArray arr;
  // Array indexes follow list order.
  for (size_t i = 0; i < FObjects.size(); ++i) {
    TRtcRecord r;
    FObjects[i]->toRtcRecord(r);
    arr.setRecord(i, std::move(r));
  }
  rec.setArray("o", std::move(arr));
}

std::string TGateAccessManager::AsCode() const {
  TRtcRecord rec;
  toRtcRecord(rec);
  return rec.toCode();
}

RtcByteArray TGateAccessManager::AsCodeEx() const {
  TRtcRecord rec;
  toRtcRecord(rec);
  return rec.toCodeEx();
}
