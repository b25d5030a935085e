// The connection object: its sub-records, record form, display text and login description.
#include <charconv>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "vqGateObjects.h"
#include "vqModelText.h"

TGatewayObjectConnection::TGatewayObjectConnection(TvqAbsClass* aOwner)
    : TGatewayBaseObject(aOwner),
      FLogon(new TGateInfoLogon(this)),
      FDevice(new TGatewayObjectDevice(this)),
      FNetAdapters(new TGateInfoNetworkAdapters(this)),
      FDetails(new TGateInfoDetails(this)),
      FSession(new TGateInfoSession(this)) {
  FDevice->SetOnChange([this](TGatewayObjectDevice*) { SetIsChanged(true); });
  FNetAdapters->SetOnChange([this](TGateInfoNetworkAdapters*, TGateInfoNetworkAdapter*) { SetIsChanged(true); });
}

TGatewayObjectConnection::~TGatewayObjectConnection() {
  // Runs destruction first, before the parts are unhooked and freed below.
  RunDestruction();
  // The parts go first, unhooked, so that none of them reaches back into this object.
  FDevice->SetOnChange(nullptr);
  FNetAdapters->SetOnChange(nullptr);
  // Frees the parts in the reverse of the order the constructor made them: session, details,
  // adapters, device, then logon.
  FSession.reset();
  FDetails.reset();
  FNetAdapters.reset();
  FDevice.reset();
  FLogon.reset();
}

void TGatewayObjectConnection::BeforeDestruction() noexcept {
  FDestroying = true;
  // OnDestroy comes first and only once; the user is a reference we drop.
  if (FOnDestroy) {
    // The handler is moved out and the field cleared before the call, so a re-entrant destruction
    // cannot fire it twice. Its exceptions are swallowed because this method is noexcept.
    const TNotifyEvent handler = std::move(FOnDestroy);
    FOnDestroy = nullptr;
    try {
      handler(this);
    } catch (...) {
    }
  }
  // FUser is only a link and is never freed here; clearing it stops display text from reading a
  // user that may be gone.
  FUser = nullptr;
  TGatewayBaseObject::BeforeDestruction();
}

// Setting the same value does nothing. Going online also clears the deleted flag on the record
// info. The new state is stored before the login or logout handler runs, so the handler already
// sees Online() changed; handler exceptions are swallowed.
void TGatewayObjectConnection::SetOnline(bool value) {
  if (value == FOnline) return;
  FOnline = value;
  if (value) FRecInfo.SetIsDeleted(false);
  SetIsChanged(true);
  const TConnectionNotify& handler = value ? FOnLogin : FOnLogout;
  if (!handler) return;
  try {
    handler(this);
  } catch (...) {
  }
}

void TGatewayObjectConnection::SetRealServerCode(const std::string& value) {
  // Compares the normalized form, so two inputs that normalize to the same code count as no change
  // and do not set the changed flag.
  const std::string code = NormalizeCode(value);
  if (code == FRealServerCode) return;
  FRealServerCode = code;
  SetIsChanged(true);
}

void TGatewayObjectConnection::SetIsLocalNetwork(bool value) {
  if (value == FisLocalNetwork) return;
  FisLocalNetwork = value;
  SetIsChanged(true);
}

void TGatewayObjectConnection::SetIsRemoteHelp(bool value) {
  if (value == FIsRemoteHelp) return;
  FIsRemoteHelp = value;
  SetIsChanged(true);
}

void TGatewayObjectConnection::SetUser(TGatewayObjectUser* value) {
  if (value == FUser) return;
  // Setting a user copies its e-mail and password into the session. Clearing to null leaves the
  // session's manager credentials as they were.
  FUser = value;
  if (value == nullptr) return;
  FSession->SetManager_EMail(value->EMail());
  FSession->SetManager_Password(value->Password());
}

// UID and connection type live only in the session part; these setters forward to it and keep no
// copy here.
void TGatewayObjectConnection::SetUID(uint32_t value) { FSession->SetUID(value); }

void TGatewayObjectConnection::SetConnType(TGateConnectionType value) { FSession->SetConnType(value); }

// Drops every dot, trims, then parses the rest as one integer. For example "1.2.34" gives "1234"
// and so 1234. Trailing junk ("1.2a" gives "12a"), an empty string or an overflow all give 0. Note
// that "1.10" and "11.0" both give 110.
int64_t TGatewayObjectConnection::AppVersionAsInteger() const {
  std::string digits;
  for (char c : AppVersion) {
    if (c != '.') digits += c;
  }
  digits = vq::Trim(digits);
  int64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  return digits.empty() || ec != std::errc() || ptr != end ? 0 : value;
}

void TGatewayObjectConnection::DoChanged() {
  TGatewayBaseObject::DoChanged();
  // Only a connection owned by a connection list that can reach the user list is linked. Only
  // manager connections are linked, by matching the session's manager e-mail; lookup errors are
  // swallowed.
  auto* list = dynamic_cast<TGatewayListConnections*>(FOwner);
  if (list == nullptr || list->GatewayObjects() == nullptr || list->GatewayObjects()->Users() == nullptr) return;
  if (FSession->ConnType() != connTypeManager) return;
  try {
    SetUser(list->GatewayObjects()->Users()->GetFromEMail(FSession->Manager_EMail()));
  } catch (...) {
  }
}

// Clears the changed flag on each part. The connection's own flag is not touched here.
void TGatewayObjectConnection::DoChangesReset() {
  for (TvqAbsClass* part : std::initializer_list<TvqAbsClass*>{FLogon.get(), FDevice.get(), FNetAdapters.get(),
                                                               FDetails.get(), FSession.get()}) {
    if (part != nullptr) part->SetIsChanged(false);
  }
}

// Worked example: no caption, no user caption, user name "bob", device "PC1" and domain "pc1". The
// names match case-insensitively, so the result is "bob (PC1)". A user name of "system", in any
// case, is never used as the text.
std::string TGatewayObjectConnection::GetDisplayText() const {
  // A linked user names the connection alone; otherwise the caption or the session user, with a
  // qualifier that tells same-named connections apart.
  if (FUser != nullptr) {
    std::string text = FUser->DisplayText();
    if (!text.empty()) return text;
  }
  std::string text = FDetails->Caption();
  if (text.empty()) text = FSession->UserCaption();
  if (text.empty() && vq::LowerAscii(FSession->UserName()) != "system") text = FSession->UserName();
  // When no caption or user name is found, the device name is returned alone, with no qualifier.
  if (text.empty()) return FDevice->Name();
  std::string qualifier;
  if (!FDetails->Caption().empty()) {
    qualifier = !FSession->UserCaption().empty() ? FSession->UserCaption() : FSession->UserNameWithDomainName();
  } else {
    qualifier = vq::LowerAscii(FDevice->Name()) == vq::LowerAscii(FSession->UserDomain()) ? FDevice->Name()
                                                                                 : FSession->UserNameWithDomainName();
  }
  return text + " (" + qualifier + ")";
}

std::string TGatewayObjectConnection::GetObjImageName() const {
  // Remote help wins over the online state when picking the image.
  return std::string(GlobalImgPrefix) + (FIsRemoteHelp ? "RequestHelp" : FOnline ? "connected" : "disconnected");
}

void TGatewayObjectConnection::ReadRecord(const TRtcRecord& rec) {
  // Only keys present in the record are applied; absent keys keep their current values. Scalars go
  // through the setters so they set the changed flag. AppVersion is assigned directly and does
  // not.
  const auto has = [&rec](const char* key) { return !rec.isNull(key); };
  if (has("v")) AppVersion = rec.asString("v");
  if (has("ci")) FDevice->SetIPConnected(rec.asString("ci"));
  if (has("n")) SetIsLocalNetwork(rec.asBoolean("n"));
  if (has("ii")) FDevice->SetIPRemote(rec.asString("ii"));
  if (has("ri")) FRecInfo.FromRtcRecord(rec.asRecord("ri"));
  if (has("d")) FDevice->fromRtcRecord(rec.asRecord("d"));
  if (has("na")) FNetAdapters->fromRtcRecord(rec.asRecord("na"));
  if (has("dt")) FDetails->fromRtcRecord(rec.asRecord("dt"));
  if (has("l")) FLogon->fromRtcRecord(rec.asRecord("l"));
  if (has("s")) FSession->fromRtcRecord(rec.asRecord("s"));
  if (has("r")) SetRealServerCode(rec.asWideString("r"));
  if (has("rh")) SetIsRemoteHelp(rec.asBoolean("rh"));
  // "o" is read last, so the login or logout handlers run after every other field from this record
  // is in place.
  if (has("o")) SetOnline(rec.asBoolean("o"));
}

bool TGatewayObjectConnection::fromRtcRecord(const TRtcRecord& rec) {
  // UpdateEnd runs on both paths, so a failed read still closes the update before the exception is
  // rethrown. Otherwise this always returns true.
  UpdateBegin();
  try {
    ReadRecord(rec);
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
  return true;
}

void TGatewayObjectConnection::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  // The record is emptied first, so keys from earlier content never leak into the output.
  rec.Clear();
  rec.setString("v", AppVersion);
  rec.setString("ci", FDevice->IPConnected());
  rec.setBoolean("n", FisLocalNetwork);
  rec.setString("ii", FDevice->IPRemote());
  FRecInfo.ToRtcRecord(rec.newRecord("ri"));
  FDevice->toRtcRecord(rec.newRecord("d"));
  FNetAdapters->toRtcRecord(rec.newRecord("na"));
  FDetails->toRtcRecord(rec.newRecord("dt"));
  FLogon->toRtcRecord(rec.newRecord("l"));
  FSession->toRtcRecord(rec.newRecord("s"));
  rec.setWideString("r", FRealServerCode);
  // "rh" is written only when true. ReadRecord skips an absent key, so a reader of this record
  // keeps its own remote-help flag.
  if (FIsRemoteHelp) rec.setBoolean("rh", true);
  rec.setBoolean("o", FOnline);
}

RtcByteArray TGatewayObjectConnection::toLoginDataEx() const {
  TRtcRecord rec;
  toRtcRecord(rec);
  // Login data is the full record minus details, connected IP, logon and online state.
  for (const char* key : {"dt", "ci", "l", "o"}) rec.setNull(key);
  return rec.toCodeEx();
}

void TGatewayObjectConnection::Refresh() {
  const vq::TGateDeviceSources sources = vq::GateDeviceSources();
  // The device sources are refreshed before the user is read. With no user source, an empty user
  // is used, and the session's console and user fields are set from it.
  if (sources.Refresh) sources.Refresh();
  const vq::TGateDeviceUser user = sources.User ? sources.User() : vq::TGateDeviceUser{};
  UpdateBegin();
  try {
    FDevice->AssignFromDevice();
    FNetAdapters->AssignFromNetworkAdapters();
    FSession->SetConsole(user.Console);
    FSession->SetUserCaption(user.UserCaption);
    FSession->SetUserDomain(user.UserDomain);
    FSession->SetUserName(user.UserName);
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
}
