// The owning list of record-form objects and its synchronisation with a TRtcArray.
#include <algorithm>
#include <unordered_set>

#include "vqClasses.h"

// Keeps an ordered vector of raw item pointers and converts the whole list to and from a TRtcArray
// of records. Loading goes through fromRtcArray, which calls AddFromRecord for each record
// (updating the match FindItem reports, or creating, loading, owning and appending a new item) and
// then frees every item that no record produced. Clear and destruction free the items from the
// last to the first; when notifications run, an item owned by this list is expected to take itself
// out of FItems, and any other item is erased first. FCountVisible follows ItemVisibleChanged, and
// AddItem ignores null and duplicates.
TvqBaseListClass::TvqBaseListClass(TvqAbsClass* aOwner) : TvqAbsClass(aOwner) {}

TvqBaseListClass::~TvqBaseListClass() {
  // Reached without Free the derived list is gone: its notifications cannot run any more.
  FreeAllItems(false);
  RunDestruction();
}

void TvqBaseListClass::BeforeDestruction() noexcept {
  // Items are freed with notifications on before the base class step; FreeAllItems ends by
  // clearing FItems, so the destructor's later call finds nothing left.
  FreeAllItems(true);
  TvqAbsClass::BeforeDestruction();
}

TvqBaseClass* TvqBaseListClass::Item(int index) const {
  // Any index outside the list, negative included, gives null instead of throwing.
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

bool TvqBaseListClass::Contains(const TvqBaseClass* item) const {
  return std::find(FItems.begin(), FItems.end(), item) != FItems.end();
}

// Only the first occurrence is removed and the item is not freed; the result is false when it is
// absent.
bool TvqBaseListClass::Extract(TvqBaseClass* item) {
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it == FItems.end()) return false;
  FItems.erase(it);
  return true;
}

void TvqBaseListClass::FreeAllItems(bool notify) noexcept {
  // Walking from the end keeps the lower indexes valid while items take themselves out during
  // Free; with a size of 3 the test `i-- > 0` visits 2, 1, 0 and stops without wrapping.
  for (size_t i = FItems.size(); i-- > 0;) {
    if (i >= FItems.size()) continue;  // a notification took more than one item out
    TvqBaseClass* item = FItems[i];
    // An item owned elsewhere (or when notifications are off) does not take itself out.
    if (!notify || item->Owner() != this) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      if (!notify) item->SetOwner(nullptr);
    }
    TvqAbsClass::Free(item);
  }
  // Clearing afterwards drops any pointer still left, and the visible count is reset, not
  // decremented item by item.
  FItems.clear();
  FCountVisible = 0;
}

void TvqBaseListClass::Clear() { FreeAllItems(true); }

void TvqBaseListClass::ItemVisibleChanged(TvqBaseClass* item) {
  if (item == nullptr) return;
  // Meant for a real flip only: becoming visible adds 1 and becoming hidden subtracts 1, so a call
  // without a change makes the count drift.
  FCountVisible += item->Visible() ? 1 : -1;
}

void TvqBaseListClass::AddItem(TvqBaseClass* item) {
  if (item == nullptr || Contains(item)) return;
  FItems.push_back(item);
  // A new item counts as visible only if it already is; ItemAdded runs after the item is in
  // FItems.
  if (item->Visible()) ItemVisibleChanged(item);
  ItemAdded(item);
}

TvqBaseClass* TvqBaseListClass::GetFromObjId(uint32_t aObjId) const {
  // The search runs from the end, so with duplicate ids the item added last wins.
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    if ((*it)->ObjId() == aObjId) return *it;
  }
  return nullptr;
}

TvqBaseClass* TvqBaseListClass::AddFromRecord(const TRtcRecord& rec) {
  TvqBaseClass* found = nullptr;
  // FindItem may report success and still leave found null; that case falls through to creating a
  // new item.
  if (FindItem(found, rec) && found != nullptr) {
    found->fromRtcRecord(rec);
    return found;
  }
  TvqOwned<TvqBaseClass> item = NewItem();
  item->fromRtcRecord(rec);  // a failing load frees the new item instead of leaking it
  item->SetIsChanged(true);
  item->SetOwner(this);
  // release hands the item from the TvqOwned guard to the list only after it loaded without
  // throwing, is marked changed and is owned here.
  TvqBaseClass* added = item.release();
  AddItem(added);
  return added;
}

TvqBaseClass* TvqBaseListClass::AddFromCodeEx(const RtcByteArray& aCodeEx) {
  // Empty input and any parse or load exception give null; nothing reaches the caller.
  if (aCodeEx.empty()) return nullptr;
  try {
    return AddFromRecord(TRtcRecord::FromCodeEx(aCodeEx));
  } catch (...) {
    return nullptr;
  }
}

void TvqBaseListClass::fromRtcArray(const TRtcArray& arr) {
  UpdateBegin();
  try {
    // kept holds every item that AddFromRecord returned, updated or new. For example, with A, B, C
    // listed and an array that matches A and C and adds D, only B is freed, leaving A, C, D.
    std::unordered_set<const TvqBaseClass*> kept;
    kept.reserve(arr.Count());
    for (size_t i = 0; i < arr.Count(); ++i) kept.insert(AddFromRecord(arr.asRecord(i)));
    for (size_t i = FItems.size(); i-- > 0;) {
      // Same guard as in FreeAllItems, since freeing one item may take others out.
      if (i >= FItems.size()) continue;
      TvqBaseClass* item = FItems[i];
      if (kept.count(item) != 0) continue;
      if (item->Owner() != this) Extract(item);  // owned elsewhere: it would not take itself out
      TvqAbsClass::Free(item);
    }
  } catch (...) {
    // UpdateEnd runs on both paths, so a throw never leaves the list inside an update bracket.
    UpdateEnd();
    throw;
  }
  UpdateEnd();
}

void TvqBaseListClass::toRtcArray(TRtcArray& arr) const {
  // The array's contents are replaced, one record per item in list order, with auto-creation on
  // before each item writes.
  arr.Clear();
  for (const TvqBaseClass* item : FItems) {
    TRtcRecord& rec = arr.newRecord();
    rec.setAutoCreate(true);
    item->toRtcRecord(rec);
  }
}

std::string TvqBaseListClass::AsCode() const {
  TRtcArray arr;
  toRtcArray(arr);
  return arr.toCode();
}

RtcByteArray TvqBaseListClass::AsCodeEx() const {
  TRtcArray arr;
  toRtcArray(arr);
  return arr.toCodeEx();
}

void TvqBaseListClass::SetAsCode(std::string_view code) {
  // Empty code leaves the list as it is instead of emptying it; SetAsCodeEx reads the bytes as
  // text and takes this same path.
  if (code.empty()) return;
  fromRtcArray(TRtcArray::FromCode(code));
}

void TvqBaseListClass::SetAsCodeEx(const RtcByteArray& code) {
  SetAsCode(std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
}
