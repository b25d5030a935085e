#pragma once
// The description of this machine (TqxDeviceInfo) and of its network adapters
// (TqxNetworkAdapters), as they go into the gateway login and onto the server page.
//
// The process-wide objects GlobalDeviceInfo and GlobalNetworkAdapters are created on first use
// (or by DeviceUnitInitialize) and freed by DeviceUnitFinalize. They take no lock of their own:
// use them from one thread at a time (the UI thread; the periodic job only refreshes them when
// AutoRefresh is on, which nothing in this program switches on). The facts come from the
// system-information source of vqSysInfo.h, so tests can give fixture machines.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/vqClasses.h"
#include "platform/RtcValue.h"
#include "vqDeviceFacts.h"

class TqxDeviceInfo;
class TqxNetworkAdapters;
class TqxDeviceInfoHandler;

using TqxDeviceInfoEvent = std::function<void(TqxDeviceInfoHandler* Sender, TqxDeviceInfo* Device)>;

class TqxDeviceInfo : public TvqBaseObject {
 public:
  explicit TqxDeviceInfo(TvqBaseObject* aOwner = nullptr);
  ~TqxDeviceInfo() override;

  // Full refresh at most every 10000 ms unless forced; in between the last refresh's code
  // form is restored. The first call anywhere starts the periodic refresh instead (which
  // refreshes the process-wide objects). Never raises.
  void Refresh(bool Force);
  void RefreshLocalIP();
  // Puts the current code form into the refresh cache.
  void StoreAsCode();
  bool IsSameDevice(const TqxDeviceInfo* aDevice) const;

  bool AutoRefresh() const { return FAutoRefresh; }
  void SetAutoRefresh(bool v) { FAutoRefresh = v; }
  int64_t RecId() const { return FRecId; }
  void SetRecId(int64_t v);
  int64_t SessionUID() const { return FSessionUID; }
  void SetSessionUID(int64_t v);
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& v);
  const std::string& HardwareID() const { return FHardwareID; }
  void SetHardwareID(const std::string& v);
  const std::string& IPLocal() const { return FIPLocal; }
  void SetIPLocal(const std::string& v);
  const std::string& IPRemote() const { return FIPRemote; }
  // Keeps the text before the first "!"; the process-wide device also writes it to
  // LastInternetIP.log.
  void SetIPRemote(const std::string& v);
  const std::string& IPGateway() const { return FIPGateway; }
  void SetIPGateway(const std::string& v);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v);
  TDeviceOS OS() const { return FOS; }
  void SetOS(TDeviceOS v);
  TDeviceOSType OSType() const { return FOSType; }
  void SetOSType(TDeviceOSType v);
  std::string OSArchitecture() const;
  const std::string& OSBuild() const { return FOSBuild; }
  void SetOSBuild(const std::string& v);
  const std::string& OSName() const { return FOSName; }
  void SetOSName(const std::string& v);
  const std::string& OSServicePack() const { return FOSServicePack; }
  void SetOSServicePack(const std::string& v);
  const std::string& OSVersion() const { return FOSVersion; }
  void SetOSVersion(const std::string& v);
  uint32_t OSSessionID() const { return FOSSessionID; }
  void SetOSSessionID(uint32_t v) { FOSSessionID = v; }
  bool Console() const { return FConsole; }
  void SetConsole(bool v) { FConsole = v; }
  uint32_t MemorySize() const { return FMemorySize; }
  void SetMemorySize(uint32_t v);
  uint32_t MemorySpace() const { return FMemorySpace; }
  void SetMemorySpace(uint32_t v);
  uint32_t StorageSize() const { return FStorageSize; }
  void SetStorageSize(uint32_t v);
  uint32_t StorageSpace() const { return FStorageSpace; }
  void SetStorageSpace(uint32_t v);
  TDeviceType Typ() const { return FTyp; }
  void SetTyp(TDeviceType v);
  const std::string& UserCaption() const { return FUserCaption; }
  void SetUserCaption(const std::string& v);
  const std::string& UserDomain() const { return FUserDomain; }
  void SetUserDomain(const std::string& v);
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& v);
  std::string UserNameWithDomainName() const;
  bool IsServer() const;
  bool Destroying() const { return FDestroying; }

  // The device's own events (the base's change event forwards to OnChange).
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent h) { FOnChange = std::move(h); }
  const TNotifyEvent& OnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(TNotifyEvent h) { FOnDestroy = std::move(h); }

 protected:
  void LoadFromRecord(const TRtcRecord& Rec) override;
  void SaveToRecord(TRtcRecord& Rec) const override;
  void DoApplyChanges(bool triggerChange) override;

 private:
  template <class T>
  void SetPlain(T& field, const T& value);
  void FullRefresh();

  int64_t FRecId = 0;
  std::string FDescription;
  std::string FHardwareID;
  std::string FIPLocal;
  std::string FIPRemote;
  std::string FName;
  TDeviceOS FOS = qxosUnknown;
  std::string FOSBuild;
  std::string FOSName;
  std::string FOSServicePack;
  std::string FOSVersion;
  TDeviceType FTyp = qxudtUnknown;
  std::string FUserCaption;
  std::string FUserDomain;
  std::string FUserName;
  std::string FIPGateway;
  TDeviceOSType FOSType = qxostUnknown;
  uint32_t FOSSessionID = 0;
  bool FConsole = true;
  uint32_t FStorageSize = 0;
  uint32_t FStorageSpace = 0;
  uint32_t FMemorySize = 0;
  uint32_t FMemorySpace = 0;
  int64_t FSessionUID = 0;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnDestroy;
  bool FDestroying = false;
  bool FAutoRefresh = false;
};

namespace vq::detail {
struct THandlerState;
}

// A listener of device refreshes: registered while it exists. OnChange runs on the thread of
// the periodic job; the destructor waits for a call of this handler running on another thread.
class TqxDeviceInfoHandler {
 public:
  TqxDeviceInfoHandler();
  virtual ~TqxDeviceInfoHandler();
  TqxDeviceInfoHandler(const TqxDeviceInfoHandler&) = delete;
  TqxDeviceInfoHandler& operator=(const TqxDeviceInfoHandler&) = delete;

  uint32_t HandlerID() const { return FHandlerID; }
  TqxDeviceInfoEvent OnChange() const;
  void SetOnChange(TqxDeviceInfoEvent h);

 private:
  uint32_t FHandlerID = 0;
  std::shared_ptr<vq::detail::THandlerState> FState;
};

// Calls every registered handler's OnChange with GlobalDeviceInfo, in ascending id order; an
// error in one handler is swallowed.
void NotifyDeviceInfoHandlers();

// Starts the periodic refresh (every 300000 ms) and refreshes both process-wide objects at
// once; does nothing when it runs already.
void StartDeviceRefresh();

// The stable identity of this machine: the id stored in HardwareIDFileName (moved there from
// the legacy location), else the checksum of the hardware facts, stored for the next runs.
std::string GetHardwareID();
// <root>/etc/velquin/zrkHardware.id; the legacy location is <root>/etc/velquin32/.
std::string HardwareIDFileName();

// The process-wide objects, created on first use.
struct TGlobalDeviceInfo {
  TqxDeviceInfo* operator->() const;
  TqxDeviceInfo& operator*() const { return *operator->(); }
  operator TqxDeviceInfo*() const { return operator->(); }
};
struct TGlobalNetworkAdapters {
  TqxNetworkAdapters* operator->() const;
  TqxNetworkAdapters& operator*() const { return *operator->(); }
  operator TqxNetworkAdapters*() const { return operator->(); }
};
inline constexpr TGlobalDeviceInfo GlobalDeviceInfo{};
inline constexpr TGlobalNetworkAdapters GlobalNetworkAdapters{};

namespace vq {

// Unit start: creates the process-wide objects and, when the log gate admits "vqDevice",
// starts the periodic refresh. Unit end: stops the refresh, frees the objects and clears every
// cache (hardware id, caption, device and adapter forms). Call on the main thread.
void DeviceUnitInitialize();
void DeviceUnitFinalize();

// Milliseconds since program start, the time base of the refresh caches. Tests replace it;
// an empty function restores the steady clock.
using TDeviceClock = std::function<int64_t()>;
void SetDeviceClock(TDeviceClock clock);
int64_t DeviceClockMs();

// Whether the periodic refresh runs (the refresh timer exists).
bool DeviceRefreshStarted();

// Listeners of adapter changes found by the periodic job; nothing in this program registers.
uint32_t AddNetworkAdaptersListener(std::function<void(void* Sender)> listener);
void RemoveNetworkAdaptersListener(uint32_t id);

}  // namespace vq

#include "vqDevice_Network.h"
