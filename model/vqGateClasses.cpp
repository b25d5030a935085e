// Login history, session and contact records, and the device sources.
#include "vqGateClasses.h"

#include <mutex>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"

namespace {

// SourcesLock guards Sources for both the setter and the copying getter.
std::mutex SourcesLock;
vq::TGateDeviceSources Sources;

}  // namespace

namespace vq {

void SetGateDeviceSources(TGateDeviceSources sources) {
  const std::lock_guard<std::mutex> lock(SourcesLock);
  Sources = std::move(sources);
}

TGateDeviceSources GateDeviceSources() {
  const std::lock_guard<std::mutex> lock(SourcesLock);
  return Sources;
}

}  // namespace vq

// --- TGateInfoLogon ---------------------------------------------------------------------------

bool TGateInfoLogon::fromRtcRecord(const TRtcRecord& rec) {
  // Missing keys keep the current values, ApprovalStatus is never read, and the result is always
  // true.
  if (!rec.isNull("lc")) CountLogin = rec.asCardinal("lc");
  if (!rec.isNull("li")) LoginTime = rec.asDateTime("li");
  if (!rec.isNull("lo")) LogoutTime = rec.asDateTime("lo");
  if (!rec.isNull("i")) IPv4 = rec.asString("i");
  return true;
}

void TGateInfoLogon::toRtcRecord(TRtcRecord& rec) const {
  // Clearing first drops stale keys; all four fields are written even when empty or zero.
  rec.Clear();
  rec.setCardinal("lc", CountLogin);
  rec.setDateTime("li", LoginTime);
  rec.setDateTime("lo", LogoutTime);
  rec.setString("i", IPv4);
}

// --- TGateInfoSession -------------------------------------------------------------------------

void TGateInfoSession::SetConnType(TGateConnectionType value) {
  // Each setter marks the session changed only when the stored value really differs.
  if (value == FConnType) return;
  FConnType = value;
  SetIsChanged(true);
}

void TGateInfoSession::SetUserName(const std::string& value) {
  // The comparison uses the normalised form, so an input that normalises to the current name is no
  // change.
  const std::string normal = NormalizeCode(value);
  if (normal == FUserName) return;
  FUserName = normal;
  SetIsChanged(true);
}

void TGateInfoSession::SetUserDomain(const std::string& value) {
  if (value == FUserDomain) return;
  FUserDomain = value;
  SetIsChanged(true);
}

void TGateInfoSession::SetUserCaption(const std::string& value) {
  // Trimming comes before the comparison, so "  Ann " against a stored "Ann" changes nothing.
  const std::string trimmed = vq::Trim(value);
  if (trimmed == FUserCaption) return;
  FUserCaption = trimmed;
  SetIsChanged(true);
}

std::string TGateInfoSession::UserNameWithDomainName() const {
  // For example, domain "CORP" with stored name "bob" gives "CORP\bob".
  return FUserDomain.empty() ? FUserName : FUserDomain + "\\" + FUserName;
}

bool TGateInfoSession::fromRtcRecord(const TRtcRecord& rec) {
  // Older writers put the bare record id under "r".
  if (rec.ValueType("r") == rtc_Record) {
    // A nested record loads the full record info, a scalar sets only the id, and an absent "r"
    // leaves it alone.
    FRecInfo.FromRtcRecord(rec.asRecord("r"));
  } else if (!rec.isNull("r")) {
    FRecInfo.SetId(rec.asCardinal("r"));
  }
  // The connection type goes through its setter and can mark the session changed; console, UID and
  // the manager fields are assigned directly and never do.
  SetConnType(static_cast<TGateConnectionType>(rec.asInteger("ct")));
  // A missing "c" means a console session.
  FConsole = rec.isNull("c") ? true : rec.asBoolean("c");
  if (!rec.isNull("uc")) SetUserCaption(rec.asWideString("uc"));
  if (!rec.isNull("ud")) SetUserDomain(rec.asWideString("ud"));
  if (!rec.isNull("un")) SetUserName(rec.asWideString("un"));
  FUID = rec.asCardinal("u");
  if (!rec.isNull("me")) FManager_EMail = rec.asWideString("me");
  if (!rec.isNull("mp")) FManager_Password = rec.asWideString("mp");
  return true;
}

void TGateInfoSession::toRtcRecord(TRtcRecord& rec) const {
  rec.Clear();
  // The record info is always written nested, never as the bare id that fromRtcRecord also
  // accepts.
  FRecInfo.ToRtcRecord(rec.newRecord("r"));
  rec.setInteger("ct", FConnType);
  rec.setBoolean("c", FConsole);
  rec.setWideString("uc", FUserCaption);
  rec.setWideString("ud", FUserDomain);
  rec.setWideString("un", FUserName);
  rec.setCardinal("u", FUID);
  rec.setWideString("me", FManager_EMail);
  rec.setWideString("mp", FManager_Password);
}

void TGateInfoSession::AssignFromDevice() {
  const vq::TGateDeviceSources sources = vq::GateDeviceSources();
  // Without a User source an empty user is used, so all three text fields end up empty; the device
  // user's Console flag is not copied.
  const vq::TGateDeviceUser user = sources.User ? sources.User() : vq::TGateDeviceUser{};
  // All three setters run in one bracket, so change is checked once when it closes; the throw path
  // closes it too.
  UpdateBegin();
  try {
    SetUserCaption(user.UserCaption);
    SetUserDomain(user.UserDomain);
    SetUserName(user.UserName);
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
}

// --- TGateInfoDetails -------------------------------------------------------------------------

void TGateInfoDetails::SetText(std::string& field, const std::string& value) {
  if (value == field) return;
  SetIsChanged(true);
  field = value;
}

void TGateInfoDetails::SetCaption(const std::string& value) { SetText(FCaption, value); }
void TGateInfoDetails::SetPhone(const std::string& value) { SetText(FPhone, value); }
void TGateInfoDetails::SetInternal(const std::string& value) { SetText(FInternal, value); }
void TGateInfoDetails::SetCellPhone(const std::string& value) { SetText(FCellPhone, value); }
void TGateInfoDetails::SetEMail(const std::string& value) { SetText(FEMail, value); }

bool TGateInfoDetails::fromRtcRecord(const TRtcRecord& rec) {
  // Fields are assigned directly, so loading never marks the record changed. A throwing key stops
  // the copy but keeps the fields already read, and the result is true regardless.
  try {
    if (!rec.isNull("c")) FCaption = rec.asWideString("c");
    if (!rec.isNull("p")) FPhone = rec.asWideString("p");
    if (!rec.isNull("i")) FInternal = rec.asWideString("i");
    if (!rec.isNull("g")) FCellPhone = rec.asWideString("g");
    if (!rec.isNull("e")) FEMail = rec.asWideString("e");
  } catch (...) {
  }
  return true;
}

void TGateInfoDetails::toRtcRecord(TRtcRecord& rec) const {
  // Clearing first drops stale keys; all five fields are written, empty ones included.
  rec.Clear();
  rec.setWideString("c", FCaption);
  rec.setWideString("p", FPhone);
  rec.setWideString("i", FInternal);
  rec.setWideString("g", FCellPhone);
  rec.setWideString("e", FEMail);
}
