/*
 * Tests the setup wizard window against a FakeAccount client and the development sign-in screen:
 * layout and first stage, sign-in to the application choice, moving between console and server
 * pages with their state kept, freeing on destruction, the folder failure path on both install
 * pages, and the server list filling the ports. The Wizard fixture installs both factories before
 * creating the window and clears them after freeing it. A last test checks QtUiDispatcher posting,
 * invoking from a worker thread, bounded waits and Close.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "VqTestSupport.h"
#include "account/vqGateLicense.h"
#include "platform/RtcValue.h"
#include "wizard/ufrmVQSetup_Logon.h"
#include "wizard/ufrmVQSetup_Main.h"
#include "wizard/ufrmVQSetup_ParamsConsole.h"
#include "wizard/ufrmVQSetup_ParamsServer.h"
#include "wizard/ufrmVQSetup_SelectApp.h"
#include "wizard/vqQtUiDispatcher.h"

namespace {

// Counts live instances through a shared atomic, which lets a test see that the window frees its
// client.
class FakeAccount : public TvqSetupAccountClient {
 public:
  explicit FakeAccount(std::atomic<int>* alive) : FAlive(alive) { ++*FAlive; }
  ~FakeAccount() override { --*FAlive; }
  void SetActive(bool active) override { Active = active; }
  TvqLicense* License() const override { return FLicense.get(); }
  void AddServer(const std::string& caption, const std::string& code, int port, int port2) {
    TRtcRecord rec;
    // Record fields: "ca" caption, "c" code, "k" key as "key-" plus the code, "p" and "p2" ports;
    // the server page shows these.
    rec.setWideString("ca", caption).setWideString("c", code).setWideString("k", "key-" + code);
    rec.setInteger("p", port).setInteger("p2", port2);
    FLicense->Servers().Add(rec);
  }
  bool Active = false;

 private:
  std::atomic<int>* FAlive;
  // Owned here; License hands out a raw pointer valid while this account lives.
  std::unique_ptr<TvqLicense> FLicense = std::make_unique<TvqLicense>();
};

// A wizard window in a sandbox, with the stand-in sign-in screen.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Factories go in before the window, since the window already holds its client right after
    // construction.
    SetSignInScreenFactory(CreateDevelopmentSignInScreen);
    SetSetupAccountClientFactory([this] {
      auto account = std::make_unique<FakeAccount>(&accounts);
      account->AddServer("Merkez", "MRK-1", 9000, 9001);
      account->AddServer("Şube", "SUBE", 0, 0);  // out of range: brought into 1..65535
      return account;
    });
    window = std::make_unique<TfrmVQSetup_Main>();
    window->show();
  }
  void TearDown() override {
    // The window and its account client are freed before the factories are cleared.
    window.reset();
    SetSignInScreenFactory(nullptr);
    SetSetupAccountClientFactory(nullptr);
  }
  void SignIn() {
    auto* button = frmVQSetup_Logon->findChild<QPushButton*>("btnDevSignIn");
    // ASSERT_NE returns only from this helper, so a test calling it goes on after a missing
    // button.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Unlike wiztest::Shot, it does not process pending events first.
  void Shot(QWidget* w, const char* name) {
    // Screenshots for the docs when asked for: VQ_SCREENSHOT_DIR=<folder>.
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR"))
      w->grab().save(QDir(dir).filePath(QString("wizard-%1.png").arg(name)));
  }

  vqtest::Sandbox sandbox;
  // Live FakeAccount count; the destruction test expects 1 while the window lives and 0 after.
  std::atomic<int> accounts{0};
  std::unique_ptr<TfrmVQSetup_Main> window;
};

TEST_F(Wizard, WindowLayoutAndStartsAtSignInWithAnActiveAccountClient) {
  EXPECT_EQ(window->size(), QSize(709, 325));
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Velquin Kurulum Sihirbazı"));
  EXPECT_EQ(window->Image1->geometry(), QRect(0, 0, 219, 326));
  EXPECT_EQ(window->panelForms->geometry(), QRect(219, 0, 490, 325));
  EXPECT_EQ(window->Stage(), ssLogin);
  ASSERT_NE(frmVQSetup_Logon, nullptr);
  EXPECT_TRUE(frmVQSetup_Logon->isVisible());
  EXPECT_EQ(frmVQSetup_SelectApp, nullptr);
  ASSERT_NE(window->LicClient(), nullptr);
  // The static cast holds because the fixture's factory only builds FakeAccount.
  EXPECT_TRUE(static_cast<FakeAccount*>(window->LicClient())->Active);
}

TEST_F(Wizard, SignInLeadsToChoiceAndLateSuccessIsIgnored) {
  SignIn();
  // The development sign-in completes within the click, so the stage is checked right away.
  EXPECT_EQ(window->Stage(), ssSelectApp);
  EXPECT_FALSE(frmVQSetup_Logon->isVisible());
  ASSERT_NE(frmVQSetup_SelectApp, nullptr);
  EXPECT_TRUE(frmVQSetup_SelectApp->isVisible());
  // Next stays disabled until an application is chosen, and Back is hidden on the first page after
  // sign-in.
  EXPECT_FALSE(frmVQSetup_SelectApp->btnNavNext->isEnabled());
  EXPECT_FALSE(frmVQSetup_SelectApp->btnNavBack->isVisibleTo(frmVQSetup_SelectApp));
  Shot(window.get(), "selectapp");

  // Next with nothing chosen does nothing; a second success after sign-in changes nothing.
  frmVQSetup_SelectApp->btnNavNextClick();
  // A success delivered again while already at the choice leaves the stage alone.
  frmVQSetup_Logon->Logon_OnSuccess(nullptr);
  EXPECT_EQ(window->Stage(), ssSelectApp);
  // Back from the choice does not return to sign-in.
  window->navigateBack();
  EXPECT_EQ(window->Stage(), ssSelectApp);
}

TEST_F(Wizard, ChoosingConsoleThenServerKeepsEachPageAndItsState) {
  SignIn();
  // Ticking the console choice is what enables Next.
  QTest::mouseClick(frmVQSetup_SelectApp->chConsole, Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_TRUE(frmVQSetup_SelectApp->btnNavNext->isEnabled());
  QTest::mouseClick(frmVQSetup_SelectApp->btnNavNext, Qt::LeftButton);
  EXPECT_EQ(window->Stage(), ssSetupParamsConsole);
  TfrmVQSetup_ParamsConsole* console = frmVQSetup_ParamsConsole;
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->isVisible());
  EXPECT_EQ(console->btnNavNext->text(), "Kur");
  Shot(window.get(), "console-folder");
  // A changed folder lets the test see the page keep it when reopened.
  console->console_Folder->setText("/somewhere/else");

  console->btnNavBackClick();
  EXPECT_EQ(window->Stage(), ssSelectApp);
  frmVQSetup_SelectApp->chServer->setChecked(true);
  frmVQSetup_SelectApp->btnNavNextClick();
  EXPECT_EQ(window->Stage(), ssSetupParamsServer);
  ASSERT_NE(frmVQSetup_ParamsServer, nullptr);
  // Showing the server page hides the console page.
  EXPECT_FALSE(console->isVisible());
  EXPECT_FALSE(frmVQSetup_ParamsServer->btnNavNext->isEnabled());  // no server chosen yet

  frmVQSetup_ParamsServer->btnNavBackClick();
  frmVQSetup_SelectApp->chConsole->setChecked(true);
  frmVQSetup_SelectApp->btnNavNextClick();
  // The same pointer shows the page is reused and not rebuilt.
  EXPECT_EQ(frmVQSetup_ParamsConsole, console);  // not created twice
  EXPECT_EQ(console->console_Folder->text(), "/somewhere/else");
}

TEST_F(Wizard, FinishGoesBackToServerAndDestructionFreesEverything) {
  SignIn();
  // Finish hides the choice; Back from finish lands on the server page.
  window->SelectFinish();
  EXPECT_FALSE(frmVQSetup_SelectApp->isVisible());
  window->navigateBack();
  EXPECT_EQ(window->Stage(), ssSetupParamsServer);
  // One client for the window's whole life.
  EXPECT_EQ(accounts.load(), 1);
  window.reset();
  // Destroying the window clears the global page pointers.
  EXPECT_EQ(frmVQSetup_Logon, nullptr);
  EXPECT_EQ(frmVQSetup_SelectApp, nullptr);
  EXPECT_EQ(frmVQSetup_ParamsServer, nullptr);
  EXPECT_EQ(accounts.load(), 0);
}

TEST_F(Wizard, ConsoleReportsAnUncreatableFolder) {
  SignIn();
  window->SelectConsole();
  TfrmVQSetup_ParamsConsole* console = frmVQSetup_ParamsConsole;
  // A regular file stands where a folder of the path must go.
  const auto blocker = sandbox.Dir() / "blocker";
  // A file at blocker makes blocker/Velquin impossible to create as a folder.
  vqtest::WriteFile(blocker, "x");
  console->console_Folder->setText(QString::fromStdString((blocker / "Velquin").string()));
  console->btnNavNextClick();
  // The console page stays at stage 1 with the failure shown; Next, now captioned "Vazgeç",
  // returns it to stage 0.
  EXPECT_EQ(console->PageStage(), 1);
  EXPECT_EQ(console->consoleSetup_Desc->text(), QString::fromUtf8("Uygulama kurulamadı!"));
  const QString log = console->consoleSetupLog->toPlainText();
  EXPECT_TRUE(log.contains(QString::fromUtf8("Klasör oluşturulamadı: ") +
                           QString::fromStdString((blocker / "Velquin").string() + "/")))
      << log.toStdString();
  EXPECT_TRUE(log.endsWith(QString::fromUtf8("Lütfen tekrar deneyin.")));
  EXPECT_TRUE(console->btnNavBack->isVisible());
  EXPECT_EQ(console->btnNavNext->text(), QString::fromUtf8("Vazgeç"));
  Shot(window.get(), "console-failed");
  console->btnNavNextClick();
  EXPECT_EQ(console->PageStage(), 0);
}

TEST_F(Wizard, ServerListFromTheAccountFillsThePortsStageAndStagesFollowNextAndBack) {
  SignIn();
  window->SelectServer();
  TfrmVQSetup_ParamsServer* server = frmVQSetup_ParamsServer;
  auto* model = server->server_List->model();
  // One row per AddServer call in the fixture.
  ASSERT_EQ(model->rowCount(), 2);
  const QStringList firstRow = {model->index(0, 0).data().toString(), model->index(0, 1).data().toString(),
                                model->index(0, 2).data().toString(), model->index(0, 3).data().toString()};
  EXPECT_EQ(firstRow, QStringList({"Merkez", "MRK-1", "9000", "9001"}));
  EXPECT_FALSE(server->btnNavNext->isEnabled());

  server->server_List->setCurrentIndex(model->index(1, 0));
  EXPECT_TRUE(server->btnNavNext->isEnabled());
  EXPECT_EQ(server->setupServer_Code->text(), "SUBE");
  EXPECT_EQ(server->setupServer_Caption->text(), QString::fromUtf8("Şube"));
  // Port 0 is brought up to the lowest allowed value, 1.
  EXPECT_EQ(server->setupServer_Port1->value(), 1);
  EXPECT_EQ(server->setupServer_Port2->value(), 1);
  // An emptied folder holds the installation back.
  const QString folder = server->server_Folder->text();
  server->server_Folder->clear();
  EXPECT_FALSE(server->btnNavNext->isEnabled());
  server->server_Folder->setText(folder);

  server->server_List->setCurrentIndex(model->index(0, 0));
  // The selection carries the record's key, "key-" plus the code.
  ASSERT_TRUE(server->SelectedServer().has_value());
  EXPECT_EQ(server->SelectedServer()->Key, "key-MRK-1");
  server->btnNavNextClick();
  // Next moves to the ports stage, captioned "Kur", with the ports taken from the selected row.
  EXPECT_EQ(server->PageStage(), 1);
  EXPECT_EQ(server->btnNavNext->text(), "Kur");
  EXPECT_TRUE(server->btnNavNext->isEnabled());
  EXPECT_EQ(server->setupServer_Port1->value(), 9000);
  EXPECT_EQ(server->setupServer_Port2->value(), 9001);

  // An uncreatable folder stops at the installation stage with the way back shown.
  const auto blocker = sandbox.Dir() / "blocker";
  vqtest::WriteFile(blocker, "x");
  server->server_Folder->setText(QString::fromStdString((blocker / "Velquin").string()));
  server->btnNavNextClick();
  // The server page's install stage is 2; the title and service name carry the server code.
  EXPECT_EQ(server->PageStage(), 2);
  EXPECT_EQ(server->labelTitle->text(), "Velquin Sunucusu (MRK-1)");
  EXPECT_EQ(server->svcName_Server, "VelquinServer_MRK-1");
  EXPECT_EQ(server->serverSetup_Desc->text(), QString::fromUtf8("Uygulama kurulamadı!"));
  // Exactly two lines, since the log is cleared before each attempt.
  EXPECT_EQ(server->serverSetupLog->toPlainText(),
            QString::fromUtf8("Klasör oluşturulamadı: %1/\nLütfen tekrar deneyin.")
                .arg(QString::fromStdString((blocker / "Velquin").string())));
  EXPECT_TRUE(server->btnNavBack->isVisible());
  Shot(window.get(), "server-failed");
  // Next at the failure goes back to stage 1, with the title losing its code.
  server->btnNavNextClick();
  EXPECT_EQ(server->PageStage(), 1);
  EXPECT_EQ(server->labelTitle->text(), "Velquin Sunucusu");
  server->btnNavBackClick();
  EXPECT_EQ(server->PageStage(), 0);
  EXPECT_TRUE(server->btnNavBack->isVisible());
}

TEST(QtUiDispatcher, PostsFromWorkersInvokesWithResultsAndWaitsKeepingEventsGoing) {
  auto dispatcher = std::make_shared<vq::QtUiDispatcher>(qApp);
  EXPECT_TRUE(dispatcher->IsMainThread());
  std::atomic<int> ran{0};
  bool onUiThread = false;
  std::thread worker([&] {
    EXPECT_FALSE(dispatcher->IsMainThread());
    dispatcher->Post([&] {
      onUiThread = dispatcher->IsMainThread();
      ++ran;
    });
    int value = 0;
    // Invoke from the worker runs the job on the UI thread and returns once it ran; a thrown
    // exception reaches the worker.
    EXPECT_TRUE(dispatcher->Invoke([&] { value = 42; }));
    EXPECT_EQ(value, 42);
    EXPECT_THROW(dispatcher->Invoke([] { throw std::runtime_error("x"); }), std::runtime_error);
  });
  // WaitFor on the UI thread keeps events flowing, so the posted job runs while waiting.
  EXPECT_TRUE(dispatcher->WaitFor([&] { return ran.load() == 1; }, std::chrono::seconds(10)));
  worker.join();
  EXPECT_TRUE(onUiThread);
  // A bounded wait that never holds returns false after its time.
  EXPECT_FALSE(dispatcher->WaitFor([] { return false; }, std::chrono::milliseconds(50)));
  // After Close jobs are refused, and those still queued are dropped.
  dispatcher->Post([&] { ++ran; });
  dispatcher->Close();
  EXPECT_FALSE(dispatcher->Post([&] { ++ran; }));
  // Running events now would run a dropped job; the count staying at 1 shows it was dropped.
  QCoreApplication::processEvents();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
