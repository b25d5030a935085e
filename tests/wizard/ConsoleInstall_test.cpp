// The console installation end to end: downloads from a loopback vendor web server, the
// signature check, copying, the launcher and the uninstall entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <functional>
#include <fstream>

#include "SetupPeers.h"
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

using wiztest::Standin;

// Each run signs in to the account service through the gateway first.
class ConsoleInstall : public ::testing::Test {
 protected:
  // A wizard run up to the end of the console installation into folder.
  struct Run {
    // Owns the wizard window; page points at the frmVQSetup_ParamsConsole global and is not owned.
    std::unique_ptr<TfrmVQSetup_Main> window;
    TfrmVQSetup_ParamsConsole* page = nullptr;
    QString Log() const { return page->consoleSetupLog->toPlainText(); }
  };
  // Signs in, selects the console, sets the folder and presses Next. whileRunning can then act
  // during the installation, such as taking screenshots. It then waits up to 60 s on the
  // dispatcher until the page reports completion or its description shows the failure text. A
  // timeout only adds a failed expectation; the run is still returned for inspection.
  std::unique_ptr<Run> Install(const fs::path& folder, const std::function<void(Run&)>& whileRunning = {}) {
    auto run = std::make_unique<Run>();
    run->window = peers.SignedInWizard();
    // A signed-in wizard starts on the application selection stage.
    EXPECT_EQ(run->window->Stage(), ssSelectApp);
    run->window->SelectConsole();
    run->page = frmVQSetup_ParamsConsole;
    run->page->console_Folder->setText(QString::fromStdString(folder.string()));
    run->page->btnNavNextClick();
    if (whileRunning) whileRunning(*run);
    auto* page = run->page;
    EXPECT_TRUE(peers.Dispatcher->WaitFor(
        [page] {
          return page->SetupComplete() ||
                 page->consoleSetup_Desc->text() == QString::fromUtf8("Uygulama kurulamadı!");
        },
        std::chrono::seconds(60)))
        << run->Log().toStdString();
    return run;
  }

  // Declared before peers, so the environment is redirected before peers is built, and restored
  // only after peers is destroyed.
  vqtest::Sandbox sandbox;
  wiztest::SetupPeers peers{sandbox};
  // A reference into peers, valid for the fixture's lifetime.
  vqtest::FaultHttpServer& web = peers.Web;
};

TEST_F(ConsoleInstall, InstallsThenASecondRunKeepsABackupAndReportsTheLauncher) {
  const fs::path folder = sandbox.Root() / "opt" / "Velquin";
  {
    // The inner block destroys the first wizard before the second run starts.
    auto run = Install(folder);
    ASSERT_TRUE(run->page->SetupComplete()) << run->Log().toStdString();
    EXPECT_EQ(run->page->btnNavNext->text(), "Kapat");
    const QString log = run->Log();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Yönetici Yazılımı indirildi.")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("Masaüstü kısayolu oluşturuldu.")));
    EXPECT_TRUE(log.endsWith(QString::fromUtf8("Kurulum tamamlandı."))) << log.toStdString();
    EXPECT_EQ(vqtest::ReadFile(folder / "VelquinMgr.exe"), Standin("VelquinMgr.exe"));
    EXPECT_TRUE(fs::exists(folder / "Uninstall.exe"));
    EXPECT_TRUE(fs::exists(sandbox.Home() / "Desktop" / "Velquin Console.desktop"));
    wiztest::Shot(run->window.get(), "console-done");
  }
  // A damaged entry is written anew by the second run.
  const std::string entry = std::string(vq::kUninstallKey) + "\\Velquin Console";
  vq::RegistryStore().WriteText(entry, "UninstallString", "stale");
  fs::remove(folder / "Uninstall.exe");
  auto run = Install(folder);
  EXPECT_EQ(vq::RegistryStore().ReadText(entry, "UninstallString").value_or(""),
            (folder / "Uninstall.exe").string() + " /Console \"Velquin Console\"");
  ASSERT_TRUE(run->page->SetupComplete()) << run->Log().toStdString();
  // The shortcut from the first run already exists, so its creation is logged as failed, yet the
  // installation still completes.
  EXPECT_TRUE(run->Log().contains(QString::fromUtf8("Masaüstü kısayolu oluşturulamadı!")));
  EXPECT_TRUE(fs::exists(folder / "Uninstall.exe"));
  // Files named with the VelquinMgr_ prefix are the backups; exactly one comes from replacing the
  // first run's program.
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("VelquinMgr_", 0) == 0) ++backups;
  EXPECT_EQ(backups, 1);
}

TEST_F(ConsoleInstall, DownloadsThatFailAFewTimesStillInstall) {
  // The first two requests fail with a server error and then a body cut short, so at least three
  // requests show that a later one succeeded.
  web.SetFaults("/tools/VelquinMgr.exe", {vqtest::Fault::ServerError, vqtest::Fault::CloseMidBody});
  // Downloads are slowed only when screenshots are being taken, so the picture catches them under
  // way.
  if (wiztest::Shooting()) web.SetTrickle(32 * 1024, std::chrono::milliseconds(40));
  auto run = Install(sandbox.Root() / "opt" / "Velquin", [this](Run& r) {
    peers.ShotWhileDownloading(r.window.get(), r.page->DownloadList, "console-downloading");
  });
  EXPECT_TRUE(run->page->SetupComplete()) << run->Log().toStdString();
  EXPECT_GE(web.RequestCount("/tools/VelquinMgr.exe"), 3);
}

TEST_F(ConsoleInstall, ATamperedProgramIsRefusedAndACompanionIsNotCopied) {
  std::string program = Standin("VelquinMgr.exe");
  // One flipped byte in the middle breaks the signature. The refusal must be the last log line, no
  // program is copied, and Back stays available.
  program[program.size() / 2] ^= 0x5a;
  web.AddFile("/tools/VelquinMgr.exe", program);
  const fs::path folder = sandbox.Root() / "opt" / "Velquin";
  auto run = Install(folder);
  EXPECT_FALSE(run->page->SetupComplete());
  EXPECT_TRUE(run->Log().endsWith(QString::fromUtf8("Hata: Uygulama dosyasının imzası doğrulanamadı!")))
      << run->Log().toStdString();
  EXPECT_FALSE(fs::exists(folder / "VelquinMgr.exe"));
  EXPECT_TRUE(run->page->btnNavBack->isVisible());
  wiztest::Shot(run->window.get(), "console-refused");

  std::string uninstaller = Standin("Uninstall.exe");
  // The program is sound this time but the uninstaller is damaged at byte 100. The installation
  // completes, names Uninstall.exe as unverified and leaves it uncopied.
  uninstaller[100] ^= 0x5a;
  web.AddFile("/tools/Uninstall.exe", uninstaller);
  web.AddFile("/tools/VelquinMgr.exe", Standin("VelquinMgr.exe"));
  fs::remove(folder / "Uninstall.exe");  // the first run copied the sound one
  run.reset();  // one wizard at a time, as in the program
  auto second = Install(folder);
  EXPECT_TRUE(second->page->SetupComplete()) << second->Log().toStdString();
  EXPECT_TRUE(second->Log().contains(QString::fromUtf8("İmzası doğrulanamadı: Uninstall.exe")));
  EXPECT_FALSE(fs::exists(folder / "Uninstall.exe"));
}

}  // namespace
