#pragma once
// Start-up and shut-down of the program: the start-up log lines behind the log gate, and the
// application-wide exception handler that drops exceptions escaping user-interface events.
#include <exception>
#include <functional>
#include <string>

// The log gate: decided on the first call (IsDesktopRun or HasServiceSwitch) and never again.
// When it is on, writes the start banner once and "<unit> -> initialization" / "->
// finalization" to the log call and returns true; when off, writes nothing and returns false.
bool AppInitLog(const std::string& unitName, bool initialization);

// While an instance exists it is the application's exception event: every exception escaping a
// user-interface event reaches AppException and is dropped. Create and destroy on the UI thread.
class TAppExceptionHandler {
 public:
  TAppExceptionHandler();
  ~TAppExceptionHandler();
  TAppExceptionHandler(const TAppExceptionHandler&) = delete;
  TAppExceptionHandler& operator=(const TAppExceptionHandler&) = delete;

  void AppException(const std::exception_ptr& error);
};

namespace vq {

// The application's exception event (empty: none).
using TApplicationExceptionEvent = std::function<void(const std::exception_ptr&)>;
void SetApplicationExceptionEvent(TApplicationExceptionEvent event);

// Called by the GUI program (its notify override or event filter) with an exception that escaped
// a user-interface event. True when the exception event took it; false when there is none and the
// program's default handling applies.
bool HandleApplicationException(const std::exception_ptr& error);

// The unit's initialisation: logs "Service Name: ", then AppInitLog("qxAppInit", true) and, when
// that returns true, creates the one TAppExceptionHandler. Finalisation: AppInitLog("qxAppInit",
// false) and, when true, frees the handler. Call both on the main thread, first and last.
void AppInitInitialize();
void AppInitFinalize();

// Scope guard for the program entry: initialisation now, finalisation when it goes.
class TAppInitScope {
 public:
  TAppInitScope() { AppInitInitialize(); }
  ~TAppInitScope() { AppInitFinalize(); }
  TAppInitScope(const TAppInitScope&) = delete;
  TAppInitScope& operator=(const TAppInitScope&) = delete;
};

// For tests: forget the gate decision and the banner.
void ResetLogGateForTesting();

}  // namespace vq
