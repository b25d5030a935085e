// The server installation end to end: sign-in to the account service through the gateway on
// loopback, downloads from the vendor web server, the parameter file, the stand-in service
// listening on the chosen ports, reinstalling elsewhere and two servers side by side.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <functional>

#include "SetupPeers.h"
#include "VqTestSupport.h"
#include "account/vqModManager.LicenseCli.h"
#include "app/vqApplicationConsts.h"
#include "platform/ServiceManager.h"
#include "wizard/ufrmVQSetup_Main.h"
#include "wizard/ufrmVQSetup_ParamsServer.h"
#include "wizard/vqWin.Services.h"

namespace fs = std::filesystem;

namespace {

// Each run signs in through the peers' gateway, then installs one of the account's servers through
// the wizard pages.
class ServerInstall : public ::testing::Test {
 protected:
  struct Run {
    std::unique_ptr<TfrmVQSetup_Main> window;
    TfrmVQSetup_ParamsServer* page = nullptr;
    QString Log() const { return page->serverSetupLog->toPlainText(); }
    // Done reports whether the page reached completion.
    bool Done() const { return page->SetupComplete(); }
  };

  // One wizard run: sign in, choose the server of the given row, the folder and the ports, install.
  using TWatch = std::function<void(Run&)>;
  // Selects the server at row and the folder, then presses Next. It optionally overrides the two
  // ports, where 0 keeps the page's values, and presses Next again to install. Screenshots are
  // taken on both pages. It waits up to 90 s for completion or the failure text; on timeout the
  // run is still returned.
  std::unique_ptr<Run> Install(int row, const fs::path& folder, int port1 = 0, int port2 = 0,
                               const TWatch& whileRunning = {}) {
    auto run = std::make_unique<Run>();
    run->window = peers.SignedInWizard();
    run->window->SelectServer();
    run->page = frmVQSetup_ParamsServer;
    auto* page = run->page;
    page->server_List->setCurrentIndex(page->server_List->model()->index(row, 0));
    page->server_Folder->setText(QString::fromStdString(folder.string()));
    wiztest::Shot(run->window.get(), "server-selection");
    page->btnNavNextClick();
    if (port1) page->setupServer_Port1->setValue(port1);
    if (port2) page->setupServer_Port2->setValue(port2);
    wiztest::Shot(run->window.get(), "server-params");
    page->btnNavNextClick();
    if (whileRunning) whileRunning(*run);
    EXPECT_TRUE(peers.Dispatcher->WaitFor(
        [page] {
          return page->SetupComplete() || page->serverSetup_Desc->text() == QString::fromUtf8("Uygulama kurulamadı!");
        },
        std::chrono::seconds(90)))
        << run->Log().toStdString();
    return run;
  }

  // The registered image path, with quotes and arguments stripped as GetServiceImagePath does.
  static std::string ServiceProgram(const std::string& service) { return GetServiceImagePath(service); }
  std::string ServiceLog(const std::string& service) const {
    // The service's log file under the sandbox root, attached to failure messages.
    return vqtest::ReadFile(sandbox.Root() / "var" / "log" / "velquin" / (service + ".log"));
  }

  // The running service answers on a port with its code and ports.
  ::testing::AssertionResult Answers(uint16_t port, const std::string& code) {
    // Polls for up to 10 s until the reply contains the code, then requires the full banner that
    // ends in the code. On failure the message carries the reply and that service's log.
    std::string status;
    vqtest::WaitFor([&] { return (status = wiztest::ReadStatus(port)).find(code) != std::string::npos; },
                    std::chrono::seconds(10));
    if (status.find("Velquin Server " + code) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "port " << port << " answered \"" << status << "\"\n"
                                         << ServiceLog("VelquinServer_" + code);
  }

  vqtest::Sandbox sandbox;
  // Built after the sandbox, so every location it creates is already redirected.
  wiztest::SetupPeers peers{sandbox};
};

TEST_F(ServerInstall, ChangedPortsReachTheServiceAndAReinstallElsewhereReplacesIt) {
  const auto& server = peers.Servers[0];
  const std::string service = "VelquinServer_" + server.Code;
  const std::string program = "VelquinSrv-" + server.Code + ".exe";
  const uint16_t port1 = vqtest::FreePort(), port2 = vqtest::FreePort();
  const std::string prm = vq::ServerParamsFileName(program);
  const std::string srv = prm.substr(0, prm.size() - 4) + ".srv";
  vqtest::WriteFile(srv, "old settings");
  const fs::path first = sandbox.Root() / "opt" / "Velquin";
  {
    auto run = Install(0, first, port1, port2);
    ASSERT_TRUE(run->Done()) << run->Log().toStdString();
    EXPECT_EQ(run->page->btnNavNext->text(), "Kapat");
    EXPECT_TRUE(run->Log().endsWith(QString::fromUtf8("Kurulum tamamlandı."))) << run->Log().toStdString();
    EXPECT_TRUE(run->Log().contains(QString::fromUtf8("Sunucu Yazılımı indirildi.")));
    // No stop message appears on the first run, because no service existed yet.
    EXPECT_FALSE(run->Log().contains(QString::fromUtf8("durduruluyor")));  // nothing was there before
    wiztest::Shot(run->window.get(), "server-done");
  }
  vq::TServerParams params;
  ASSERT_TRUE(vq::ReadServerParamsFile(prm, params));
  EXPECT_EQ(params.ServerCode, server.Code);
  EXPECT_EQ(params.Key, server.Key);
  EXPECT_EQ(params.Port1, port1);
  EXPECT_EQ(params.Port2, port2);
  // The parameter file must have exactly owner read and write permissions.
  EXPECT_EQ(fs::status(prm).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(srv));
  EXPECT_EQ(ServiceProgram(service), (first / program).string());
  EXPECT_TRUE(IsServiceRunning("", service));
  EXPECT_TRUE(Answers(port1, server.Code));
  EXPECT_TRUE(Answers(port2, server.Code));
  EXPECT_TRUE(fs::exists(first / "Uninstall.exe"));
  EXPECT_TRUE(fs::exists(sandbox.Home() / "Desktop" / ("Velquin Sunucusu (" + server.Code + ").desktop")));

  // A second run into another folder with the account's own ports.
  const fs::path second = sandbox.Root() / "srv" / "Velquin";
  // Default ports this time. The log must show the old service being stopped and removed, and the
  // shortcut failing because it already exists. The old program file is gone, and the image path
  // points at the new folder.
  auto run = Install(0, second);
  ASSERT_TRUE(run->Done()) << run->Log().toStdString();
  const QString log = run->Log();
  for (const char* line : {"Sunucu hizmeti durduruluyor...", "Sunucu hizmeti durduruldu.",
                           "Sunucu hizmeti kaldırılıyor...", "Masaüstü kısayolu oluşturulamadı!"})
    EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
  EXPECT_FALSE(fs::exists(first / program));
  EXPECT_EQ(ServiceProgram(service), (second / program).string());
  ASSERT_TRUE(vq::ReadServerParamsFile(prm, params));
  EXPECT_EQ(params.Port1, server.Port1);
  EXPECT_TRUE(Answers(static_cast<uint16_t>(server.Port1), server.Code));
  // ReadStatus gives "" when nothing answers on the old port.
  EXPECT_EQ(wiztest::ReadStatus(port1), "");  // the old service is gone
  // Destroyed before the next wizard is built.
  run.reset();

  // Once more into the same folder: the registration stays, the program is replaced.
  auto again = Install(0, second);
  ASSERT_TRUE(again->Done()) << again->Log().toStdString();
  EXPECT_TRUE(again->Log().contains(QString::fromUtf8("Sunucu hizmeti durduruldu.")));
  EXPECT_FALSE(again->Log().contains(QString::fromUtf8("Sunucu hizmeti kaldırılıyor...")));
  EXPECT_EQ(ServiceProgram(service), (second / program).string());
  EXPECT_EQ(vqtest::ReadFile(second / program), wiztest::Standin("VelquinSrv.exe"));
  EXPECT_TRUE(Answers(static_cast<uint16_t>(server.Port1), server.Code))
      << again->Log().toStdString() << "\n"
      << ServiceLog(service) << "\nstate "
      << GetServiceState("", service);
}

TEST_F(ServerInstall, TwoServersOfOneAccountLiveSideBySide) {
  // The first run also brings the missing update service; the second finds it installed.
  ASSERT_TRUE(vq::CreateServiceManager()->Delete("VelquinUpdateSvc"));
  const fs::path folder = sandbox.Root() / "opt" / "Velquin";
  for (int row : {0, 1}) {
    auto run = Install(row, folder);
    ASSERT_TRUE(run->Done()) << run->Log().toStdString();
    const QString log = run->Log();
    EXPECT_EQ(log.contains(QString::fromUtf8("Güncelleme Modülü indirildi.")), row == 0) << log.toStdString();
    EXPECT_EQ(log.contains(QString::fromUtf8("Güncelleme hizmeti kuruluyor...")), row == 0) << log.toStdString();
    if (row == 0)
      EXPECT_TRUE(vqtest::WaitFor([] { return ServiceExists("", "VelquinUpdateSvc"); }, std::chrono::seconds(10)));
  }
  // Every server of the account has its own program file, parameter file, running service
  // answering on its Port1, and desktop shortcut.
  for (const auto& server : peers.Servers) {
    const std::string program = "VelquinSrv-" + server.Code + ".exe";
    SCOPED_TRACE(server.Code);
    EXPECT_TRUE(fs::exists(folder / program));
    EXPECT_TRUE(fs::exists(vq::ServerParamsFileName(program)));
    const std::string service = "VelquinServer_" + server.Code;
    EXPECT_TRUE(IsServiceRunning("", service)) << ServiceLog(service);
    EXPECT_TRUE(Answers(static_cast<uint16_t>(server.Port1), server.Code));
    EXPECT_TRUE(fs::exists(sandbox.Home() / "Desktop" / ("Velquin Sunucusu (" + server.Code + ").desktop")));
  }
}

TEST_F(ServerInstall, ATamperedProgramChangesNothingAndFailingDownloadsAreRetried) {
  std::string program = wiztest::Standin("VelquinSrv.exe");
  // The tampered download must leave no program, no service registration and no parameter file.
  // Back is visible and Next stays enabled.
  program[program.size() / 2] ^= 0x5a;
  peers.Web.AddFile("/tools/VelquinSrv.exe", program);
  const fs::path folder = sandbox.Root() / "opt" / "Velquin";
  const auto& server = peers.Servers[1];
  {
    auto run = Install(1, folder);
    EXPECT_FALSE(run->Done());
    EXPECT_TRUE(run->Log().endsWith(QString::fromUtf8("Hata: Uygulama dosyasının imzası doğrulanamadı!")))
        << run->Log().toStdString();
    EXPECT_TRUE(run->page->btnNavBack->isVisible());
    EXPECT_TRUE(run->page->btnNavNext->isEnabled());
    wiztest::Shot(run->window.get(), "server-refused");
  }
  EXPECT_FALSE(fs::exists(folder / ("VelquinSrv-" + server.Code + ".exe")));
  EXPECT_FALSE(ServiceExists("", "VelquinServer_" + server.Code));
  EXPECT_FALSE(fs::exists(vq::ServerParamsFileName("VelquinSrv-" + server.Code + ".exe")));

  peers.Web.AddFile("/tools/VelquinSrv.exe", wiztest::Standin("VelquinSrv.exe"));
  // The refused run fetched the file at least once, and the two faults plus a successful fetch add
  // three more, hence at least four requests.
  peers.Web.SetFaults("/tools/VelquinSrv.exe", {vqtest::Fault::ServerError, vqtest::Fault::CloseMidBody});
  // For the picture of the downloads under way, they are slowed down.
  if (wiztest::Shooting()) peers.Web.SetTrickle(32 * 1024, std::chrono::milliseconds(40));
  auto run = Install(1, folder, 0, 0, [this](Run& r) {
    peers.ShotWhileDownloading(r.window.get(), r.page->DownloadList, "server-downloading");
  });
  EXPECT_TRUE(run->Done()) << run->Log().toStdString();
  EXPECT_GE(peers.Web.RequestCount("/tools/VelquinSrv.exe"), 4);
  EXPECT_TRUE(Answers(static_cast<uint16_t>(server.Port1), server.Code));
}

// A program that cannot be put in place fails the installation and registers no service.
TEST_F(ServerInstall, AProgramThatCannotBeCopiedFailsTheInstallation) {
  // Sets the copy retries to 0 for this test only; the destructor sets them to 120 again, even
  // when an assertion returns early.
  struct OneAttempt {
    OneAttempt() { vq::SetProgramCopyRetries(0); }
    ~OneAttempt() { vq::SetProgramCopyRetries(120); }
  } oneAttempt;
  const auto& server = peers.Servers[1];
  const fs::path folder = sandbox.Root() / "opt" / "Velquin";
  fs::create_directories(folder / ("VelquinSrv-" + server.Code + ".exe") / "kept");  // a folder is never replaced
  auto run = Install(1, folder);
  EXPECT_FALSE(run->Done());
  EXPECT_TRUE(run->Log().endsWith(QString::fromUtf8("Hata: Uygulama dosyası kopyalanamadı!"))) << run->Log().toStdString();
  EXPECT_EQ(run->page->serverSetup_Desc->text(), QString::fromUtf8("Uygulama kurulamadı!"));
  EXPECT_TRUE(run->page->btnNavBack->isVisible());
  // The failed copy happens before any service is registered for this server.
  EXPECT_FALSE(ServiceExists("", "VelquinServer_" + server.Code));
  EXPECT_TRUE(fs::exists(folder / ("VelquinSrv-" + server.Code + ".exe") / "kept"));
}

}  // namespace
