/*
 * Brings up the loopback peers a wizard test needs and offers helpers for screenshots and for
 * reading what a port answers. The constructor creates one account with two servers through the
 * admin command, starts the gateway with the account module over the same database, and gives the
 * web server the tool files. It then writes the setup config, points VELQUIN_SETUP_CONFIG at it,
 * and installs the Qt dispatcher and the setup account. The destructor stops every listed service,
 * clears the factories and the dispatcher, stops the gateway and restores the wait times and the
 * setup pause. SignedInWizard signs in through the real screen and waits for the application
 * choice with both servers loaded.
 */
#include "SetupPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "VqTestSupport.h"
#include "account/vqGateLicense.h"
#include "platform/DeploymentSettings.h"
#include "platform/ServiceManager.h"
#include "platform/UiDispatcher.h"
#include "server/AccountAdmin.h"
#include "wizard/ufrmVQSetup_Logon.h"
#include "wizard/ufrmVQSetup_Main.h"
#include "wizard/ufrmVQSetup_ParamsServer.h"
#include "wizard/vqSetupAccount.h"
#include "wizard/vqWin.Services.h"
#include "screens/guiScreen.Account.h"
#include "screens/guiScreen.SingIn.h"

namespace fs = std::filesystem;

namespace wiztest {
namespace {

// Returns the last non-empty line of the test public key file that does not start with
// "untrusted". A missing file or no such line gives "".
std::string PublicKeyLine() {
  std::ifstream in(fs::path(VQ_TEST_SOURCE_DIR) / "keys" / "velquin-test.pub");
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty() && line.rfind("untrusted", 0) != 0) last = line;
  return last;
}

// Runs the account admin command in process with "--db <db>" placed in front of args. A nonzero
// exit fails the test with its stderr, but stdout is still returned. The argv pointers point into
// args, which outlives the call.
std::string Admin(const std::string& db, std::vector<std::string> args) {
  args.insert(args.begin(), {"--db", db});
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  EXPECT_EQ(vq::RunAccountAdmin(static_cast<int>(argv.size()), argv.data(), out, err), 0) << err.str();
  return out.str();
}

// The key is the last word the admin command prints.
std::string LastWord(const std::string& text) {
  // For example, "server added KEY" gives "KEY"; text with no words gives "".
  std::istringstream in(text);
  std::string word, last;
  while (in >> word) last = word;
  return last;
}

}  // namespace

// Reads the named file from the build's standins folder into a string; the constructor serves
// these under /tools/.
std::string Standin(const char* name) {
  return vqtest::ReadFile(fs::path(VQ_BINARY_DIR) / "standins" / name);
}

void SetupPeers::ShotWhileDownloading(QWidget* window, QAbstractItemView* list, const char* name) {
  // The WaitFor result is ignored, so after 20 s without progress the picture is still taken.
  if (!Shooting()) return;
  const QAbstractItemModel* model = list->model();
  Dispatcher->WaitFor(
      [&] {
        // Progress shows as text in column 1 of any row, which is the progress column of the
        // install page's list; rows are rescanned on every poll.
        for (int i = 0; i < model->rowCount(); ++i)
          if (!model->index(i, 1).data().toString().isEmpty()) return true;
        return false;
      },
      std::chrono::seconds(20));
  Shot(window, name);
}

std::string ReadStatus(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Each recv waits at most 5 s, so a peer that keeps the connection open without sending ends the
  // read instead of blocking; failed connect returns "".
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::string text;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    char buf[256];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof(buf), 0)) > 0) text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// Only the variable's presence counts, so an empty value also turns shooting on.
bool Shooting() { return std::getenv("VQ_SCREENSHOT_DIR") != nullptr; }

void Shot(QWidget* widget, const char* name) {
  if (!Shooting()) return;
  // Pending paint and layout events run first, so the grab shows the current state.
  QApplication::processEvents();
  widget->grab().save(QString("%1/wizard-%2.png").arg(std::getenv("VQ_SCREENSHOT_DIR"), name));
}

SetupPeers::SetupPeers(vqtest::Sandbox& sandbox) {
  const std::string db = (sandbox.Dir() / "accounts.db").string();
  Admin(db, {"create-account", kEmail, kPassword});
  // Replacing a server ends every process of its program's name on the machine, so tests that
  // run side by side use codes of their own; the screenshots keep the plain ones.
  const std::string tag = Shooting() ? "" : std::to_string(::getpid() % 100000);
  const std::string codes[2] = {"MRK-1" + tag, "SUBE-2" + tag};
  for (int i = 0; i < 2; ++i) {
    Servers[i].Code = codes[i];
    Servers[i].Port1 = vqtest::FreePort();
    Servers[i].Port2 = vqtest::FreePort();
    // The server's key is read from the add-server output; each server gets its own pair of free
    // ports.
    Servers[i].Key = LastWord(Admin(db, {"add-server", kEmail, codes[i], std::to_string(Servers[i].Port1),
                                         std::to_string(Servers[i].Port2)}));
  }
  // The store opens the same database after the admin command has filled it.
  FStore = std::make_unique<vq::AccountStore>(db);
  vq::AccountService::Options options;
  options.Outbox = sandbox.Dir() / "outbox";
  options.HashIterations = 1000;
  vq::TGateServerConfig config;
  // Port 0 lets the system pick; the real port is read back through Ports()[0] for the config.
  config.Listen = {{"127.0.0.1", 0}};
  // Must equal key_seed written to setup.conf below, which the wizard reads to reach this gateway.
  config.KeySeed = "T11**X22";
  FGate = std::make_unique<vq::TGateServer>(config);
  FGate->RegisterModule(0, std::make_shared<vq::AccountGateModule>(*FStore, options));
  std::string error;
  // A failed start fails the test, but construction goes on.
  EXPECT_TRUE(FGate->Start(error)) << error;

  for (const char* name : {"VelquinSrv.exe", "Uninstall.exe", "VelquinMgr.exe", "VelquinUpdateSvc.exe"})
    Web.AddFile(std::string("/tools/") + name, Standin(name));
  const auto ini = sandbox.Dir() / "setup.conf";
  const std::string gatePort = std::to_string(FGate->Ports()[0]);
  // Both gateway ports name the single port the gateway listens on.
  vqtest::WriteFile(ini, "[gateway]\nhost=127.0.0.1\nport1=" + gatePort + "\nport2=" + gatePort +
                             "\nkey_seed=T11**X22\n[vendor]\nweb_host=127.0.0.1:" + std::to_string(Web.Port()) +
                             "\npublic_key=" + PublicKeyLine() + "\n");
  sandbox.SetEnv("VELQUIN_SETUP_CONFIG", ini.string());
  // Settings are reread so the wizard sees the new config file.
  vq::DeploymentSettings::Reload();
  // The update service counts as installed, so no test leaves it running.
  vq::ServiceConfig svc{"VelquinUpdateSvc", "VelquinUpdateSvc", "/bin/true", 3};
  // Registered under the update service name the install page checks, so its download is skipped.
  EXPECT_TRUE(vq::CreateServiceManager()->Create(svc));
  vq::TServiceWaitTimes waits;
  // Short stop polling; the destructor puts back the defaults with an empty value.
  waits.StopStep = std::chrono::milliseconds(200);
  waits.StopLimit = std::chrono::seconds(15);
  vq::SetServiceWaitTimes(waits);
  // The destructor restores this pause to 3 s.
  vq::SetServerSetupPause(std::chrono::milliseconds(300));

  Dispatcher = std::make_shared<vq::QtUiDispatcher>(qApp);
  // Installed before InstallSetupAccount, which runs after it.
  vq::SetUiDispatcher(Dispatcher);
  vq::InstallSetupAccount();
}

SetupPeers::~SetupPeers() {
  auto services = vq::CreateServiceManager();
  // Stops every service the manager lists, including the update service created above.
  for (const std::string& name : services->List()) services->Stop(name);
  SetSetupAccountClientFactory(nullptr);
  SetSignInScreenFactory(nullptr);
  vq::SetAccountSeamFactory(nullptr);
  // The global dispatcher is cleared before Close, after which Close refuses new jobs and drops
  // queued ones.
  vq::SetUiDispatcher(nullptr);
  Dispatcher->Close();
  FGate->Stop();
  vq::SetServiceWaitTimes({});
  vq::SetServerSetupPause(std::chrono::seconds(3));
}

std::unique_ptr<TfrmVQSetup_Main> SetupPeers::SignedInWizard() {
  auto window = std::make_unique<TfrmVQSetup_Main>();
  window->show();
  // Both casts give null when other factories are installed; the test then fails and gets the
  // window unsigned.
  auto* account = dynamic_cast<TvqSetupLicenseClient*>(window->LicClient());
  auto* signIn = dynamic_cast<TvqAccountSignInScreen*>(frmVQSetup_Logon->SignInScreen());
  EXPECT_TRUE(account && signIn);
  if (!account || !signIn) return window;
  // Through the sign-in screen, as a person would.
  TguiScreenSingIn* screen = signIn->Screen();
  screen->EMail->SetText(kEmail);
  screen->Password->SetText(kPassword);
  if (Shooting()) {
    // Waits for the screen to settle on its enabled button before the first picture.
    Dispatcher->WaitFor([&] { return screen->SingUp->Enabled(); }, std::chrono::seconds(10));
    Shot(window.get(), "signin");
  }
  screen->SignIn();
  Shot(window.get(), "signin-progress");
  // Taken once; the wait below rereads the same license on each poll.
  const TvqLicense& license = account->Client().LicenseManager()->License();
  TfrmVQSetup_Main* w = window.get();
  // Done when the window is at the application choice and the license holds both servers; on
  // timeout the message reports every stage and status.
  EXPECT_TRUE(Dispatcher->WaitFor([&] { return w->Stage() == ssSelectApp && license.Servers().Count() == 2; },
                                  std::chrono::seconds(30)))
      << "sign-in stage " << screen->Stage() << ", servers " << license.Servers().Count() << ", manager status "
      << account->Client().LicenseManager()->Status() << ", error " << account->Client().LicenseManager()->ErrorCode()
      << ", gateway login " << account->Client().GateClient()->LoginStatus();
  return window;
}

}  // namespace wiztest
