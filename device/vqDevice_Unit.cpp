// Process-wide state of unit vqDevice: the global objects, the refresh caches and clock, the
// periodic refresh job and the listener registries.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "app/vqAppInit.h"
#include "model/vqGateClasses.h"
#include "platform/PeriodicTimer.h"
#include "vqDevice.h"
#include "vqDevice_Internal.h"

namespace {

// Interval of the periodic refresh job: 300000 ms, which is five minutes.
constexpr std::chrono::milliseconds kRefreshInterval{300000};

// Set at static initialisation; DeviceClockMs counts from this point when no clock is installed.
const auto gProgramStart = std::chrono::steady_clock::now();

// The periodic job. One run at a time: a run that finds the previous one still going skips.
class TvqRefreshJob {
 public:
  // Returns false on every call, whether the body ran or was skipped.
  bool Run();
  bool SingleUse() const { return false; }
  std::atomic<bool> IsRunning{false};

 private:
  void Body();
};

struct TUnit {
  std::mutex CreateLock;  // the global objects and the timer
  TqxDeviceInfo* Device = nullptr;
  TqxNetworkAdapters* Adapters = nullptr;
  std::unique_ptr<vq::PeriodicTimer> Timer;
  std::unique_ptr<TvqRefreshJob> Job;

  // Guards both form caches and Clock.
  std::mutex CacheLock;
  vq::detail::TFormCache DeviceForm;
  vq::detail::TFormCache AdapterForm;
  vq::TDeviceClock Clock;

  // Recursive: a handler may create or destroy handlers while it is being notified.
  std::recursive_mutex RegistryLock;
  // Ids start at 1 and go up by one per registration, so a removed id is not handed out again
  // until the counter wraps.
  std::map<uint32_t, TqxDeviceInfoHandler*> Handlers;
  uint32_t NextHandlerId = 0;
  std::map<uint32_t, std::function<void(void*)>> AdapterListeners;
  uint32_t NextListenerId = 0;

  ~TUnit() {
    // Stops the timer when the static unit is destroyed at process end.
    if (Timer) Timer->Stop();
  }
};

TUnit& Unit() {
  // A function-local static, so the unit is built on first use and its initialisation is
  // thread-safe.
  static TUnit unit;
  return unit;
}

// The connection records of the model copy this machine's user and adapters through these.
void InstallGateSources() {
  // Each lambda goes through the globals on every call, so it sees objects that were re-created
  // after DeviceUnitFinalize.
  vq::TGateDeviceSources sources;
  sources.User = [] {
    TqxDeviceInfo* d = GlobalDeviceInfo;
    return vq::TGateDeviceUser{d->UserCaption(), d->UserDomain(), d->UserName()};
  };
  sources.NetworkAdapters = [](TRtcRecord& rec) { GlobalNetworkAdapters->ToRtcRecord(rec); };
  vq::SetGateDeviceSources(std::move(sources));
}

void EnsureObjects() {
  TUnit& u = Unit();
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(u.CreateLock);
    if (!u.Device) {
      u.Device = new TqxDeviceInfo(nullptr);
      created = true;
    }
    if (!u.Adapters) {
      u.Adapters = new TqxNetworkAdapters(nullptr);
      created = true;
    }
  }
  // Sources are installed outside CreateLock and only when an object was just made.
  if (created) InstallGateSources();
}

void NotifyAdapterListeners() {
  TUnit& u = Unit();
  std::lock_guard<std::recursive_mutex> lock(u.RegistryLock);
  // Ids are copied first and looked up again, so a listener may add or remove listeners while the
  // loop runs.
  std::vector<uint32_t> ids;
  for (const auto& [id, listener] : u.AdapterListeners) ids.push_back(id);
  for (uint32_t id : ids) {
    auto it = u.AdapterListeners.find(id);
    if (it == u.AdapterListeners.end() || !it->second) continue;
    try {
      auto listener = it->second;
      listener(&listener);
    } catch (...) {
    }
  }
}

bool TvqRefreshJob::Run() {
  // exchange returns the old value, so a run that overlaps a running one returns at once. The flag
  // is reset even if Body throws, because the catch swallows it.
  if (IsRunning.exchange(true)) return false;
  try {
    Body();
  } catch (...) {
  }
  IsRunning = false;
  return false;
}

void TvqRefreshJob::Body() {
  // Does nothing while AutoRefresh is off. Device info is not forced and so keeps its 10000 ms
  // window; adapters are forced. Listeners hear only of a changed adapter code form.
  if (!GlobalDeviceInfo->AutoRefresh()) return;
  std::string before = GlobalNetworkAdapters->AsCode();
  GlobalDeviceInfo->Refresh(false);
  GlobalNetworkAdapters->Refresh(true);
  NotifyDeviceInfoHandlers();
  if (GlobalNetworkAdapters->AsCode() != before) NotifyAdapterListeners();
}

}  // namespace

TqxDeviceInfo* TGlobalDeviceInfo::operator->() const {
  // The global objects are created lazily, on the first access through either wrapper.
  EnsureObjects();
  return Unit().Device;
}

TqxNetworkAdapters* TGlobalNetworkAdapters::operator->() const {
  EnsureObjects();
  return Unit().Adapters;
}

TqxDeviceInfoHandler::TqxDeviceInfoHandler() {
  TUnit& u = Unit();
  std::lock_guard<std::recursive_mutex> lock(u.RegistryLock);
  FHandlerID = ++u.NextHandlerId;
  u.Handlers[FHandlerID] = this;
}

TqxDeviceInfoHandler::~TqxDeviceInfoHandler() {
  TUnit& u = Unit();
  std::lock_guard<std::recursive_mutex> lock(u.RegistryLock);
  u.Handlers.erase(FHandlerID);
}

void TqxDeviceInfoHandler::SetOnChange(TqxDeviceInfoEvent h) {
  std::lock_guard<std::recursive_mutex> lock(Unit().RegistryLock);
  FOnChange = std::move(h);
}

void NotifyDeviceInfoHandlers() {
  TUnit& u = Unit();
  TqxDeviceInfo* device = GlobalDeviceInfo;
  // The lock is held while handlers run, so a handler cannot be destroyed by another thread
  // in the middle of its call; ids are looked up again because a handler may remove others.
  std::lock_guard<std::recursive_mutex> lock(u.RegistryLock);
  std::vector<uint32_t> ids;
  for (const auto& [id, handler] : u.Handlers) ids.push_back(id);
  for (uint32_t id : ids) {
    auto it = u.Handlers.find(id);
    if (it == u.Handlers.end()) continue;
    TqxDeviceInfoHandler* handler = it->second;
    // A copy is called, so a handler that replaces its own OnChange during the call does not
    // destroy the function that is running.
    auto onChange = handler->OnChange();
    if (!onChange) continue;
    try {
      onChange(handler, device);
    } catch (...) {
    }
  }
}

void StartDeviceRefresh() {
  TUnit& u = Unit();
  EnsureObjects();
  {
    std::lock_guard<std::mutex> lock(u.CreateLock);
    // The timer doubles as the started flag read by DeviceRefreshStarted, so a second call returns
    // here.
    if (u.Timer) return;
    u.Job = std::make_unique<TvqRefreshJob>();
    u.Timer = std::make_unique<vq::PeriodicTimer>();
    TvqRefreshJob* job = u.Job.get();
    u.Timer->Start(kRefreshInterval, [job] { job->Run(); });
  }
  // These run after CreateLock is released; Refresh calls DeviceRefreshStarted, which takes the
  // same non-recursive lock. With the timer now set, both calls do a full refresh.
  GlobalDeviceInfo->Refresh(true);
  GlobalNetworkAdapters->Refresh(true);
}

namespace vq {

void DeviceUnitInitialize() {
  EnsureObjects();
  if (AppInitLog("vqDevice", true)) StartDeviceRefresh();
}

void DeviceUnitFinalize() {
  AppInitLog("vqDevice", false);
  TUnit& u = Unit();
  // The objects are moved out under the lock and freed outside it. A later global access then
  // creates fresh objects through EnsureObjects.
  std::unique_ptr<vq::PeriodicTimer> timer;
  std::unique_ptr<TvqRefreshJob> job;
  TqxDeviceInfo* device = nullptr;
  TqxNetworkAdapters* adapters = nullptr;
  {
    std::lock_guard<std::mutex> lock(u.CreateLock);
    timer = std::move(u.Timer);
    job = std::move(u.Job);
    device = u.Device;
    adapters = u.Adapters;
    u.Device = nullptr;
    u.Adapters = nullptr;
  }
  if (timer) timer->Stop();  // waits for a run in progress before the objects go
  TvqBaseObject::Free(device);
  TvqBaseObject::Free(adapters);
  {
    std::lock_guard<std::mutex> lock(u.CacheLock);
    u.DeviceForm = {};
    u.AdapterForm = {};
  }
  detail::ClearHardwareIdCache();
  ClearCaptionCache();
}

void SetDeviceClock(TDeviceClock clock) {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  Unit().Clock = std::move(clock);
}

int64_t DeviceClockMs() {
  // The clock is copied under the lock and called outside it, so a test clock does not run while
  // CacheLock is held.
  TDeviceClock clock;
  {
    std::lock_guard<std::mutex> lock(Unit().CacheLock);
    clock = Unit().Clock;
  }
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gProgramStart)
      .count();
}

bool DeviceRefreshStarted() {
  std::lock_guard<std::mutex> lock(Unit().CreateLock);
  return Unit().Timer != nullptr;
}

uint32_t AddNetworkAdaptersListener(std::function<void(void*)> listener) {
  TUnit& u = Unit();
  std::lock_guard<std::recursive_mutex> lock(u.RegistryLock);
  uint32_t id = ++u.NextListenerId;
  u.AdapterListeners[id] = std::move(listener);
  return id;
}

void RemoveNetworkAdaptersListener(uint32_t id) {
  TUnit& u = Unit();
  std::lock_guard<std::recursive_mutex> lock(u.RegistryLock);
  u.AdapterListeners.erase(id);
}

void ClearAdapterCache() {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  // Clears both code and stamp, so the next adapter Refresh queries fully.
  Unit().AdapterForm = {};
}

namespace detail {

bool IsGlobalDevice(const void* device) {
  std::lock_guard<std::mutex> lock(Unit().CreateLock);
  return device && device == Unit().Device;
}

TFormCache DeviceCache() {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  return Unit().DeviceForm;
}

void StoreDeviceCache(const std::string& code) {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  Unit().DeviceForm.Code = code;
}

void StampDeviceCache(int64_t stamp) {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  Unit().DeviceForm.Stamp = stamp;
}

// The stamp becomes 0, so the device cache counts as expired once DeviceClockMs reaches 10000.
void ExpireDeviceCache() { StampDeviceCache(0); }

TFormCache AdapterCache() {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  return Unit().AdapterForm;
}

void StoreAdapterCache(const std::string& code) {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  Unit().AdapterForm.Code = code;
}

void StampAdapterCache(int64_t stamp) {
  std::lock_guard<std::mutex> lock(Unit().CacheLock);
  Unit().AdapterForm.Stamp = stamp;
}

}  // namespace detail

}  // namespace vq
