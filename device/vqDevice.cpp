// TqxDeviceInfo: fields, setters and record form.
#include "vqDevice.h"

#include "app/vqUtils.h"
#include "vqDevice_Internal.h"
#include "vqSysInfo.h"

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

template <class T>
void TqxDeviceInfo::SetPlain(T& field, const T& value) {
  if (value != field && !isUpdating()) {
    field = value;
    CheckAndNotify();
  }
}

void TqxDeviceInfo::SetRecId(int64_t v) {
  if (v != FRecId) {
    FRecId = v;
    CheckAndNotify();
  }
}

void TqxDeviceInfo::SetSessionUID(int64_t v) {
  // A new gateway session means the account service has to find this device again.
  if (v != FSessionUID) FRecId = -1;
  FSessionUID = v;
  CheckAndNotify();
}

void TqxDeviceInfo::SetDescription(const std::string& v) { SetPlain(FDescription, v); }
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

std::string TqxDeviceInfo::OSArchitecture() const {
  switch (FOS) {
    case qxosWin64:
    case qxosMacOS64:
    case qxosIOS64:
    case qxosAndroid64:
    case qxosWinRT64:
    case qxosLinux64:
      return "64 bit";
    case qxosWin32:
    case qxosMacOS32:
    case qxosIOS32:
    case qxosAndroid32:
    case qxosWinRT32:
    case qxosLinux32:
      return "32 bit";
    default:
      return "";
  }
}

bool TqxDeviceInfo::IsServer() const { return vq::AsciiLower(FOSName).find("server") != std::string::npos; }

std::string TqxDeviceInfo::UserNameWithDomainName() const {
  return FUserDomain.empty() ? FUserName : FUserDomain + "\\" + FUserName;
}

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

void TqxDeviceInfo::LoadFromRecord(const TRtcRecord& Rec) {
  auto has = [&](const char* key) { return !Rec.isNull(key); };
  if (has("si")) FSessionUID = Rec.asLargeInt("si");
  if (has("r")) FRecId = Rec.asLargeInt("r");
  if (has("d")) FDescription = Rec.asString("d");
  if (has("h")) FHardwareID = vq::UpperAscii(Rec.asString("h"));
  if (has("n")) FName = Rec.asString("n");
  if (has("o")) FOS = static_cast<TDeviceOS>(Rec.asInteger("o"));
  if (has("ot")) FOSType = static_cast<TDeviceOSType>(Rec.asInteger("ot"));
  if (has("ob")) FOSBuild = Rec.asString("ob");
  if (has("on")) FOSName = Rec.asString("on");
  if (has("os")) FOSServicePack = Rec.asString("os");
  if (has("ov")) FOSVersion = Rec.asString("ov");
  if (has("osid")) FOSSessionID = static_cast<uint32_t>(Rec.asLargeInt("osid") & 0xffffffff);
  if (has("c")) FConsole = Rec.asBoolean("c");
  if (has("msz")) FMemorySize = Rec.asCardinal("msz");
  if (has("msp")) FMemorySpace = Rec.asCardinal("msp");
  if (has("ssz")) FStorageSize = Rec.asCardinal("ssz");
  if (has("ssp")) FStorageSpace = Rec.asCardinal("ssp");
  if (has("t")) FTyp = static_cast<TDeviceType>(Rec.asInteger("t"));
  if (has("uc")) FUserCaption = Rec.asString("uc");
  if (has("ud")) FUserDomain = Rec.asString("ud");
  if (has("un")) FUserName = vq::UpperAscii(Rec.asString("un"));
  if (has("il")) FIPLocal = Rec.asText("il");
  if (has("ir") && !Rec.asText("ir").empty()) FIPRemote = Rec.asText("ir");
}
