// The account screens against the real gateway and account service, in process on loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "../../app/vqApplicationConsts.h"
#include "SingUpFill.h"
#include "VqTestSupport.h"
#include "account/vqLicenseClient.h"
#include "guiScreen.LicenseSeam.h"
#include "guiScreen.SingIn.h"
#include "guiScreen.SingUp.h"
#include "platform/DeploymentSettings.h"
#include "platform/UiDispatcher.h"
#include "server/AccountAdmin.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"

namespace fs = std::filesystem;
using vq::TScreenLicStatus;

namespace {

// Upper bound in milliseconds for every wait in this file, including waits passed to the
// dispatcher.
constexpr int kWaitMs = 20000;

// The Qt main thread as the process's UI thread, as in the program.
class QtTestDispatcher final : public vq::UiDispatcher {
 public:
  // Jobs go to the Qt main thread through a queued call. The closed flag is checked both when
  // posting and when the job runs, so jobs already queued when Close is called do nothing. The
  // flag is held by shared pointer so the queued lambda can still read it after the dispatcher is
  // gone.
  bool Post(Job fn) override {
    if (FClosed->load()) return false;
    return QMetaObject::invokeMethod(
        qApp,
        [closed = FClosed, job = std::move(fn)] {
          if (!closed->load()) job();
        },
        Qt::QueuedConnection);
  }
  bool IsMainThread() const override { return QThread::currentThread() == qApp->thread(); }
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) override {
    // Timeouts are capped at kWaitMs. On the main thread qWaitFor keeps Qt events running so
    // queued jobs can run; other threads only poll.
    const auto ms = std::min<int64_t>(timeout.count(), kWaitMs);
    if (!IsMainThread()) return vqtest::WaitFor(condition, std::chrono::milliseconds(ms));
    return QTest::qWaitFor(condition, int(ms));
  }
  void Close() { FClosed->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> FClosed = std::make_shared<std::atomic<bool>>(false);
};

// Counts the sign-ins the screens ask for, passing everything on to the real seam.
class CountingSeam final : public vq::IAccountSeam {
 public:
  // Forwards the inner seam's reports to this wrapper's callbacks, which the screens set on the
  // wrapper.
  CountingSeam(std::unique_ptr<vq::IAccountSeam> inner, int& logins)
      : FInner(std::move(inner)), FLogins(logins) {
    FInner->OnStatus = [this] { if (OnStatus) OnStatus(); };
    FInner->OnConnStatus = [this] { if (OnConnStatus) OnConnStatus(); };
  }
  void SetActive(bool a) override { FInner->SetActive(a); }
  void LoginAsUser(const std::string& e, const std::string& p) override {
    // Counted before forwarding, so a login that fails still counts.
    ++FLogins;
    FInner->LoginAsUser(e, p);
  }
  void CancelLogin() override { FInner->CancelLogin(); }
  TScreenLicStatus Status() const override { return FInner->Status(); }
  int ErrorCode() const override { return FInner->ErrorCode(); }
  std::string EMail() const override { return FInner->EMail(); }
  bool Online() const override { return FInner->Online(); }
  int ConnectionTry() const override { return FInner->ConnectionTry(); }
  int Send(const vq::TScreenRequest& r, vq::TScreenReplyEvent cb) override {
    return FInner->Send(r, std::move(cb));
  }
  void Forget(int id) override { FInner->Forget(id); }

 private:
  std::unique_ptr<vq::IAccountSeam> FInner;
  int& FLogins;
};

class LiveAccountTest : public ::testing::Test {
 protected:
  // An account and a server code are created through the admin tool before the store is opened.
  // The gateway is started on a system-chosen loopback port, and setup.conf points both gateway
  // ports at it with the same key seed. The settings are reloaded through the environment variable
  // before the client is created. The Qt dispatcher becomes the process UI dispatcher before the
  // license seam is installed and the client is built.
  void SetUp() override {
    const std::string db = (box.Dir() / "accounts.db").string();
    Admin({"--db", db, "create-account", "ali@example.com", "secret1"});
    Admin({"--db", db, "add-server", "ali@example.com", "ALISRV"});
    store = std::make_unique<vq::AccountStore>(db);
    vq::AccountService::Options options;
    options.Outbox = outbox = box.Dir() / "outbox";
    // A low iteration count keeps each password hash cheap.
    options.HashIterations = 1000;
    vq::TGateServerConfig config;
    // Port 0 lets the system choose a free port, which Ports() reads back for the config file.
    config.Listen = {{"127.0.0.1", 0}};
    config.KeySeed = "T11**X22";
    server = std::make_unique<vq::TGateServer>(config);
    server->RegisterModule(0, std::make_shared<vq::AccountGateModule>(*store, options));
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    const auto port = std::to_string(server->Ports()[0]);
    vqtest::WriteFile(box.Dir() / "setup.conf", "[gateway]\nhost=127.0.0.1\nport1=" + port +
                                                    "\nport2=" + port + "\nkey_seed=T11**X22\n");
    box.SetEnv("VELQUIN_SETUP_CONFIG", (box.Dir() / "setup.conf").string());
    vq::DeploymentSettings::Reload();
    dispatcher = std::make_shared<QtTestDispatcher>();
    vq::SetUiDispatcher(dispatcher);
    vq::InstallLicenseAccountSeam();
    client = std::make_unique<TvqLicenseClient>(connTypeManager);
    host = std::make_unique<QWidget>();
    host->resize(420, 330);
  }

  // Teardown runs roughly in reverse. Widgets and the client go first, and the dispatcher is
  // closed so Qt jobs still queued become no-ops. The process-wide dispatcher and seam factory are
  // cleared before the server stops, and the environment variable is removed and the settings
  // reloaded.
  void TearDown() override {
    host.reset();
    if (client) client->SetActive(false);
    client.reset();
    dispatcher->Close();
    vq::SetUiDispatcher(nullptr);
    vq::SetAccountSeamFactory(nullptr);
    if (server) server->Stop();
    server.reset();
    store.reset();
    box.UnsetEnv("VELQUIN_SETUP_CONFIG");
    vq::DeploymentSettings::Reload();
  }

  // argv points into args, which lives until the call returns; any nonzero exit fails the test
  // with the tool's error output.
  static void Admin(std::vector<std::string> args) {
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    ASSERT_EQ(vq::RunAccountAdmin(int(argv.size()), argv.data(), out, err), 0) << err.str();
  }

  // Connects the gateway client (the manager itself stays inactive until a sign-in).
  void Connect() {
    client->SetActive(true);
    // Online comes with the login answer; sending needs both streams open as well.
    ASSERT_TRUE(Wait([&] { return client->GateClient()->Status() == gcs_Online && client->GateClient()->Ready(); }));
  }

  static bool Wait(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kWaitMs);
  }

  // The error code keeps a missing outbox from throwing; it then counts as zero mails.
  size_t MailCount() const {
    std::error_code ec;
    size_t n = 0;
    for (auto& e : fs::directory_iterator(outbox, ec))
      if (e.path().extension() == ".eml") ++n;
    return n;
  }

  // The code of the newest mail once there are `count` of them.
  std::string WaitCode(size_t count, const std::string& to) {
    EXPECT_TRUE(Wait([&] { return MailCount() >= count; })) << "mail " << count;
    fs::path newest;
    for (auto& e : fs::directory_iterator(outbox))
      if (e.path().extension() == ".eml" && e.path().filename() > newest.filename()) newest = e.path();
    const std::string text = vqtest::ReadFile(newest);
    EXPECT_NE(text.find("To: " + to), std::string::npos) << text;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("\\b([0-9]{6})\\b"))) << text;
    return m.size() > 1 ? m[1].str() : "";
  }

  // Signs in through a new sign-in screen; true when it reported success.
  bool SignIn(const std::string& email, const std::string& password) {
    TguiScreenSingIn screen(host.get());
    screen.Start();
    screen.EMail->SetText(email);
    screen.Password->SetText(password);
    screen.SignIn();
    // Stage 0 means the screen fell back after a refusal, so the wait ends on either outcome and
    // Success decides.
    return Wait([&] { return screen.Success() || screen.Stage() == 0; }) && screen.Success();
  }

  vqtest::Sandbox box;
  fs::path outbox;
  std::unique_ptr<vq::AccountStore> store;
  std::unique_ptr<vq::TGateServer> server;
  std::shared_ptr<QtTestDispatcher> dispatcher;
  std::unique_ptr<TvqLicenseClient> client;
  std::unique_ptr<QWidget> host;
};

TEST_F(LiveAccountTest, SignInOnceSavesTheAddressAndRefusalsShowBesideTheField) {
  int logins = 0;
  // Every seam created from here on wraps the real license seam in a counter.
  vq::SetAccountSeamFactory([&] {
    return std::make_unique<CountingSeam>(vq::CreateLicenseAccountSeam(), logins);
  });
  TguiScreenSingIn screen(host.get());
  screen.Start();
  EXPECT_FALSE(screen.RemindPassword->Enabled()) << "offline before the gateway answers";
  EXPECT_FALSE(screen.SingUp->Enabled());
  Connect();
  EXPECT_TRUE(Wait([&] { return screen.RemindPassword->Enabled() && screen.SingUp->Enabled(); }));

  struct Case {
    const char *email, *password;
    std::string emailLabel, passwordLabel;
  };
  // A refusal appends the server's message in parentheses to the label of the field it concerns,
  // and the other label keeps its plain text.
  const Case refused[] = {
      {"nobody@example.com", "secret1",
       "E-Posta Adresi (Bu E-Posta adresine ait bir hesap bulunamadı.)", "Şifre"},
      {"ali@example.com", "wrong-1", "E-Posta Adresi", "Şifre (Şifre hatalı.)"},
  };
  for (const auto& c : refused) {
    screen.EMail->SetText(c.email);
    screen.Password->SetText(c.password);
    screen.ActLogon->trigger();
    ASSERT_TRUE(Wait([&] { return screen.Stage() == 0; })) << c.email;
    EXPECT_EQ(screen.EMail_Label->Text(), c.emailLabel);
    EXPECT_EQ(screen.Password_Label->Text(), c.passwordLabel);
  }

  // The address is typed in mixed case and expected in lower case in the settings file, which must
  // not hold the password.
  screen.EMail->SetText("Ali@Example.com");
  screen.Password->SetText("secret1");
  logins = 0;
  // logins is reset so only the sign-in below is counted.
  screen.ActLogon->trigger();
  screen.ActLogon->trigger();  // still signing in: no second login
  ASSERT_TRUE(Wait([&] { return screen.Success(); }))
      << screen.Stage() << " " << screen.Progress_Status->Text() << " " << screen.Password_Label->Text();
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(screen.Progress_Status->Text(), "Oturum Açıldı.");
  const std::string ini = vqtest::ReadFile(GetUISettingsFileName());
  EXPECT_NE(ini.find("EMail = ali@example.com"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("secret1"), std::string::npos);
}

TEST_F(LiveAccountTest, AccountCreationEndToEnd) {
  Connect();
  TguiScreenSingUp s;
  s.Start(false);
  // This address already has an account, so the server refuses it and sends no code mail.
  screentest::FillUser(s, "ali@example.com");
  s.Next();
  ASSERT_TRUE(Wait([&] {
    return s.User_EMail_Label->Text() == "E-Posta Adresiniz (Bu e-posta adresi zaten kullanılıyor)";
  }));
  EXPECT_EQ(MailCount(), 0u) << "no code for a used address";

  screentest::FillUser(s, "Ayse@Example.com");
  s.Next();
  ASSERT_TRUE(Wait([&] { return s.Stage() == 1; }));
  const std::string first = WaitCode(1, "ayse@example.com");
  // Picks a six-digit code that surely differs from the real one.
  const std::string wrong = first == "000000" ? "111111" : "000000";
  // Each of the first four wrong codes shows the running count in the label; the fifth sends the
  // screen back to stage 0.
  for (int i = 1; i <= 4; ++i) {
    s.ValidationCode->SetText(wrong);
    s.Next();
    const std::string expected =
        "E-Posta Doğrulama Kodu (Geçersiz doğrulama kodu: " + std::to_string(i) + ")";
    ASSERT_TRUE(Wait([&] { return s.ValidationCode_Label->Text() == expected; })) << i;
  }
  s.ValidationCode->SetText(wrong);
  s.Next();
  ASSERT_TRUE(Wait([&] { return s.Stage() == 0; }));

  s.Next();  // a new code for the same address
  ASSERT_TRUE(Wait([&] { return s.Stage() == 1; }));
  // The second mail carries the new code, which moves the screen to stage 2.
  s.ValidationCode->SetText(WaitCode(2, "ayse@example.com"));
  s.Next();
  ASSERT_TRUE(Wait([&] { return s.Stage() == 2; }));

  screentest::FillCustomer(s);
  s.Customer_Type->SetItemIndex(1);  // a person needs no web address
  s.Next();
  // No wait: reaching stage 3 needs no answer from the server.
  ASSERT_EQ(s.Stage(), 3);

  // The code is trimmed and upper-cased on Next, and this one is already taken by the server added
  // in SetUp.
  s.License_ServerCode->SetText(" alisrv ");
  s.Next();
  EXPECT_EQ(s.License_ServerCode->Text(), "ALISRV");
  ASSERT_TRUE(Wait([&] {
    return s.License_ServerCode_Label->Text() == "Sunucu Kodu (Sunucu adı zaten kullanılıyor.)";
  }));
  // Spaces are dropped, ş folds to S and the rest is upper-cased, giving the code checked in the
  // store below.
  s.License_ServerCode->SetText("ayşe şube");
  s.Next();
  ASSERT_TRUE(Wait([&] { return s.Stage() == 4; })) << s.License_ServerCode_Label->Text();
  EXPECT_TRUE(store->FindServerByCode("AYSESUBE"));
  s.Next();
  EXPECT_TRUE(s.Success());

  // The new account must sign in through a fresh sign-in screen with the address and password the
  // sign-up screen holds.
  EXPECT_TRUE(SignIn(s.EMail(), s.Password()));
}

TEST_F(LiveAccountTest, PasswordResetThenSignIn) {
  Connect();
  TguiScreenSingIn signIn(host.get());
  signIn.Start();
  ASSERT_TRUE(Wait([&] { return signIn.RemindPassword->Enabled(); }));
  signIn.EMail->SetText("ali@example.com");
  // No address is typed on the reset screen; it goes by the one on the sign-in screen.
  signIn.OpenRemindPassword();
  TguiScreenRemindPassword* r = signIn.RemindPasswordScreen();
  r->Next();
  ASSERT_TRUE(Wait([&] { return r->Stage() == 1; })) << r->EMail_Label->Text();
  const std::string code = WaitCode(1, "ali@example.com");
  r->ValidationCode->SetText(code == "000000" ? "111111" : "000000");
  r->Next();
  ASSERT_TRUE(Wait([&] {
    return r->ValidationCode_Label->Text() == "E-Posta Doğrulama Kodu (Geçersiz doğrulama kodu: 1)";
  }));
  r->ValidationCode->SetText(code);
  r->Next();
  ASSERT_TRUE(Wait([&] { return r->Stage() == 2; }));
  r->Password1->SetText("newpass1");
  r->Password2->SetText("newpass1");
  r->Next();
  // The reset closes and the sign-in screen signs in with the new password.
  ASSERT_TRUE(Wait([&] { return signIn.Success(); })) << signIn.Progress_Status->Text();
  EXPECT_TRUE(r->Success());
  // After the reset, the old password must fail.
  EXPECT_FALSE(SignIn("ali@example.com", "secret1"));
}

TEST_F(LiveAccountTest, ForgedPasswordChangeIsRefused) {
  Connect();
  auto seam = vq::CreateLicenseAccountSeam();
  seam->SetActive(true);
  // Sends one raw request and keeps only the final reply. On timeout a default reply comes back,
  // which fails the checks below.
  auto send = [&](std::vector<std::pair<std::string, std::string>> data) {
    std::optional<vq::TScreenReply> reply;
    seam->Send({"UserChangePassword", std::move(data)}, [&](const vq::TScreenReply& r) {
      if (r.Final()) reply = r;
    });
    EXPECT_TRUE(Wait([&] { return reply.has_value(); }));
    return reply.value_or(vq::TScreenReply{});
  };
  // Neither a bare request nor one carrying a made-up ticket and code may change the password.
  const vq::TScreenReply forged[] = {
      send({{"email", "ali@example.com"}, {"password", "hacked1"}}),
      send({{"email", "ali@example.com"},
            {"password", "hacked1"},
            {"auth_ticket", "0123456789abcdef0123456789abcdef"},
            {"auth_code", "123456"}}),
  };
  for (const auto& reply : forged) {
    EXPECT_EQ(reply.Status, vq::TScreenReqStatus::Rejected);
    EXPECT_EQ(reply.ErrorCode, 1006);
    EXPECT_FALSE(reply.Value("success"));
  }
  // The raw seam is released before a sign-in proves the password is unchanged.
  seam.reset();
  EXPECT_TRUE(SignIn("ali@example.com", "secret1"));
}

TEST_F(LiveAccountTest, ReportsFromOtherThreadsArriveOnTheUiThread) {
  auto seam = vq::CreateLicenseAccountSeam();
  std::vector<QThread*> threads;
  seam->OnConnStatus = [&] { threads.push_back(QThread::currentThread()); };
  seam->OnStatus = [&] { threads.push_back(QThread::currentThread()); };
  seam->SetActive(true);  // replays both at once, here
  ASSERT_EQ(threads.size(), 2u);
  threads.clear();
  // The status change comes from another thread. The seam hands its reports to the UI dispatcher,
  // so nothing runs before the thread ends, and Wait lets the queued reports run on the Qt main
  // thread.
  std::thread([&] { client->LicenseManager()->SetConnStatus(manager_Connecting); }).join();
  EXPECT_TRUE(threads.empty()) << "nothing runs on the reporting thread";
  ASSERT_TRUE(Wait([&] { return !threads.empty(); }));
  for (QThread* t : threads) EXPECT_EQ(t, qApp->thread());
  // A connecting manager does not count as online.
  EXPECT_FALSE(seam->Online());
}

}  // namespace
