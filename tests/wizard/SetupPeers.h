#pragma once
// The peers of a wizard run on loopback: the account gateway with the account service (one
// account, two servers), the vendor web server serving the signed stand-ins, the deployment
// settings naming them, and the UI dispatcher. Every service a test started is stopped when the
// peers go. Construct after the sandbox.
#include <QAbstractItemView>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "FaultHttpServer.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"
#include "wizard/vqQtUiDispatcher.h"

class TfrmVQSetup_Main;
namespace vqtest {
class Sandbox;
}

namespace wiztest {

// The signed stand-in program of the build.
std::string Standin(const char* name);

struct TAccountServer {
  std::string Code, Key;
  int Port1 = 0, Port2 = 0;
};

class SetupPeers {
 public:
  explicit SetupPeers(vqtest::Sandbox& sandbox);
  ~SetupPeers();

  static constexpr const char* kEmail = "ali@example.com";
  static constexpr const char* kPassword = "secret1";
  // The account's servers, as the account service holds them.
  TAccountServer Servers[2];

  vqtest::FaultHttpServer Web;
  std::shared_ptr<vq::QtUiDispatcher> Dispatcher;

  // A wizard window signed in to the account, at the application choice.
  std::unique_ptr<TfrmVQSetup_Main> SignedInWizard();
  // When shooting: waits (up to 20 s) until a download of the list shows progress, then takes
  // the picture of the window.
  void ShotWhileDownloading(QWidget* window, QAbstractItemView* list, const char* name);

 private:
  std::unique_ptr<vq::AccountStore> FStore;
  std::unique_ptr<vq::TGateServer> FGate;
};

// What a loopback service answers on a port ("" when nothing listens).
std::string ReadStatus(uint16_t port);

// Pictures for the docs, only when VQ_SCREENSHOT_DIR names a folder: docs/screenshots/wizard-<name>.png.
bool Shooting();
void Shot(QWidget* widget, const char* name);

}  // namespace wiztest
