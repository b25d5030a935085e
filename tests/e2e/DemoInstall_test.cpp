// The whole system headless: the demo's peers as scripts/demo starts them, the wizard driven
// offscreen against them, the result checked on disk, in the registry store and the services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <sys/stat.h>

#include "DemoPeers.h"
#include "VqTestSupport.h"
#include "platform/DeploymentSettings.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"
#include "wizard/ufrmVQSetup_Logon.h"
#include "wizard/ufrmVQSetup_Main.h"
#include "account/vqModManager.LicenseCli.h"
#include "app/vqApplicationConsts.h"
#include "wizard/ufrmVQSetup_ParamsConsole.h"
#include "wizard/ufrmVQSetup_ParamsServer.h"
#include "wizard/ufrmVQSetup_SelectApp.h"
#include "wizard/vqQtUiDispatcher.h"
#include "wizard/vqSetupAccount.h"
#include "screens/guiScreen.LicenseSeam.h"

namespace fs = std::filesystem;

namespace {

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four free ports. The last two are what the server page later shows as its default ports.
    serverPorts = vqtest::FreePorts(4);
    ASSERT_EQ(serverPorts.size(), 4u);
    peers = std::make_unique<e2e::DemoPeers>(sandbox.Dir() / "demo", serverPorts);
    ASSERT_TRUE(peers->Ready()) << peers->Log();
    // The wizard in this process sees what the demo's wizard would see.
    root = peers->Value("root");
    home = peers->Value("home");
    // All four variables are set before the settings Reload below, which must then report no
    // problems.
    sandbox.SetEnv("VELQUIN_ROOT", root.string());
    sandbox.SetEnv("HOME", home.string());
    sandbox.SetEnv("XDG_DESKTOP_DIR", (home / "Desktop").string());
    sandbox.SetEnv("VELQUIN_SETUP_CONFIG", peers->Value("settings"));
    vq::DeploymentSettings::Reload();
    ASSERT_TRUE(vq::DeploymentSettings::Current()->Problems.empty());
    // The dispatcher wraps the Qt application. WaitFor goes through it so that Qt events keep
    // being processed while a test waits.
    dispatcher = std::make_shared<vq::QtUiDispatcher>(qApp);
    vq::SetUiDispatcher(dispatcher);
    // The program's own account client and sign-in screen.
    vq::InstallSetupAccount();
    vq::InstallLicenseAccountSeam();
  }

  void TearDown() override {
    // The window is destroyed first, before the peers are stopped and the factories it may use are
    // cleared.
    window.reset();
    if (peers) EXPECT_TRUE(peers->Stop()) << peers->Log();
    // Every service the run installed was stopped with the peers.
    auto services = vq::CreateServiceManager();
    for (const auto& name : services->List())
      EXPECT_EQ(services->Query(name).State, vq::ServiceState::Stopped) << name;
    // Resets the factories installed in SetUp so that the next test starts from the defaults.
    SetSignInScreenFactory(nullptr);
    SetSetupAccountClientFactory(nullptr);
    vq::SetAccountSeamFactory(nullptr);
    if (dispatcher) {
      // The dispatcher is unregistered before it is closed.
      vq::SetUiDispatcher(nullptr);
      dispatcher->Close();
    }
    vq::DeploymentSettings::Reload();
  }

  // Reads a file from the "tools" folder the script reported. Installed files are compared byte
  // for byte against these.
  std::string Tool(const char* name) const { return vqtest::ReadFile(fs::path(peers->Value("tools")) / name); }

  bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return dispatcher->WaitFor(condition, timeout);
  }

  template <class T>
  T* Find(const char* name) {
    auto* widget = window->findChild<QWidget*>(name);
    if (!widget) return nullptr;
    if (auto* typed = qobject_cast<T*>(widget)) return typed;
    return widget->findChild<T*>();
  }

  // Opens the wizard and signs in with the demo account the way a person does.
  void SignIn() {
    // A fresh window must open on the login stage.
    window = std::make_unique<TfrmVQSetup_Main>();
    window->show();
    ASSERT_EQ(window->Stage(), ssLogin);
    auto* email = Find<QLineEdit>("EMail");
    auto* password = Find<QLineEdit>("Password");
    auto* logon = Find<QPushButton>("Logon_Btn");
    ASSERT_TRUE(email && password && logon);
    // Signs in once the gateway connection is up with both streams open: a sign-in pressed
    // before that can stay in "connecting" (the account's first command is not sent).
    auto& client = static_cast<TvqSetupLicenseClient*>(window->LicClient())->Client();
    ASSERT_TRUE(WaitFor([&] { return client.GateClient()->Status() == gcs_Online && client.GateClient()->Ready(); }))
        << peers->Log();
    // The field is cleared first because keyClicks appends to whatever text is already there.
    email->clear();
    QTest::keyClicks(email, QString::fromStdString(peers->Value("email")));
    QTest::keyClicks(password, QString::fromStdString(peers->Value("password")));
    logon->click();
    // On timeout, the failure message carries the progress label's text, the account manager's
    // status and the script's log.
    ASSERT_TRUE(WaitFor([this] { return window->Stage() == ssSelectApp; }))
        << "sign-in did not finish: " << (Find<QLabel>("Progress_Status") ? Find<QLabel>("Progress_Status")->text().toStdString() : "")
        << " (account manager status " << int(client.LicenseManager()->Status()) << ")\n" << peers->Log();
  }

  // Ticks the server or console option, presses Next, and requires the matching parameters stage.
  void Choose(bool server) {
    ASSERT_NE(frmVQSetup_SelectApp, nullptr);
    (server ? frmVQSetup_SelectApp->chServer : frmVQSetup_SelectApp->chConsole)->setChecked(true);
    frmVQSetup_SelectApp->btnNavNextClick();
    ASSERT_EQ(window->Stage(), server ? ssSetupParamsServer : ssSetupParamsConsole);
  }

  vqtest::Sandbox sandbox;
  std::vector<uint16_t> serverPorts;
  std::unique_ptr<e2e::DemoPeers> peers;
  fs::path root, home;
  std::shared_ptr<vq::QtUiDispatcher> dispatcher;
  std::unique_ptr<TfrmVQSetup_Main> window;
};

TEST_F(Demo, ConsoleInstallationFromTheDemoVendorServer) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Choose(false));
  auto* page = frmVQSetup_ParamsConsole;
  ASSERT_NE(page, nullptr);
  // The install folder is placed inside the demo root that SetUp exported.
  const fs::path folder = root / "opt" / "Velquin";
  page->console_Folder->setText(QString::fromStdString(folder.string()));
  page->btnNavNextClick();
  // The wait also ends when the description shows this text, so a failed setup fails the next
  // assertion instead of waiting out the 60 s timeout.
  ASSERT_TRUE(WaitFor([page] {
    return page->SetupComplete() || page->consoleSetup_Desc->text() == QString::fromUtf8("Uygulama kurulamadı!");
  })) << page->consoleSetupLog->toPlainText().toStdString();
  ASSERT_TRUE(page->SetupComplete()) << page->consoleSetupLog->toPlainText().toStdString();

  // Files: exactly what the vendor web server served, signature trailer included.
  EXPECT_TRUE(vqtest::ReadFile(folder / "VelquinMgr.exe") == Tool("VelquinMgr.exe"));
  EXPECT_TRUE(vqtest::ReadFile(folder / "Uninstall.exe") == Tool("Uninstall.exe"));
  EXPECT_TRUE(vqtest::ReadFile(folder / "VelquinUpdateSvc.exe") == Tool("VelquinUpdateSvc.exe"));
  // The launcher lands in the desktop folder set through XDG_DESKTOP_DIR in SetUp and must
  // reference the installed executable.
  const std::string launcher = vqtest::ReadFile(home / "Desktop" / "Velquin Console.desktop");
  EXPECT_NE(launcher.find((folder / "VelquinMgr.exe").string()), std::string::npos) << launcher;

  // The uninstall entry is keyed with a backslash separator. Its UninstallString is the installed
  // Uninstall.exe followed by "/Console" and the quoted product name.
  const std::string entry = std::string(vq::kUninstallKey) + "\\Velquin Console";
  EXPECT_EQ(vq::RegistryStore().ReadText(entry, "UninstallString").value_or(""),
            (folder / "Uninstall.exe").string() + " /Console \"Velquin Console\"");

  // The update service registered itself from the installed folder and runs.
  auto services = vq::CreateServiceManager();
  EXPECT_TRUE(vqtest::WaitFor([&] { return services->Query("VelquinUpdateSvc").State == vq::ServiceState::Running; },
                              std::chrono::seconds(20)));
  vq::ServiceConfig config;
  ASSERT_TRUE(services->ReadConfig("VelquinUpdateSvc", config));
  EXPECT_NE(config.ImagePath.find((folder / "VelquinUpdateSvc.exe").string()), std::string::npos) << config.ImagePath;
}

TEST_F(Demo, ServerInstallationOfAnAccountServer) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(Choose(true));
  auto* page = frmVQSetup_ParamsServer;
  ASSERT_NE(page, nullptr);
  // The account's two servers, picked by code as a person would by its row.
  auto* model = page->server_List->model();
  ASSERT_EQ(model->rowCount(), 2);
  // Selects rows in turn until the selected server's code is DEMO02. If no row matches, the
  // assertions after the loop fail.
  for (int row = 0; row < model->rowCount(); ++row) {
    page->server_List->setCurrentIndex(model->index(row, 0));
    if (page->SelectedServer() && page->SelectedServer()->ServerCode == "DEMO02") break;
  }
  ASSERT_TRUE(page->SelectedServer());
  ASSERT_EQ(page->SelectedServer()->ServerCode, "DEMO02");
  const std::string key = page->SelectedServer()->Key;
  EXPECT_FALSE(key.empty());
  const fs::path folder = root / "opt" / "Velquin Sunucu";
  page->server_Folder->setText(QString::fromStdString(folder.string()));
  page->btnNavNextClick();
  // The first Next only moves to the port page, stage 1. The second Next starts the installation.
  ASSERT_EQ(page->PageStage(), 1);
  EXPECT_EQ(page->setupServer_Port1->value(), serverPorts[2]);
  EXPECT_EQ(page->setupServer_Port2->value(), serverPorts[3]);
  page->btnNavNextClick();
  ASSERT_TRUE(WaitFor([page] {
    return page->SetupComplete() || page->serverSetup_Desc->text() == QString::fromUtf8("Uygulama kurulamadı!");
  })) << page->serverSetupLog->toPlainText().toStdString();
  ASSERT_TRUE(page->SetupComplete()) << page->serverSetupLog->toPlainText().toStdString();

  // The installed program name carries the server code, yet it must be byte-identical to the
  // generic VelquinSrv.exe tool.
  const std::string program = "VelquinSrv-DEMO02.exe";
  EXPECT_TRUE(vqtest::ReadFile(folder / program) == Tool("VelquinSrv.exe"));
  EXPECT_TRUE(vqtest::ReadFile(folder / "Uninstall.exe") == Tool("Uninstall.exe"));
  EXPECT_TRUE(fs::exists(home / "Desktop" / "Velquin Sunucusu (DEMO02).desktop"));

  // The parameter file, enciphered with the demo's own settings key, owner-only.
  const std::string params = vq::ServerParamsFileName(program);
  vq::TServerParams read;
  ASSERT_TRUE(vq::ReadServerParamsFile(params, read)) << params;
  EXPECT_EQ(read.ServerCode, "DEMO02");
  EXPECT_EQ(read.Key, key);
  EXPECT_EQ(read.Port1, serverPorts[2]);
  EXPECT_EQ(read.Port2, serverPorts[3]);
  struct stat st {};
  ASSERT_EQ(::stat(params.c_str(), &st), 0);
  // No group or other permission bits may be set: mode 0600 passes, 0644 fails.
  EXPECT_EQ(st.st_mode & 077, 0u);

  // The service runs from the installed program and listens on the server's first port.
  auto services = vq::CreateServiceManager();
  const std::string service = ServerServiceName(program);
  EXPECT_EQ(service, "VelquinServer_DEMO02");
  EXPECT_EQ(services->Query(service).State, vq::ServiceState::Running);
  vq::ServiceConfig config;
  ASSERT_TRUE(services->ReadConfig(service, config));
  EXPECT_NE(config.ImagePath.find((folder / program).string()), std::string::npos) << config.ImagePath;
  // Each attempt uses a new io_context and socket. A connection succeeding means something listens
  // on serverPorts[2].
  EXPECT_TRUE(vqtest::WaitFor([&] {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), serverPorts[2]}, ec);
    return !ec;
  }));
  EXPECT_TRUE(vqtest::WaitFor([&] { return services->Query("VelquinUpdateSvc").State == vq::ServiceState::Running; },
                              std::chrono::seconds(20)));
}

}  // namespace
