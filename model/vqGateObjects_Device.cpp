// The device object: setters with normalisation, type derivation and its record form.
#include "app/vqUtils.h"
#include "vqGateObjects.h"
#include "vqModelText.h"

namespace {

// Maps an OS value to a device category. Desktop Windows, macOS and Linux give PC. iOS and Android
// give phone, WinRT gives tablet and ARM Linux gives SBC. Any other value, including qxosUnknown,
// gives qxudtUnknown.
TDeviceType TypeOfOS(TDeviceOS os) {
  switch (os) {
    case qxosWin32:
    case qxosWin64:
    case qxosMacOS32:
    case qxosMacOS64:
    case qxosLinux32:
    case qxosLinux64:
      return qxudtPC;
    case qxosIOS32:
    case qxosIOS64:
    case qxosAndroid32:
    case qxosAndroid64:
      return qxudtPhone;
    case qxosWinRT32:
    case qxosWinRT64:
      return qxudtTablet;
    case qxosArmLinux32:
    case qxosArmLinux64:
      return qxudtSBC;
    default:
      return qxudtUnknown;
  }
}

}  // namespace

TGatewayObjectDevice::~TGatewayObjectDevice() { RunDestruction(); }

// Every setter goes through this. The field is assigned, and the object marked changed, only when
// the value differs. Setting the same value again is a no-op, for example calling SetName("pc1")
// twice: the second call compares "PC1" with "PC1" and returns early.
template <class T>
void TGatewayObjectDevice::Store(T& field, const T& value) {
  if (field == value) return;
  field = value;
  SetIsChanged(true);
}

// Online state is neither stored through Store nor marked as a change. Only a real transition
// fires the login or logout handler. An exception from the handler is swallowed, so the new state
// stays in place.
void TGatewayObjectDevice::SetOnline(bool value) {
  if (value == FOnline) return;
  FOnline = value;
  const TDeviceNotify& handler = value ? FOnLogin : FOnLogout;
  if (!handler) return;
  try {
    handler(this);
  } catch (...) {
  }
}

void TGatewayObjectDevice::SetDescription(const std::string& value) { Store(FDescription, value); }
// Upper-cased and then trimmed, so " ab12 " and "AB12" both store "AB12" and compare equal in
// IsSameDevice.
void TGatewayObjectDevice::SetHardwareID(const std::string& value) { Store(FHardwareID, vq::Trim(vq::UpperAscii(value))); }
void TGatewayObjectDevice::SetIPConnected(const std::string& value) { Store(FIPConnected, value); }
void TGatewayObjectDevice::SetIPGateway(const std::string& value) { Store(FIPGateway, value); }
void TGatewayObjectDevice::SetIPLocal(const std::string& value) { Store(FIPLocal, value); }
void TGatewayObjectDevice::SetIPRemote(const std::string& value) { Store(FIPRemote, value.substr(0, value.find('!'))); }
// Names are upper-cased but, unlike the hardware id, not trimmed.
void TGatewayObjectDevice::SetName(const std::string& value) { Store(FName, vq::UpperAscii(value)); }
void TGatewayObjectDevice::SetOSBuild(const std::string& value) { Store(FOSBuild, value); }
void TGatewayObjectDevice::SetOSServicePack(const std::string& value) { Store(FOSServicePack, value); }
void TGatewayObjectDevice::SetOSVersion(const std::string& value) { Store(FOSVersion, value); }
void TGatewayObjectDevice::SetTyp(TDeviceType value) { Store(FTyp, value); }
void TGatewayObjectDevice::SetOSType(TDeviceOSType value) { Store(FOSType, value); }
void TGatewayObjectDevice::SetStorageSize(uint32_t value) { Store(FStorageSize, value); }
void TGatewayObjectDevice::SetStorageSpace(uint32_t value) { Store(FStorageSpace, value); }
void TGatewayObjectDevice::SetMemorySize(uint32_t value) { Store(FMemorySize, value); }
void TGatewayObjectDevice::SetMemorySpace(uint32_t value) { Store(FMemorySpace, value); }

// The type is derived only while it is still unknown, so an explicitly set type is never
// overwritten. For example, qxosAndroid64 on an unknown-typed device sets phone, while a device
// already typed tablet stays tablet. The UpdateBegin/UpdateEnd pair wraps both stores in one
// update.
void TGatewayObjectDevice::SetOS(TDeviceOS value) {
  UpdateBegin();
  Store(FOS, value);
  if (FOS != qxosUnknown && FTyp == qxudtUnknown) SetTyp(TypeOfOS(FOS));
  UpdateEnd();
}

void TGatewayObjectDevice::SetOSName(const std::string& value) {
  UpdateBegin();
  Store(FOSName, value);
  // An OS name containing "server" in any case upgrades an unknown or PC type to server. Other
  // types such as phone or tablet are kept.
  if ((FTyp == qxudtUnknown || FTyp == qxudtPC) && IsServer()) SetTyp(qxudtServer);
  UpdateEnd();
}

// Case-insensitive substring test on the stored OS name; an empty name gives false.
bool TGatewayObjectDevice::IsServer() const { return vq::LowerAscii(FOSName).find("server") != std::string::npos; }

std::string TGatewayObjectDevice::OSArchitecture() const { return DeviceOSArchitecture(FOS); }

// A non-empty hardware id is required, so two devices without one never match even if every other
// field agrees. IP addresses, memory, storage and description are not compared.
bool TGatewayObjectDevice::IsSameDevice(const TGatewayObjectDevice* aDevice) const {
  return aDevice != nullptr && !FHardwareID.empty() && FHardwareID == aDevice->FHardwareID &&
         FName == aDevice->FName && FOSName == aDevice->FOSName && FOSType == aDevice->FOSType &&
         FOSVersion == aDevice->FOSVersion && FTyp == aDevice->FTyp;
}

// Base change handling runs first, then the device's own change handler. Exceptions from that
// handler are swallowed.
void TGatewayObjectDevice::DoChanged() {
  TGatewayBaseObject::DoChanged();
  if (!FOnChange) return;
  try {
    FOnChange(this);
  } catch (...) {
  }
}

// The type's numeric value indexes the table. Values outside 0..7 fall back to the first entry.
std::string TGatewayObjectDevice::GetObjImageName() const {
  static const char* const Names[] = {"unknown_outline", "sbc_outline",    "phone_outline",  "tablet_outline",
                                      "laptop_outline",  "pc_outline",     "server_outline", "browser_outline"};
  const int index = static_cast<int>(FTyp);
  return std::string(DeviceTypeImgPrefix) + (index >= 0 && index < 8 ? Names[index] : Names[0]);
}

// Only keys that are present and non-null are applied, so a partial record updates just those
// fields. Order matters: "t" is read before "o", so an explicit type wins over one derived from
// the OS. "o" is read before "on", so a Windows OS first sets PC and an OS name like "Windows
// Server" then upgrades it to server.
void TGatewayObjectDevice::ReadRecord(const TRtcRecord& rec) {
  const auto has = [&rec](const char* key) { return !rec.isNull(key); };
  // The record info may arrive either as a nested record or as a bare numeric id.
  if (rec.ValueType("r") == rtc_Record) {
    FRecInfo.FromRtcRecord(rec.asRecord("r"));
  } else if (has("r")) {
    FRecInfo.SetId(rec.asCardinal("r"));  // the device information writes the bare id
  }
  if (has("d")) SetDescription(rec.asWideString("d"));
  if (has("h")) SetHardwareID(rec.asString("h"));
  if (has("t")) SetTyp(static_cast<TDeviceType>(rec.asInteger("t")));
  if (has("n")) SetName(rec.asWideString("n"));
  if (has("o")) SetOS(static_cast<TDeviceOS>(rec.asInteger("o")));
  if (has("ot")) SetOSType(static_cast<TDeviceOSType>(rec.asInteger("ot")));
  if (has("ob")) SetOSBuild(rec.asWideString("ob"));
  if (has("on")) SetOSName(rec.asWideString("on"));
  if (has("os")) SetOSServicePack(rec.asWideString("os"));
  if (has("ov")) SetOSVersion(rec.asWideString("ov"));
  if (has("msz")) SetMemorySize(rec.asCardinal("msz"));
  if (has("msp")) SetMemorySpace(rec.asCardinal("msp"));
  if (has("ssz")) SetStorageSize(rec.asCardinal("ssz"));
  if (has("ssp")) SetStorageSpace(rec.asCardinal("ssp"));
  // An empty connected or remote IP is ignored, so the last known address survives. Gateway and
  // local IPs are overwritten even with empty text.
  if (has("ic") && !rec.asText("ic").empty()) SetIPConnected(rec.asText("ic"));
  if (has("ig")) SetIPGateway(rec.asText("ig"));
  if (has("il")) SetIPLocal(rec.asText("il"));
  if (has("ir") && !rec.asText("ir").empty()) SetIPRemote(rec.asText("ir"));
}

// Any exception from ReadRecord is swallowed and true is still returned. Fields read before the
// failure stay applied.
bool TGatewayObjectDevice::fromRtcRecord(const TRtcRecord& rec) {
  UpdateBegin();
  try {
    ReadRecord(rec);
  } catch (...) {
  }
  UpdateEnd();
  return true;
}

// The record is cleared first, so the output holds exactly these keys. They match the keys
// ReadRecord reads. Online state is not written.
void TGatewayObjectDevice::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.Clear();
  FRecInfo.ToRtcRecord(rec.newRecord("r"));
  rec.setWideString("d", FDescription);
  rec.setString("h", FHardwareID);
  rec.setWideString("n", FName);
  rec.setInteger("o", FOS);
  rec.setInteger("ot", FOSType);
  rec.setWideString("ob", FOSBuild);
  rec.setWideString("on", FOSName);
  rec.setWideString("os", FOSServicePack);
  rec.setWideString("ov", FOSVersion);
  rec.setCardinal("msz", FMemorySize);
  rec.setCardinal("msp", FMemorySpace);
  rec.setCardinal("ssz", FStorageSize);
  rec.setCardinal("ssp", FStorageSpace);
  rec.setInteger("t", FTyp);
  rec.setText("ic", FIPConnected);
  rec.setText("ig", FIPGateway);
  rec.setText("il", FIPLocal);
  rec.setText("ir", FIPRemote);
}

// If no device source is registered, the empty record changes nothing.
void TGatewayObjectDevice::AssignFromDevice() {
  const vq::TGateDeviceSources sources = vq::GateDeviceSources();
  TRtcRecord rec;
  rec.setAutoCreate(true);
  if (sources.DeviceRecord) sources.DeviceRecord(rec);
  UpdateBegin();
  const TvqRecordInfo saved = FRecInfo;  // the machine's record must not move this object's id
  fromRtcRecord(rec);
  // Restores the id and record info that fromRtcRecord may have replaced from the machine's
  // record.
  FRecInfo = saved;
  UpdateEnd();
}
