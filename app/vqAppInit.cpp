// Start-up log lines and the application exception handler.
#include "vqAppInit.h"

#include <memory>
#include <mutex>

#include "vqUtils.h"

namespace {

// Decided once per process, or again after ResetLogGateForTesting: whether start-up logging is on,
// and whether the banner was written.
struct TLogGate {
  std::mutex Lock;
  bool Decided = false;
  bool Enabled = false;
  bool BannerWritten = false;
};

TLogGate& Gate() {
  static TLogGate gate;
  return gate;
}

struct TExceptionEventSlot {
  std::mutex Lock;
  vq::TApplicationExceptionEvent Event;
};

TExceptionEventSlot& EventSlot() {
  static TExceptionEventSlot slot;
  return slot;
}

// The single handler, created by AppInitInitialize and dropped by AppInitFinalize.
std::unique_ptr<TAppExceptionHandler>& HandlerInstance() {
  static std::unique_ptr<TAppExceptionHandler> handler;
  return handler;
}

}  // namespace

// The banner precedes the first line written while enabled. False when logging is off, which
// callers also use to skip their set-up.
bool AppInitLog(const std::string& unitName, bool initialization) {
  TLogGate& gate = Gate();
  std::lock_guard lock(gate.Lock);
  if (!gate.Decided) {
    gate.Enabled = IsDesktopRun() || HasServiceSwitch();
    gate.Decided = true;
  }
  if (!gate.Enabled) return false;
  if (!gate.BannerWritten) {
    vqLog("--------------- Application Start ---------------", "AppInit");
    gate.BannerWritten = true;
  }
  vqLog(unitName + (initialization ? " -> initialization" : " -> finalization"), "AppInit");
  return true;
}

TAppExceptionHandler::TAppExceptionHandler() {
  // Installs itself as the process exception event; the destructor clears it again.
  vq::SetApplicationExceptionEvent([this](const std::exception_ptr& error) { AppException(error); });
}

TAppExceptionHandler::~TAppExceptionHandler() {
  vq::SetApplicationExceptionEvent({});
}

void TAppExceptionHandler::AppException(const std::exception_ptr& /*error*/) {}

namespace vq {

void SetApplicationExceptionEvent(TApplicationExceptionEvent event) {
  std::lock_guard lock(EventSlot().Lock);
  EventSlot().Event = std::move(event);
}

// Copies the event under the lock and calls it outside, so the event may replace itself without
// deadlock. True means an event existed, even if it threw.
bool HandleApplicationException(const std::exception_ptr& error) {
  TApplicationExceptionEvent event;
  {
    std::lock_guard lock(EventSlot().Lock);
    event = EventSlot().Event;
  }
  if (!event) return false;
  try {
    event(error);
  } catch (...) {
    // An exception from the event itself must not escape into the event loop either.
  }
  return true;
}

void AppInitInitialize() {
  vqLog("Service Name: " + GetServiceName());
  // The handler is created only when start-up logging is enabled, and only once.
  if (AppInitLog("qxAppInit", true) && !HandlerInstance())
    HandlerInstance() = std::make_unique<TAppExceptionHandler>();
}

void AppInitFinalize() {
  if (AppInitLog("qxAppInit", false)) HandlerInstance().reset();
}

void ResetLogGateForTesting() {
  std::lock_guard lock(Gate().Lock);
  Gate().Decided = Gate().Enabled = Gate().BannerWritten = false;
}

}  // namespace vq
