// TqxDeviceInfo: fields, setters and record form.
#include "vqDevice.h"

#include "app/vqUtils.h"
#include "vqDevice_Internal.h"
#include "vqSysInfo.h"

// The base class's change hook forwards to FOnChange with this object. FOnChange starts null, so
// changes notify no one until a caller sets it.
TqxDeviceInfo::TqxDeviceInfo(TvqBaseObject* aOwner) : TvqBaseObject(aOwner) {
  FAutoRefresh = false;
  FOS = DeviceOSOfPlatform();
  FConsole = true;
  FDestroying = false;
  ApplyChanges(true);
  TvqBaseObject::SetOnChange([this](TvqBaseObject*) {
    if (FOnChange) FOnChange(this);
  });
  FOnChange = nullptr;
  FOnDestroy = nullptr;
}

// FDestroying ensures OnDestroy runs at most once. Exceptions from the callback are swallowed,
// because a destructor must not throw.
TqxDeviceInfo::~TqxDeviceInfo() {
  if (!FDestroying) {
    FDestroying = true;
    if (FOnDestroy) {
      try {
        FOnDestroy(this);
      } catch (...) {
      }
    }
  }
}

// Equal values are skipped, and so is any value set while isUpdating() is true: it is ignored, not
// deferred. Otherwise the field is stored and CheckAndNotify runs.
template <class T>
void TqxDeviceInfo::SetPlain(T& field, const T& value) {
  if (value != field && !isUpdating()) {
    field = value;
    CheckAndNotify();
  }
}

// Unlike SetPlain, this setter is not blocked by isUpdating().
void TqxDeviceInfo::SetRecId(int64_t v) {
  if (v != FRecId) {
    FRecId = v;
    CheckAndNotify();
  }
}

// CheckAndNotify runs on every call, even when the UID does not change.
void TqxDeviceInfo::SetSessionUID(int64_t v) {
  // A new gateway session means the account service has to find this device again.
  if (v != FSessionUID) FRecId = -1;
  FSessionUID = v;
  CheckAndNotify();
}

void TqxDeviceInfo::SetDescription(const std::string& v) { SetPlain(FDescription, v); }
// Trimming and upper-casing let IsSameDevice's exact comparison ignore case and surrounding
// spaces: " ab12 " is stored as "AB12".
void TqxDeviceInfo::SetHardwareID(const std::string& v) { SetPlain(FHardwareID, vq::UpperAscii(vq::Trim(v))); }
void TqxDeviceInfo::SetIPLocal(const std::string& v) { SetPlain(FIPLocal, v); }
void TqxDeviceInfo::SetIPGateway(const std::string& v) { SetPlain(FIPGateway, v); }
void TqxDeviceInfo::SetName(const std::string& v) { SetPlain(FName, vq::UpperAscii(v)); }
void TqxDeviceInfo::SetOS(TDeviceOS v) { SetPlain(FOS, v); }
void TqxDeviceInfo::SetOSType(TDeviceOSType v) { SetPlain(FOSType, v); }
void TqxDeviceInfo::SetOSBuild(const std::string& v) { SetPlain(FOSBuild, v); }
void TqxDeviceInfo::SetOSName(const std::string& v) { SetPlain(FOSName, v); }
void TqxDeviceInfo::SetOSServicePack(const std::string& v) { SetPlain(FOSServicePack, v); }
void TqxDeviceInfo::SetOSVersion(const std::string& v) { SetPlain(FOSVersion, v); }
void TqxDeviceInfo::SetMemorySize(uint32_t v) { SetPlain(FMemorySize, v); }
void TqxDeviceInfo::SetMemorySpace(uint32_t v) { SetPlain(FMemorySpace, v); }
void TqxDeviceInfo::SetStorageSize(uint32_t v) { SetPlain(FStorageSize, v); }
void TqxDeviceInfo::SetStorageSpace(uint32_t v) { SetPlain(FStorageSpace, v); }
void TqxDeviceInfo::SetTyp(TDeviceType v) { SetPlain(FTyp, v); }
void TqxDeviceInfo::SetUserCaption(const std::string& v) { SetPlain(FUserCaption, vq::Trim(v)); }
void TqxDeviceInfo::SetUserDomain(const std::string& v) { SetPlain(FUserDomain, v); }
void TqxDeviceInfo::SetUserName(const std::string& v) { SetPlain(FUserName, vq::UpperAscii(v)); }

void TqxDeviceInfo::SetIPRemote(const std::string& v) {
  std::string value = v.substr(0, v.find('!'));
  if (value == FIPRemote || isUpdating()) return;
  FIPRemote = value;
  if (!value.empty() && vq::detail::IsGlobalDevice(this)) vq::detail::WriteLastInternetIP(value);
  CheckAndNotify();
}

std::string TqxDeviceInfo::OSArchitecture() const { return DeviceOSArchitecture(FOS); }

// A case-insensitive substring test on the OS name; "Windows Server 2022" counts as a server.
bool TqxDeviceInfo::IsServer() const { return vq::AsciiLower(FOSName).find("server") != std::string::npos; }

// Produces "DOMAIN\USER", or just the user name when the domain is empty.
std::string TqxDeviceInfo::UserNameWithDomainName() const {
  return FUserDomain.empty() ? FUserName : FUserDomain + "\\" + FUserName;
}

// An empty hardware ID never matches, not even on the same object. Console entries match on
// hardware ID, name, OS type and version, and device type.
bool TqxDeviceInfo::IsSameDevice(const TqxDeviceInfo* aDevice) const {
  if (!aDevice || FHardwareID.empty() || FHardwareID != aDevice->FHardwareID) return false;
  if (FConsole != aDevice->FConsole || FName != aDevice->FName || FOSType != aDevice->FOSType ||
      FOSVersion != aDevice->FOSVersion || FTyp != aDevice->FTyp)
    return false;
  // Remote sessions of one machine are told apart by their user.
  if (!FConsole) return vq::AsciiLower(UserNameWithDomainName()) == vq::AsciiLower(aDevice->UserNameWithDomainName());
  return true;
}

void TqxDeviceInfo::RefreshLocalIP() { SetIPLocal(GetLocalIPAddress()); }

void TqxDeviceInfo::StoreAsCode() { vq::detail::StoreDeviceCache(AsCode()); }

void TqxDeviceInfo::DoApplyChanges(bool triggerChange) {
  TvqBaseObject::DoApplyChanges(triggerChange);
  // The next Refresh outside the first 10 s of the program is a full one.
  vq::detail::ExpireDeviceCache();
}

// These short keys must stay in step with LoadFromRecord. "il" and "ir" are the only fields
// written as text rather than string.
void TqxDeviceInfo::SaveToRecord(TRtcRecord& Rec) const {
  Rec.setLargeInt("si", FSessionUID);
  Rec.setLargeInt("r", FRecId);
  Rec.setString("d", FDescription);
  Rec.setString("h", FHardwareID);
  Rec.setString("n", FName);
  Rec.setInteger("o", FOS);
  Rec.setInteger("ot", FOSType);
  Rec.setString("ob", FOSBuild);
  Rec.setString("on", FOSName);
  Rec.setString("os", FOSServicePack);
  Rec.setString("ov", FOSVersion);
  // Saved as a 64-bit value; loading masks it back to its low 32 bits.
  Rec.setLargeInt("osid", static_cast<int64_t>(FOSSessionID));
  Rec.setBoolean("c", FConsole);
  Rec.setCardinal("msz", FMemorySize);
  Rec.setCardinal("msp", FMemorySpace);
  Rec.setCardinal("ssz", FStorageSize);
  Rec.setCardinal("ssp", FStorageSpace);
  Rec.setInteger("t", FTyp);
  Rec.setString("uc", FUserCaption);
  Rec.setString("ud", FUserDomain);
  Rec.setString("un", FUserName);
  Rec.setText("il", FIPLocal);
  Rec.setText("ir", FIPRemote);
}

// Fields are assigned directly, not through the setters, so loading triggers no CheckAndNotify and
// ignores isUpdating(). Hardware ID and user name are still upper-cased.
void TqxDeviceInfo::LoadFromRecord(const TRtcRecord& Rec) {
  vq::detail::ReadKey(Rec, "si", [&] { FSessionUID = Rec.asLargeInt("si"); });
  vq::detail::ReadKey(Rec, "r", [&] { FRecId = Rec.asLargeInt("r"); });
  vq::detail::ReadKey(Rec, "d", [&] { FDescription = Rec.asString("d"); });
  vq::detail::ReadKey(Rec, "h", [&] { FHardwareID = vq::UpperAscii(Rec.asString("h")); });
  vq::detail::ReadKey(Rec, "n", [&] { FName = Rec.asString("n"); });
  vq::detail::ReadKey(Rec, "o", [&] { FOS = static_cast<TDeviceOS>(Rec.asInteger("o")); });
  vq::detail::ReadKey(Rec, "ot", [&] { FOSType = static_cast<TDeviceOSType>(Rec.asInteger("ot")); });
  vq::detail::ReadKey(Rec, "ob", [&] { FOSBuild = Rec.asString("ob"); });
  vq::detail::ReadKey(Rec, "on", [&] { FOSName = Rec.asString("on"); });
  vq::detail::ReadKey(Rec, "os", [&] { FOSServicePack = Rec.asString("os"); });
  vq::detail::ReadKey(Rec, "ov", [&] { FOSVersion = Rec.asString("ov"); });
  vq::detail::ReadKey(Rec, "osid", [&] { FOSSessionID = static_cast<uint32_t>(Rec.asLargeInt("osid") & 0xffffffff); });
  vq::detail::ReadKey(Rec, "c", [&] { FConsole = Rec.asBoolean("c"); });
  vq::detail::ReadKey(Rec, "msz", [&] { FMemorySize = Rec.asCardinal("msz"); });
  vq::detail::ReadKey(Rec, "msp", [&] { FMemorySpace = Rec.asCardinal("msp"); });
  vq::detail::ReadKey(Rec, "ssz", [&] { FStorageSize = Rec.asCardinal("ssz"); });
  vq::detail::ReadKey(Rec, "ssp", [&] { FStorageSpace = Rec.asCardinal("ssp"); });
  vq::detail::ReadKey(Rec, "t", [&] { FTyp = static_cast<TDeviceType>(Rec.asInteger("t")); });
  vq::detail::ReadKey(Rec, "uc", [&] { FUserCaption = Rec.asString("uc"); });
  vq::detail::ReadKey(Rec, "ud", [&] { FUserDomain = Rec.asString("ud"); });
  vq::detail::ReadKey(Rec, "un", [&] { FUserName = vq::UpperAscii(Rec.asString("un")); });
  vq::detail::ReadKey(Rec, "il", [&] { FIPLocal = Rec.asText("il"); });
  // An empty "ir" leaves the current remote address unchanged instead of clearing it.
  vq::detail::ReadKey(Rec, "ir", [&] {
    if (!Rec.asText("ir").empty()) FIPRemote = Rec.asText("ir");
  });
}
