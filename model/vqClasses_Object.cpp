// The snapshot-compared object family.
#include "vqClasses.h"

// Detects change by comparing the object's current code form (SaveToRecord rendered by AsCode)
// with the OldValues snapshot. UpdateBegin/UpdateEnd and Lock/Unlock are nesting counters, and
// isUpdating and isLocked also ask the FOwner chain. Each load path runs LoadFromRecord inside an
// update bracket, and leaving the outermost bracket checks for change and may call DoNotifyChange
// and OnChange. ApplyChanges takes a fresh snapshot after DoApplyChanges. Free and the destructor
// both go through RunDestroy, which runs the OnDestroy handler at most once.
TvqBaseObject::TvqBaseObject(TvqBaseObject* aOwner) : FOwner(aOwner) {}

TvqBaseObject::~TvqBaseObject() { RunDestroy(); }

void TvqBaseObject::Free(TvqBaseObject* object) noexcept {
  if (object == nullptr) return;
  // OnDestroy runs before any destructor starts; the destructor's own RunDestroy then returns at
  // once because FisDestroying is set.
  object->RunDestroy();
  delete object;
}

void TvqBaseObject::RunDestroy() noexcept {
  if (FisDestroying) return;
  FisDestroying = true;
  DoDestroy();
}

void TvqBaseObject::DoDestroy() noexcept {
  if (!FOnDestroy) return;
  // Cleared before the call, so that the handler runs at most once whatever it does.
  const TNotifyEvent handler = std::move(FOnDestroy);
  FOnDestroy = nullptr;
  try {
    // A throwing handler is swallowed, since the method is noexcept.
    handler(this);
  } catch (...) {
  }
}

bool TvqBaseObject::isLocked() const {
  if (FCountLock > 0) return true;
  // At a zero count the owner decides, so locking a parent makes every descendant report locked.
  return FCountLock == 0 && FOwner != nullptr && FOwner->isLocked();
}

bool TvqBaseObject::isUpdating() const {
  if (FCountUpdate > 0) return true;
  return FCountUpdate == 0 && FOwner != nullptr && FOwner->isUpdating();
}

void TvqBaseObject::Lock() { ++FCountLock; }

void TvqBaseObject::Unlock() {
  // Extra Unlock calls are clamped at zero instead of going negative.
  if (--FCountLock < 0) FCountLock = 0;
}

void TvqBaseObject::UpdateBegin() { ++FCountUpdate; }

void TvqBaseObject::UpdateEnd(bool ACheckChanged) {
  // Only the outermost call goes on. After two UpdateBegin calls, the first UpdateEnd leaves 1 and
  // returns, and the second reaches 0 and checks. An unmatched call is clamped to 0 and still
  // checks.
  if (--FCountUpdate > 0) return;
  FCountUpdate = 0;
  if (ACheckChanged) {
    CheckAndNotify();
  } else {
    // The change is recorded but no notification is sent.
    CheckChanged();
  }
}

bool TvqBaseObject::CheckChanged() {
  // Once set, the flag stays true until ApplyChanges clears it. Until then each call serialises
  // the object to compare it with the snapshot.
  if (!FisChanged) FisChanged = OldValues != AsCode();
  return FisChanged;
}

void TvqBaseObject::CheckAndNotify() {
  if (CheckChanged()) NotifyChange();
}

void TvqBaseObject::NotifyChange() {
  // Inside an update bracket the notification is dropped, not queued; handler exceptions are
  // swallowed.
  if (FCountUpdate > 0) return;
  try {
    DoNotifyChange();
    if (FOnChange) FOnChange(this);
  } catch (...) {
  }
}

void TvqBaseObject::ApplyChanges(bool triggerChange) {
  // There is nothing to apply when the code form equals the snapshot and no change was flagged.
  if (AsCode() == OldValues && !FisChanged) return;
  FisChanged = false;
  DoApplyChanges(triggerChange);
  // The snapshot is taken after DoApplyChanges, so edits made there count as applied.
  OldValues = AsCode();
  // Handlers of OnChange see the object as changed while they run.
  FisChanged = true;
  if (triggerChange) NotifyChange();
  FisChanged = false;
}

void TvqBaseObject::FromRtcRecord(const TRtcRecord& rec) {
  UpdateBegin();
  try {
    LoadFromRecord(rec);
  } catch (...) {
    UpdateEnd(true);
    throw;
  }
  UpdateEnd(true);
}

void TvqBaseObject::ToRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  SaveToRecord(rec);
}

std::string TvqBaseObject::AsCode() const {
  TRtcRecord rec;
  SaveToRecord(rec);
  return rec.toCode();
}

RtcByteArray TvqBaseObject::AsCodeEx() const {
  TRtcRecord rec;
  SaveToRecord(rec);
  return rec.toCodeEx();
}

std::string TvqBaseObject::AsJSON() const {
  TRtcRecord rec;
  SaveToRecord(rec);
  return rec.toJSON();
}

template <class Parse>
void TvqBaseObject::LoadGuarded(Parse parse) noexcept {
  try {
    // Parsing comes before UpdateBegin, so a parse failure never opens a bracket. Any failure is
    // swallowed and CheckAndNotify still runs.
    const TRtcRecord rec = parse();
    UpdateBegin();
    try {
      LoadFromRecord(rec);
    } catch (...) {
      // A failed load must not leave the object inside an update bracket for ever.
      UpdateEnd(false);
      throw;
    }
    UpdateEnd(false);
  } catch (...) {
  }
  try {
    CheckAndNotify();
  } catch (...) {
  }
}

void TvqBaseObject::SetAsCode(std::string_view code) {
  if (code.empty()) return;
  LoadGuarded([code] { return TRtcRecord::FromCode(code); });
}

void TvqBaseObject::SetAsCodeEx(const RtcByteArray& code) {
  // Unlike SetAsCode and SetAsJSON, empty input loads an empty record instead of returning early.
  LoadGuarded([&code] { return code.empty() ? TRtcRecord() : TRtcRecord::FromCodeEx(code); });
}

void TvqBaseObject::SetAsJSON(std::string_view json) {
  if (json.empty()) return;
  LoadGuarded([json] { return TRtcRecord::FromJSON(json); });
}
