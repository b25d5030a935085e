// The whole system headless: the demo's peers as scripts/demo starts them, the wizard driven
// offscreen against them, the result checked on disk, in the registry store and the services.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "DemoPeers.h"
#include "VqTestSupport.h"
#include "platform/DeploymentSettings.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"
#include "wizard/ufrmVQSetup_Logon.h"
#include "wizard/ufrmVQSetup_Main.h"
#include "wizard/ufrmVQSetup_ParamsConsole.h"
#include "wizard/vqQtUiDispatcher.h"

namespace fs = std::filesystem;

namespace {

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    serverPorts = e2e::FreePorts(4);
    ASSERT_EQ(serverPorts.size(), 4u);
    peers = std::make_unique<e2e::DemoPeers>(sandbox.Dir() / "demo", serverPorts);
    ASSERT_TRUE(peers->Ready()) << peers->Log();
    // The wizard in this process sees what the demo's wizard would see.
    root = peers->Value("root");
    home = peers->Value("home");
    sandbox.SetEnv("VELQUIN_ROOT", root.string());
    sandbox.SetEnv("HOME", home.string());
    sandbox.SetEnv("XDG_DESKTOP_DIR", (home / "Desktop").string());
    sandbox.SetEnv("VELQUIN_SETUP_CONFIG", peers->Value("settings"));
    vq::DeploymentSettings::Reload();
    ASSERT_TRUE(vq::DeploymentSettings::Current()->Problems.empty());
    dispatcher = std::make_shared<vq::QtUiDispatcher>(qApp);
    vq::SetUiDispatcher(dispatcher);
  }

  void TearDown() override {
    window.reset();
    if (peers) EXPECT_TRUE(peers->Stop()) << peers->Log();
    // Every service the run installed was stopped with the peers.
    auto services = vq::CreateServiceManager();
    for (const auto& name : services->List())
      EXPECT_EQ(services->Query(name).State, vq::ServiceState::Stopped) << name;
    SetSignInScreenFactory(nullptr);
    if (dispatcher) {
      vq::SetUiDispatcher(nullptr);
      dispatcher->Close();
    }
    vq::DeploymentSettings::Reload();
  }

  std::string Tool(const char* name) const { return vqtest::ReadFile(fs::path(peers->Value("tools")) / name); }

  bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return dispatcher->WaitFor(condition, timeout);
  }

  void OpenWizard() {
    window = std::make_unique<TfrmVQSetup_Main>();
    window->show();
  }

  vqtest::Sandbox sandbox;
  std::vector<uint16_t> serverPorts;
  std::unique_ptr<e2e::DemoPeers> peers;
  fs::path root, home;
  std::shared_ptr<vq::QtUiDispatcher> dispatcher;
  std::unique_ptr<TfrmVQSetup_Main> window;
};

TEST_F(Demo, ConsoleInstallationFromTheDemoVendorServer) {
  OpenWizard();
  window->SelectApp();
  window->SelectConsole();
  auto* page = frmVQSetup_ParamsConsole;
  ASSERT_NE(page, nullptr);
  const fs::path folder = root / "opt" / "Velquin";
  page->console_Folder->setText(QString::fromStdString(folder.string()));
  page->btnNavNextClick();
  ASSERT_TRUE(WaitFor([page] {
    return page->SetupComplete() || page->consoleSetup_Desc->text() == QString::fromUtf8("Uygulama kurulamadı!");
  })) << page->consoleSetupLog->toPlainText().toStdString();
  ASSERT_TRUE(page->SetupComplete()) << page->consoleSetupLog->toPlainText().toStdString();

  // Files: exactly what the vendor web server served, signature trailer included.
  EXPECT_TRUE(vqtest::ReadFile(folder / "VelquinMgr.exe") == Tool("VelquinMgr.exe"));
  EXPECT_TRUE(vqtest::ReadFile(folder / "Uninstall.exe") == Tool("Uninstall.exe"));
  EXPECT_TRUE(vqtest::ReadFile(folder / "VelquinUpdateSvc.exe") == Tool("VelquinUpdateSvc.exe"));
  const std::string launcher = vqtest::ReadFile(home / "Desktop" / "Velquin Console.desktop");
  EXPECT_NE(launcher.find((folder / "VelquinMgr.exe").string()), std::string::npos) << launcher;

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

}  // namespace
