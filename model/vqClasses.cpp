// Record info, the change-tracking root and the record-form base class.
#include "vqClasses.h"

#include <sys/time.h>

#include <algorithm>
#include <ctime>

// Dispatches to the matching family's Free, so a TvqOwned pointer releases with the destruction
// notifications.
void TvqFree::operator()(TvqAbsClass* object) const noexcept { TvqAbsClass::Free(object); }
void TvqFree::operator()(TvqBaseObject* object) const noexcept { TvqBaseObject::Free(object); }

TDateTime vqNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  const time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  // Day count from 1899-12-30 (25569 days before 1970-01-01) in local time.
  const double localSeconds = static_cast<double>(seconds + local.tm_gmtoff) + tv.tv_usec / 1e6;
  return 25569.0 + localSeconds / 86400.0;
}

// --- TvqRecordInfo ----------------------------------------------------------------------------

void TvqRecordInfo::SetId(uint32_t value) {
  // An equal value leaves the changed flag as it was.
  if (FId == value) return;
  FId = value;
  FisChanged = true;
}

void TvqRecordInfo::SetIdUpdate(uint32_t value) {
  if (FIdUpdate == value) return;
  FIdUpdate = value;
  FisChanged = true;
}

void TvqRecordInfo::SetdtCreate(TDateTime value) {
  if (FdtCreate == value) return;
  FdtCreate = value;
  FisChanged = true;
}

void TvqRecordInfo::SetdtUpdate(TDateTime value) {
  if (FdtUpdate == value) return;
  FdtUpdate = value;
  FisChanged = true;
}

void TvqRecordInfo::SetdtDelete(TDateTime value) {
  // A delete is always news, even when the time stamp repeats.
  FdtDelete = value;
  FisChanged = true;
}

// False stores 0, which isDeleted reads as not deleted. The flag is marked either way.
void TvqRecordInfo::SetIsDeleted(bool value) { SetdtDelete(value ? vqNow() : 0); }

void TvqRecordInfo::Assign(const TvqRecordInfo* source) {
  // The changed flag is never cleared here, so changes accumulate with any earlier ones.
  if (source == nullptr) return;
  SetId(source->FId);
  SetdtCreate(source->FdtCreate);
  SetdtUpdate(source->FdtUpdate);
  SetdtDelete(source->FdtDelete);
}

void TvqRecordInfo::AssignTo(TvqRecordInfo* dest) const {
  if (dest != nullptr) dest->Assign(this);
}

void TvqRecordInfo::FromRtcRecord(const TRtcRecord& rec) {
  // Each key is checked separately, so a key missing from the record keeps the current value.
  if (!rec.isNull("i")) SetId(rec.asCardinal("i"));
  if (!rec.isNull("n")) SetIdUpdate(rec.asCardinal("n"));
  if (!rec.isNull("c")) SetdtCreate(rec.asDateTime("c"));
  if (!rec.isNull("u")) SetdtUpdate(rec.asDateTime("u"));
  if (!rec.isNull("d")) SetdtDelete(rec.asDateTime("d"));
}

void TvqRecordInfo::ToRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.setCardinal("i", FId);
  rec.setCardinal("n", FIdUpdate);
  rec.setDateTime("c", FdtCreate);
  rec.setDateTime("u", FdtUpdate);
  // "d" is written only for deleted records, so loading a record without it leaves an existing
  // dtDelete untouched.
  if (isDeleted()) rec.setDateTime("d", FdtDelete);
}

// --- TvqAbsClass ------------------------------------------------------------------------------

TvqAbsClass::TvqAbsClass(TvqAbsClass* aOwner) : FOwner(aOwner) {}

TvqAbsClass::~TvqAbsClass() { RunDestruction(); }

// Notifications run while the derived object is still whole; the destructor then finds the flag
// set and does not run them again.
void TvqAbsClass::Free(TvqAbsClass* object) noexcept {
  if (object == nullptr) return;
  object->RunDestruction();
  delete object;
}

void TvqAbsClass::RunDestruction() noexcept {
  if (FDestructionNotified) return;
  // The flag is set before the call, so a Free or delete re-entered from a handler does not notify
  // twice.
  FDestructionNotified = true;
  BeforeDestruction();
}

void TvqAbsClass::BeforeDestruction() noexcept {
  // Set first, so SetIsChanged(true) from an OnDestroy handler resets the counters instead of
  // propagating.
  FDestroying = true;
  if (!FOnDestroy) return;
  try {
    FOnDestroy(this);
  } catch (...) {
  }
}

void TvqAbsClass::SetIsChanged(bool value) {
  FIsChanged = value;
  // Inside an update bracket a change is only counted and UpdateEnd reports it. Outside, DoChanged
  // runs and the owner is marked. A false value, or any call while destroying, resets the
  // counters.
  if (value && !FDestroying) {
    ++FCountChanges;
    if (Updating()) return;
    DoChanged();
    if (FOwner != nullptr) {
      try {
        FOwner->SetIsChanged(true);
      } catch (...) {
      }
    }
  } else {
    OldCountChanges = 0;
    FCountChanges = 0;
    DoChangesReset();
  }
}

void TvqAbsClass::UpdateBegin() {
  // Only the outermost UpdateBegin resets the counters and calls DoUpdateBegin.
  if (++FUpdateCount == 1) {
    OldCountChanges = 0;
    FCountChanges = 0;
    DoUpdateBegin();
  }
}

void TvqAbsClass::UpdateEnd() {
  // An unbalanced UpdateEnd must not leave the object "updating" for ever.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount != 0) return;
  // DoChanged fires only when changes were counted in this bracket. Example: two changes give
  // FCountChanges 2 against OldCountChanges 0, so DoChanged fires once.
  if (FIsChanged && OldCountChanges != FCountChanges) DoChanged();
  OldCountChanges = FCountChanges;
  DoUpdateEnd();
}

// --- TvqBaseClass -----------------------------------------------------------------------------

TvqBaseClass::TvqBaseClass(TvqAbsClass* aOwner) : TvqAbsClass(aOwner) { FDestroying = false; }

TvqBaseClass::~TvqBaseClass() { RunDestruction(); }

TvqBaseListClass* TvqBaseClass::OwnerList() const {
  auto* list = dynamic_cast<TvqBaseListClass*>(FOwner);
  // The Contains check keeps an owner that no longer holds the item, such as after Extract, from
  // being treated as its list.
  return list != nullptr && list->Contains(this) ? list : nullptr;
}

void TvqBaseClass::BeforeDestruction() noexcept {
  // FDestroying is set before detaching, so SetVisible(false) does not propagate a change.
  // Detaching runs before the inherited step, so OnDestroy sees the item already out of the list.
  FDestroying = true;
  DetachFromList();
  TvqAbsClass::BeforeDestruction();
}

void TvqBaseClass::DetachFromList() noexcept {
  try {
    TvqBaseListClass* list = OwnerList();
    if (list == nullptr) return;
    SetVisible(false);  // keeps the list's CountVisible right
    // Extract comes before ItemRemoved, so the list's handler sees itself without the item.
    list->Extract(this);
    list->ItemRemoved(this);
  } catch (...) {
  }
}

void TvqBaseClass::DoChanged() {
  try {
    // A list that holds the item gets ItemChanged; a list that does not hold it gets nothing; any
    // other owner is marked changed.
    if (auto* list = dynamic_cast<TvqBaseListClass*>(FOwner)) {
      if (list->Contains(this)) list->ItemChanged(this);
    } else if (FOwner != nullptr) {
      FOwner->SetIsChanged(true);
    }
  } catch (...) {
  }
}

void TvqBaseClass::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  // Only an item the list holds counts; an owner link alone does not.
  if (TvqBaseListClass* list = OwnerList()) list->ItemVisibleChanged(this);
  if (FOnVisibleChanged) {
    try {
      FOnVisibleChanged(this);
    } catch (...) {
    }
  }
  // Runs last, so the change is counted and propagated after the list and the handler have seen
  // the new value.
  SetIsChanged(true);
}

std::string TvqBaseClass::AsCode() const {
  TRtcRecord rec;
  rec.setAutoCreate(true);
  // The subclass fills the record; setAutoCreate comes first so that it can write fields into the
  // new record.
  toRtcRecord(rec);
  return rec.toCode();
}

RtcByteArray TvqBaseClass::AsCodeEx() const {
  const std::string code = AsCode();
  return RtcByteArray(code.begin(), code.end());
}

std::string TvqBaseClass::AsJson() const {
  TRtcRecord rec;
  rec.setAutoCreate(true);
  toRtcRecord(rec);
  return rec.toJSON();
}

RtcByteArray TvqBaseClass::AsJsonEx() const {
  const std::string json = AsJson();
  return RtcByteArray(json.begin(), json.end());
}

void TvqBaseClass::LoadRecord(const TRtcRecord& rec) {
  // The bracket turns the many setter changes of one load into a single DoChanged at UpdateEnd.
  // The catch closes the bracket before rethrowing, so a failed load does not leave FUpdateCount
  // above 0.
  UpdateBegin();
  try {
    fromRtcRecord(rec);
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
}

void TvqBaseClass::SetAsCode(std::string_view code) {
  // An empty text is neither parsed nor loaded.
  if (code.empty()) return;
  LoadRecord(TRtcRecord::FromCode(code));
}

void TvqBaseClass::SetAsCodeEx(const RtcByteArray& code) {
  // The view reuses the bytes without copying, and its explicit length means no terminator is
  // needed.
  SetAsCode(std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
}

void TvqBaseClass::SetAsJson(std::string_view json) {
  if (json.empty()) return;
  LoadRecord(TRtcRecord::FromJSON(json));
}

void TvqBaseClass::SetAsJsonEx(const RtcByteArray& json) {
  SetAsJson(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}
