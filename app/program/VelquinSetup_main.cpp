// The setup wizard: start-up, the UI loop until the wizard window closes, shut-down.
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/vqAppInit.h"
#include "device/vqDevice.h"
#include "platform/RootPrefix.h"
#include "wizard/ufrmVQSetup_Logon.h"
#include "wizard/ufrmVQSetup_Main.h"
#include "wizard/vqQtUiDispatcher.h"
#include "wizard/vqSetupAccount.h"
#include "wizard/vqWin.Services.h"
#include "platform/HeapTuning.h"

namespace {

// Every exception escaping a UI event goes to the application's exception event.
class TSetupApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      if (!vq::HandleApplicationException(std::current_exception())) std::terminate();
      return false;
    }
  }
};

// The wizard writes system folders and services: on the real root it runs as root, asking
// for it through pkexec. The display settings travel as separate arguments, never through a shell.
void ElevateIfNeeded(char** argv) {
  if (geteuid() == 0 || !vq::IsRealRoot() || std::getenv("VQ_SETUP_NO_ELEVATION")) return;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return;
  self[n] = '\0';
  std::vector<std::string> args = {"pkexec", "env"};
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "LANG"}) {
    if (const char* value = std::getenv(name)) args.push_back(std::string(name) + "=" + value);
  }
  args.push_back(self);
  for (char** a = argv + 1; *a; ++a) args.push_back(*a);
  std::vector<char*> raw;
  for (auto& s : args) raw.push_back(s.data());
  raw.push_back(nullptr);
  execvp("pkexec", raw.data());
  // Without pkexec the wizard carries on unelevated; the steps that need root report failure.
}

// The units that do something at start, in order, and their ends in reverse order.
class TUnits {
 public:
  TUnits() {
    // The log gate asks whether a service is starting: the probe must be there first.
    vq::InstallServiceStartingProbe();
    vq::AppInitInitialize();
    vq::DeviceUnitInitialize();
  }
  ~TUnits() {
    vq::DeviceUnitFinalize();
    vq::AppInitFinalize();
  }
};

}  // namespace

int main(int argc, char** argv) {
  vq::KeepHeapForStreams();
  ElevateIfNeeded(argv);
  TUnits units;
  TSetupApplication app(argc, argv);
  auto dispatcher = std::make_shared<vq::QtUiDispatcher>(&app);
  vq::SetUiDispatcher(dispatcher);
  // The account client, its sign-in screen and the account screens' seam.
  vq::InstallSetupAccount();
#ifdef VQ_WIZARD_DEV_SIGNIN
  SetSignInScreenFactory(CreateDevelopmentSignInScreen);
#endif
  int rc = 0;
  {
    TfrmVQSetup_Main window;
    window.show();
    rc = app.exec();
  }
  dispatcher->Close();
  vq::SetUiDispatcher(nullptr);
  return rc;
}
