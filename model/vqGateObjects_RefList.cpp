// The reference list: class name + id entries with added/removed bookkeeping.
#include <algorithm>

#include "vqGateObjects.h"
#include "vqModelText.h"

// The registry pointer may be null; entries then keep a null object pointer instead of being
// resolved.
TGatewayObjectList::TGatewayObjectList(TGatewayObjects* aGatewayObjects)
    : TvqAbsClass(nullptr), FGatewayObjects(aGatewayObjects) {}

TGatewayObjectList::~TGatewayObjectList() {
  RunDestruction();
  // FreeAll deletes any entries still held after destruction has run.
  FreeAll();
}

// Clear sends every entry through Remove, which records a removed copy for each entry not added
// since the last reset. ResetChanges then deletes those copies and empties both change lists.
void TGatewayObjectList::BeforeDestruction() noexcept {
  try {
    Clear();
  } catch (...) {
  }
  ResetChanges();
  TvqAbsClass::BeforeDestruction();
}

// FItems and FItems_Removed own their entries. FItems_New only points into FItems, so it is
// cleared without deleting anything.
void TGatewayObjectList::FreeAll() noexcept {
  for (TGatewayObjectListItem* item : FItems) delete item;
  for (TGatewayObjectListItem* item : FItems_Removed) delete item;
  FItems.clear();
  FItems_New.clear();
  FItems_Removed.clear();
}

// Class names are compared exactly here, unlike Get, which ignores case. The search runs newest
// first.
TGatewayObjectListItem* TGatewayObjectList::FindExact(const TEntries& entries, const std::string& cls, uint32_t id) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if ((*it)->ObjId == id && (*it)->ObjClassName == cls) return *it;
  }
  return nullptr;
}

void TGatewayObjectList::Erase(TEntries& entries, const TGatewayObjectListItem* item) {
  const auto it = std::find(entries.begin(), entries.end(), item);
  if (it != entries.end()) entries.erase(it);
}

bool TGatewayObjectList::ResolveObject(TGatewayBaseObject*& obj, const std::string& aObjClassName, uint32_t aObjId) {
  obj = nullptr;
  return FGatewayObjects != nullptr && FGatewayObjects->Get(obj, aObjClassName, aObjId);
}

// The list's own hook runs before the external listener. Each is guarded separately, so an
// exception in one does not skip the other.
void TGatewayObjectList::Notify(TGatewayObjectListItem* item, TGatewayObjectAction action) {
  try {
    ItemNotify(item, action);
  } catch (...) {
  }
  if (!FOnObjectEvent) return;
  try {
    FOnObjectEvent(this, item, action);
  } catch (...) {
  }
}

TGatewayObjectListItem* TGatewayObjectList::Add(TGatewayBaseObject* aObject) {
  return aObject != nullptr ? Add(aObject->ClassName(), aObject->ObjId(), aObject) : nullptr;
}

// A duplicate (class, id) is not added twice. The existing entry is returned, its object resolved
// if still null, and a change event fired. For a new entry, re-adding something removed since the
// last reset cancels that removal; otherwise the entry is marked new. For example, Remove("A",5)
// then Add("A",5) leaves both change lists empty.
TGatewayObjectListItem* TGatewayObjectList::Add(const std::string& aObjClassName, uint32_t aObjId,
                                                TGatewayBaseObject* aObject) {
  TGatewayObjectListItem* entry = nullptr;
  if (Get(entry, aObjClassName, aObjId)) {
    if (entry->Obj == nullptr && FGatewayObjects != nullptr) ResolveObject(entry->Obj, aObjClassName, aObjId);
    Notify(entry, gateObjAct_Change);
    return entry;
  }
  // When no object is given, it is looked up in the registry, and may stay null.
  if (aObject == nullptr && FGatewayObjects != nullptr) ResolveObject(aObject, aObjClassName, aObjId);
  entry = new TGatewayObjectListItem{aObject, aObjId, aObjClassName};
  FItems.push_back(entry);
  if (TGatewayObjectListItem* removed = FindExact(FItems_Removed, aObjClassName, aObjId)) {
    Erase(FItems_Removed, removed);  // removed and added again: no change left
    delete removed;
  } else if (FindExact(FItems_New, aObjClassName, aObjId) == nullptr) {
    FItems_New.push_back(entry);
  }
  UpdateChangedFlag();
  Notify(entry, gateObjAct_Add);
  return entry;
}

bool TGatewayObjectList::Get(TGatewayObjectListItem*& item, const TGatewayBaseObject* aObject) const {
  item = nullptr;
  return aObject != nullptr && Get(item, aObject->ClassName(), aObject->ObjId());
}

bool TGatewayObjectList::Get(TGatewayObjectListItem*& item, const std::string& aObjClassName, uint32_t aObjId) const {
  // Class names are compared case-insensitively, so "User" and "user" with the same id are one
  // entry.
  const std::string cls = vq::LowerAscii(aObjClassName);
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    if ((*it)->ObjId == aObjId && vq::LowerAscii((*it)->ObjClassName) == cls) {
      item = *it;
      return true;
    }
  }
  item = nullptr;
  return false;
}

bool TGatewayObjectList::Exists(const TGatewayBaseObject* aObject) const {
  TGatewayObjectListItem* item = nullptr;
  return Get(item, aObject);
}

bool TGatewayObjectList::Exists(const std::string& aObjClassName, uint32_t aObjId) const {
  TGatewayObjectListItem* item = nullptr;
  return Get(item, aObjClassName, aObjId);
}

void TGatewayObjectList::Remove(const TGatewayBaseObject* aObject) {
  TGatewayObjectListItem* item = nullptr;
  if (Get(item, aObject)) Remove(item);
}

void TGatewayObjectList::Remove(const std::string& aObjClassName, uint32_t aObjId) {
  TGatewayObjectListItem* item = nullptr;
  if (Get(item, aObjClassName, aObjId)) Remove(item);
}

// This mirrors Add. Removing an entry added since the last reset cancels its addition. Otherwise a
// copy goes into the removed list, because the entry itself is deleted at the end.
void TGatewayObjectList::Remove(TGatewayObjectListItem* item) {
  if (item == nullptr) return;
  if (TGatewayObjectListItem* added = FindExact(FItems_New, item->ObjClassName, item->ObjId)) {
    Erase(FItems_New, added);  // added and removed again: no change left
  } else if (FindExact(FItems_Removed, item->ObjClassName, item->ObjId) == nullptr) {
    FItems_Removed.push_back(new TGatewayObjectListItem(*item));
  }
  Erase(FItems, item);
  UpdateChangedFlag();
  // Listeners receive the entry just before it is deleted and must not keep the pointer.
  Notify(item, gateObjAct_Remove);
  delete item;
}

void TGatewayObjectList::Clear() {
  // Walks backwards and rechecks the size because Remove erases from FItems during the loop.
  for (size_t i = FItems.size(); i-- > 0;) {
    if (i < FItems.size()) Remove(FItems[i]);
  }
}

// Makes the current entries the baseline: removed copies are deleted and new markers dropped,
// while FItems is untouched.
void TGatewayObjectList::ResetChanges() {
  for (TGatewayObjectListItem* item : FItems_Removed) delete item;
  FItems_Removed.clear();
  FItems_New.clear();
  FIsChanged = false;
}

TGatewayObjectListItem* TGatewayObjectList::pItem_Get(int index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

TGatewayObjectListItem* TGatewayObjectList::pItemNew_Get(int index) const {
  return index >= 0 && index < CountNew() ? FItems_New[static_cast<size_t>(index)] : nullptr;
}

TGatewayObjectListItem* TGatewayObjectList::pItemRemoved_Get(int index) const {
  return index >= 0 && index < CountRemoved() ? FItems_Removed[static_cast<size_t>(index)] : nullptr;
}

// Ids are grouped by class name, one array field per class. Entries ("A",3), ("A",7) and ("B",2)
// give A:[3,7] and B:[2].
void TGatewayObjectList::WriteEntries(TRtcRecord& rec, const TEntries& entries) {
  for (const TGatewayObjectListItem* item : entries) rec.asArray(item->ObjClassName).addCardinal(item->ObjId);
}

// Writes a full snapshot under "l" only; pending changes are not included.
void TGatewayObjectList::toRtcRecord(TRtcRecord& rec) const {
  rec.Clear();
  rec.setAutoCreate(true);
  WriteEntries(rec.newRecord("l"), FItems);
}

void TGatewayObjectList::toRtcRecord_Changes(TRtcRecord& rec) const {
  rec.Clear();
  rec.setAutoCreate(true);
  WriteEntries(rec.newRecord("n"), FItems_New);
  WriteEntries(rec.newRecord("r"), FItems_Removed);
}

// Without "l", the list is left untouched and false is returned. Change lists are reset before
// loading, not after, so every loaded entry ends up in the new list. Fields that are not arrays
// are skipped.
bool TGatewayObjectList::fromRtcRecord(const TRtcRecord& rec) {
  if (rec.isNull("l")) return false;
  const TRtcRecord& list = rec.asRecord("l");
  Clear();
  ResetChanges();
  for (size_t f = 0; f < list.FieldCount(); ++f) {
    const TRtcValue& value = list.FieldValue(f);
    if (value.ValueType() != rtc_Array) continue;
    const TRtcArray& ids = value.asArray();
    for (size_t i = 0; i < ids.Count(); ++i) Add(list.FieldName(f), ids.asCardinal(i), nullptr);
  }
  return true;
}

// Without "n", nothing is applied and false is returned.
bool TGatewayObjectList::fromRtcRecord_Changes(const TRtcRecord& rec) {
  if (rec.isNull("n")) return false;
  const auto forEachId = [](const TRtcRecord& group, const auto& apply) {
    for (size_t f = 0; f < group.FieldCount(); ++f) {
      const TRtcValue& value = group.FieldValue(f);
      if (value.ValueType() != rtc_Array) continue;
      const TRtcArray& ids = value.asArray();
      for (size_t i = 0; i < ids.Count(); ++i) apply(group.FieldName(f), ids.asCardinal(i));
    }
  };
  forEachId(rec.asRecord("n"), [this](const std::string& cls, uint32_t id) {
    // Each "n" entry is added if missing, any removal record for it is dropped, and it is marked
    // new even if it already existed.
    TGatewayObjectListItem* entry = Add(cls, id, nullptr);
    if (TGatewayObjectListItem* removed = FindExact(FItems_Removed, entry->ObjClassName, entry->ObjId)) {
      Erase(FItems_Removed, removed);
      delete removed;
    }
    if (std::find(FItems_New.begin(), FItems_New.end(), entry) == FItems_New.end()) FItems_New.push_back(entry);
  });
  forEachId(rec.asRecord("r"), [this](const std::string& cls, uint32_t id) {
    // Each "r" entry is first added if missing, so there is an entry to remove.
    TGatewayObjectListItem* entry = Add(cls, id, nullptr);
    // Unmarking it as new first makes Remove record a removed copy instead of just cancelling the
    // addition.
    Erase(FItems_New, entry);
    Remove(entry);
  });
  UpdateChangedFlag();
  return true;
}

// Copies the entries, then rebuilds the source's change lists. New markers point at this list's
// own entries, and removed entries become fresh copies. UpdateEnd runs on both paths, so the
// update nesting stays balanced when an exception propagates.
void TGatewayObjectList::Assign(const TGatewayObjectList* src) {
  if (src == nullptr || src == this) return;
  UpdateBegin();
  try {
    Clear();
    ResetChanges();
    for (const TGatewayObjectListItem* item : src->FItems) Add(item->ObjClassName, item->ObjId, item->Obj);
    // The Add calls above marked every entry new; resetting leaves only the source's markers to be
    // copied.
    ResetChanges();
    for (const TGatewayObjectListItem* item : src->FItems_New) {
      TGatewayObjectListItem* own = FindExact(FItems, item->ObjClassName, item->ObjId);
      if (own != nullptr) FItems_New.push_back(own);
    }
    for (const TGatewayObjectListItem* item : src->FItems_Removed) {
      FItems_Removed.push_back(new TGatewayObjectListItem(*item));
    }
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
}

std::string TGatewayObjectList::AsCode() const {
  TRtcRecord rec;
  toRtcRecord(rec);
  return rec.toCode();
}

RtcByteArray TGatewayObjectList::AsCodeEx() const {
  TRtcRecord rec;
  toRtcRecord(rec);
  return rec.toCodeEx();
}

void TGatewayObjectList::SetAsCode(std::string_view code) {
  // Empty or undecodable code leaves the list unchanged, and so does code without "l", through
  // fromRtcRecord.
  if (code.empty()) return;
  TRtcRecord rec;
  try {
    rec = TRtcRecord::FromCode(code);
  } catch (...) {
    return;  // undecodable: the list stays as it is
  }
  fromRtcRecord(rec);
}

void TGatewayObjectList::SetAsCodeEx(const RtcByteArray& code) {
  // The bytes are viewed as characters without a copy; the view lives only for this call.
  SetAsCode(std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
}
