// Gateway object root, users and device groups.
#include <algorithm>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "vqGateObjects.h"
#include "vqModelText.h"

// --- TGatewayAbsObject ------------------------------------------------------------------------

void TGatewayAbsObject::SetIsDeleted(bool value) {
  // Clearing sets the delete time to 0. Setting stamps the current time only if the object is not
  // already deleted, so the first deletion time is kept. The object is marked changed only when
  // the record info reports a change and no batch update is running.
  if (!value) {
    FRecInfo.SetdtDelete(0);
  } else if (!FRecInfo.isDeleted()) {
    FRecInfo.SetdtDelete(vqNow());
  }
  if (FRecInfo.isChanged() && !Updating()) SetIsChanged(true);
}

// --- TGatewayBaseObjectGroup ------------------------------------------------------------------

TGatewayBaseObjectGroup::~TGatewayBaseObjectGroup() = default;

// Without an items object the count is 0.
int TGatewayBaseObjectGroup::ItemCount() const { return FItems ? FItems->Count() : 0; }

// --- TGatewayObjectUser -----------------------------------------------------------------------

TGatewayObjectUser::~TGatewayObjectUser() { RunDestruction(); }

// Assigns and marks the object changed only when the value differs, as in the device.
template <class T>
void TGatewayObjectUser::Store(T& field, const T& value) {
  if (field == value) return;
  field = value;
  SetIsChanged(true);
}

// Fires the login or logout handler only on a real transition. The list uses these handlers for
// its online counters, so a repeated value must not fire them.
void TGatewayObjectUser::SetOnline(bool value) {
  if (value == FOnline) return;
  FOnline = value;
  const TUserNotify& handler = value ? FOnLogin : FOnLogout;
  if (!handler) return;
  try {
    handler(this);
  } catch (...) {
  }
}

// Avatars are compared by content: a copy with the same bytes is no change.
void TGatewayObjectUser::SetAvatar(const RtcByteArray& value) { Store(FAvatar, value); }
// Name, surname and title are trimmed before comparison, so only surrounding blanks never count as
// a change.
void TGatewayObjectUser::SetName(const std::string& value) { Store(FName, vq::Trim(value)); }
void TGatewayObjectUser::SetSurename(const std::string& value) { Store(FSurename, vq::Trim(value)); }
void TGatewayObjectUser::SetTitle(const std::string& value) { Store(FTitle, vq::Trim(value)); }
void TGatewayObjectUser::SetGender(TvqGender value) { Store(FGender, value); }
void TGatewayObjectUser::SetUsername(const std::string& value) { Store(FUsername, NormalizeCode(value)); }
void TGatewayObjectUser::SetPassword(const std::string& value) { Store(FPassword, value); }
// Stored lower-cased and trimmed, the same form FindFromEMail searches with.
void TGatewayObjectUser::SetEMail(const std::string& value) { Store(FEMail, vq::Trim(vq::LowerAscii(value))); }
void TGatewayObjectUser::SetCellPhone(const std::string& value) { Store(FCellPhone, NormalizePhone(value)); }
void TGatewayObjectUser::SetCellPhoneValid(bool value) { Store(FCellPhoneValid, value); }
void TGatewayObjectUser::SetUserType(TvqUserType value) { Store(FUserType, value); }
void TGatewayObjectUser::SetActive(bool value) { Store(FActive, value); }

// Trimming covers a missing part; name "A" with an empty surname gives "A", not "A ".
std::string TGatewayObjectUser::GetDisplayText() const { return vq::Trim(FName + " " + FSurename); }

std::string TGatewayObjectUser::GetObjImageName() const {
  return std::string(GateObjectImgPrefix) + (FGender == ugWoman ? "userFemale_Outline" : "Admin_Outline");
}

// Fields go through the setters, so only differing values mark the object changed. Avatar, active
// flag and online state are not copied.
void TGatewayObjectUser::Assign(const TGatewayObjectUser* aSource) {
  if (aSource == nullptr || aSource == this) return;
  FRecInfo.Assign(&aSource->FRecInfo);
  SetName(aSource->FName);
  SetSurename(aSource->FSurename);
  SetTitle(aSource->FTitle);
  SetGender(aSource->FGender);
  SetUsername(aSource->FUsername);
  SetPassword(aSource->FPassword);
  SetEMail(aSource->FEMail);
  SetCellPhone(aSource->FCellPhone);
  SetCellPhoneValid(aSource->FCellPhoneValid);
  SetUserType(aSource->FUserType);
}

void TGatewayObjectUser::AssignTo(TGatewayObjectUser* aTarget) const {
  if (aTarget != nullptr) aTarget->Assign(this);
}

// Unlike the device, exceptions propagate here after UpdateEnd balances UpdateBegin. Fields set
// before the failure stay applied.
bool TGatewayObjectUser::fromRtcRecord(const TRtcRecord& rec) {
  UpdateBegin();
  try {
    if (rec.ValueType("r") == rtc_Record) FRecInfo.FromRtcRecord(rec.asRecord("r"));
    if (!rec.isNull("a")) SetActive(rec.asBoolean("a"));
    if (!rec.isNull("av")) SetAvatar(rec.asByteArray("av"));
    if (!rec.isNull("g")) SetGender(static_cast<TvqGender>(rec.asInteger("g")));
    if (!rec.isNull("n")) SetName(rec.asWideString("n"));
    if (!rec.isNull("s")) SetSurename(rec.asWideString("s"));
    if (!rec.isNull("tt")) SetTitle(rec.asWideString("tt"));
    if (!rec.isNull("u")) SetUsername(rec.asWideString("u"));
    if (!rec.isNull("p")) SetPassword(rec.asWideString("p"));
    if (!rec.isNull("e")) SetEMail(rec.asWideString("e"));
    if (!rec.isNull("cp")) SetCellPhone(rec.asWideString("cp"));
    if (!rec.isNull("cpv")) SetCellPhoneValid(rec.asBoolean("cpv"));
    if (!rec.isNull("ut")) SetUserType(static_cast<TvqUserType>(rec.asInteger("ut")));
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
  return true;
}

// The record is cleared first; online state is not written, while the password and avatar are.
void TGatewayObjectUser::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.Clear();
  FRecInfo.ToRtcRecord(rec.asRecord("r"));
  rec.setBoolean("a", FActive);
  rec.setByteArray("av", FAvatar);
  rec.setInteger("g", FGender);
  rec.setWideString("n", FName);
  rec.setWideString("s", FSurename);
  rec.setWideString("tt", FTitle);
  rec.setWideString("u", FUsername);
  rec.setWideString("p", FPassword);
  rec.setWideString("e", FEMail);
  rec.setWideString("cp", FCellPhone);
  rec.setBoolean("cpv", FCellPhoneValid);
  rec.setInteger("ut", FUserType);
}

// --- TGatewayObjectDeviceGroup ----------------------------------------------------------------

void TGatewayObjectDeviceGroup::SetName(const std::string& value) {
  if (value == FName) return;
  FName = value;
  SetIsChanged(true);
}

void TGatewayObjectDeviceGroup::SetIsSystemGroup(bool value) {
  if (value == FIsSystemGroup) return;
  FIsSystemGroup = value;
  SetIsChanged(true);
}

// Same pattern as users: only present keys are applied, and an exception propagates after
// UpdateEnd.
bool TGatewayObjectDeviceGroup::fromRtcRecord(const TRtcRecord& rec) {
  UpdateBegin();
  try {
    if (rec.ValueType("r") == rtc_Record) FRecInfo.FromRtcRecord(rec.asRecord("r"));
    if (!rec.isNull("n")) SetName(rec.asWideString("n"));
    if (!rec.isNull("s")) SetIsSystemGroup(rec.asBoolean("s"));
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
  return true;
}

void TGatewayObjectDeviceGroup::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.Clear();
  FRecInfo.ToRtcRecord(rec.newRecord("r"));
  rec.setWideString("n", FName);
  rec.setBoolean("s", FIsSystemGroup);
}
