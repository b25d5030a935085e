/*
 * Drives the license-client module manager through a test double whose Service callback answers
 * requests and whose Sent list records each command number and record sent. A test logs in as
 * user, server or client, then moves the connection status to login. It then checks the statuses a
 * handler saw, the commands sent, the license objects kept and the files saved with owner-only
 * permissions. StatusRecorder hooks a handler's status and server events, so it must exist before
 * the events it should see. A separate namespace checks the server-parameter file on its own.
 */
#include "account/vqModManager.LicenseCli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AccountTestSupport.h"
#include "VqTestSupport.h"
#include "app/vqApplicationConsts.h"
#include "platform/DeploymentSettings.h"

namespace fs = std::filesystem;

namespace {

// Box is built before SetUp runs, so the settings reload happens with the sandbox already in
// place.
class ManagerTest : public ::testing::Test {
 protected:
  vqtest::Sandbox Box;
  void SetUp() override { vq::DeploymentSettings::Reload(); }
  // Returns true on the first regular file found at any depth; a missing folder counts as empty,
  // so a test can assert nothing was written without creating the folder first.
  static bool AnyFileUnder(const fs::path& dir) {
    if (!fs::exists(dir)) return false;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) return true;
    return false;
  }
};

// Keeps the manager's status from every status event and a "CODE:action" string for every server
// event; the handler is activated in the constructor, so events before construction are not
// recorded.
struct StatusRecorder {
  TGateModuleManageHandlerLicenseCli H;
  std::vector<TGateModuleManagerLicenseStatus> Statuses;
  std::vector<std::string> Servers;
  StatusRecorder() {
    H.OnStatus = [this](auto*, TGateModuleManager_LicenseCli* m) { Statuses.push_back(m->Status()); };
    H.OnLicServer = [this](auto*, auto*, TvqLicenseServer* s, TGatewayObjectAction a) {
      Servers.push_back(s->ServerCode + ":" + std::to_string(a));
    };
    H.SetActive(true);
  }
};

TEST_F(ManagerTest, UserLoginWalksToReadyAndSavesAccountFile) {
  acctest::FakeServiceManager m;
  m.Service = acctest::OneUserService;
  StatusRecorder rec;
  m.LoginAsUser("Ali@Example.com", "secret1");
  EXPECT_EQ(m.EMail(), "ali@example.com");
  m.SetConnStatus(manager_Login);
  // One SetConnStatus call yields all four statuses in order, because the fake service answers
  // within the call.
  EXPECT_EQ(rec.Statuses, (std::vector<TGateModuleManagerLicenseStatus>{
                              licManager_Connecting, licManager_Connected, licManager_Login, licManager_Ready}));
  ASSERT_GE(m.Sent.size(), 2u);
  EXPECT_EQ(m.Sent[0].first, 100);
  EXPECT_EQ(m.Sent[1].first, 201);
  // The same digest is expected from the password-change request below for the same password, so
  // both paths hash alike.
  EXPECT_EQ(m.Sent[1].second.asWideString("password"), "53E05BA8") << "only the digest is sent";
  ASSERT_EQ(m.License().Servers().Count(), 1u);
  EXPECT_EQ(m.License().Servers()[0]->Caption, "Merkez");
  EXPECT_EQ(m.MyUser(), m.License().Users()[0]);
  EXPECT_EQ(m.MyServerUser(), m.License().ServerUsers()[0]);
  EXPECT_NE(m.MyCustomer(), nullptr);

  const std::string file = m.FileName_License();
  ASSERT_FALSE(file.empty());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits; 0600 means the owner alone may read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // Another spelling of the e-mail finds the same file; a new manager reads it back.
  acctest::FakeServiceManager again;
  // Because the stored e-mail is lower-cased, the upper-case spelling gives the same file name.
  again.LoginAsUser("ALI@EXAMPLE.COM", "x");
  EXPECT_EQ(again.FileName_License(), file);
  // SettingsLoad refills the license from the saved file without any service answer.
  again.SettingsLoad();
  EXPECT_EQ(again.License().Servers().Count(), 1u);
}

// The fake service refuses an unknown e-mail with 2001 and a wrong password with 2002; both end in
// Error with that code, no user is kept and the sandbox stays free of files.
TEST_F(ManagerTest, RefusedUserLoginEndsInErrorWithNothingWritten) {
  for (auto [email, pass, code] : {std::tuple{"nobody@example.com", "secret1", 2001},
                                   std::tuple{"ali@example.com", "wrong", 2002}}) {
    acctest::FakeServiceManager m;
    m.Service = acctest::OneUserService;
    m.LoginAsUser(email, pass);
    m.SetConnStatus(manager_Login);
    EXPECT_EQ(m.Status(), licManager_Error) << email;
    EXPECT_EQ(m.ErrorCode(), code) << email;
    EXPECT_EQ(m.License().Users().Count(), 0u);
    EXPECT_FALSE(AnyFileUnder(Box.Root())) << email;
  }
}

// With an empty password the login command never leaves: only the first command is sent and the
// status stays Connected with no error code.
TEST_F(ManagerTest, EmptyPasswordSendsNoLogin) {
  acctest::FakeServiceManager m;
  m.Service = acctest::OneUserService;
  m.LoginAsUser("ali@example.com", "");
  m.SetConnStatus(manager_Login);
  EXPECT_EQ(m.Status(), licManager_Connected);
  EXPECT_EQ(m.ErrorCode(), 0);
  ASSERT_EQ(m.Sent.size(), 1u);
}

TEST_F(ManagerTest, PushesUpdateContainerAndReachHandler) {
  acctest::FakeServiceManager m;
  m.Service = acctest::OneUserService;
  m.LoginAsUser("ali@example.com", "secret1");
  m.SetConnStatus(manager_Login);
  // Registered as a manager with a client would be (the destructor takes it out again).
  TGateModuleManager_LicenseCli::Managers().push_back(&m);
  StatusRecorder rec;  // activated after the login: brought up to date once
  // The catch-up reports the one existing server with action 0.
  EXPECT_EQ(rec.Servers, (std::vector<std::string>{"SRV1:0"}));
  rec.Servers.clear();
  TRtcRecord s;
  // Command 400 carries an "lr" record plus code and caption; the code arrives upper-cased as
  // SRV2, and the handler sees a save-to-DB event before the add.
  s.newRecord("lr").setCardinal("i", 31);
  s.setWideString("c", "srv2").setWideString("ca", "Şube");
  m.Deliver(400, s);
  ASSERT_EQ(m.License().Servers().Count(), 2u);
  EXPECT_EQ(rec.Servers, (std::vector<std::string>{"SRV2:" + std::to_string(gateObjAct_SaveToDB),
                                                   "SRV2:" + std::to_string(gateObjAct_Add)}));
  // 406 removes the server user of that user.
  RtcByteArray ids = Int2Bytes(30);
  // Int2Bytes with a second argument appends, so the 406 payload is 30 followed by 1.
  Int2Bytes(1, ids);
  m.DeliverRaw(406, ids);
  EXPECT_EQ(m.License().ServerUsers().Count(), 0u);
  EXPECT_EQ(m.MyServerUser(), nullptr);
  // damaged payloads change nothing
  m.ProcessAccountData(400, RtcByteArray{1, 2, 3});
  EXPECT_EQ(m.License().Servers().Count(), 2u);
}

TEST_F(ManagerTest, ServerAndClientModeFiles) {
  {
    acctest::FakeServiceManager m;
    m.Service = acctest::OneUserService;
    // Server login sends 202 with the requested ports, but the saved parameter file keeps the
    // upper-cased code and the ports from the answer, 5001 rather than 7001.
    m.LoginAsServer("srv1", "KEY", 7001, 7002);
    m.SetConnStatus(manager_Login);
    EXPECT_EQ(m.Status(), licManager_Ready);
    EXPECT_EQ(m.Sent[1].first, 202);
    EXPECT_EQ(m.Sent[1].second.asInteger("server_port1"), 7001);
    const std::string prm = m.Settings().FileName_Settings();
    vq::TServerParams p;
    ASSERT_TRUE(vq::ReadServerParamsFile(prm, p));
    EXPECT_EQ(p.ServerCode, "SRV1");
    EXPECT_EQ(p.Key, "KEY");
    EXPECT_EQ(p.Port1, 5001) << "ports come from the login answer";
  }
  {
    acctest::FakeServiceManager m;
    // A fresh manager in server mode reads that file back without logging in.
    m.SetMode(licConnTypeServer);
    EXPECT_TRUE(m.Settings().Settings_Load());
    EXPECT_EQ(m.ServerCode(), "SRV1");
    EXPECT_EQ(m.Password(), "KEY");
  }
  {
    acctest::FakeServiceManager m;
    m.Service = acctest::OneUserService;
    // Client login sends 200 and saves the upper-cased code, which a second manager in client mode
    // loads.
    m.LoginAsClient("abc-1");
    m.SetConnStatus(manager_Login);
    EXPECT_EQ(m.Sent[1].first, 200);
    acctest::FakeServiceManager r;
    r.SetMode(licConnTypeClient);
    EXPECT_TRUE(r.Settings().Settings_Load());
    EXPECT_EQ(r.ServerCode(), "ABC-1");
  }
}

TEST_F(ManagerTest, ClientModeReadsLegacyFileWithLegacyKey) {
  const std::string dir = GetCommonDataFolder() + "Client/";
  // The old client file is ciphered with LegacyKey instead of SettingsKey; loading still finds it
  // and upper-cases the code.
  ASSERT_TRUE(vq::WriteCipheredFile(dir + "vqClient.srv", "old-7", vq::DeploymentSettings::Current()->LegacyKey));
  acctest::FakeServiceManager m;
  m.SetMode(licConnTypeClient);
  EXPECT_TRUE(m.Settings().Settings_Load());
  EXPECT_EQ(m.ServerCode(), "OLD-7");
  // The retry delay is lowered so the failing save returns quickly; a blank code trims to empty.
  m.Settings().RetryDelayMs = 1;
  m.SetServerCode("  ");
  EXPECT_FALSE(m.Settings().Settings_Save()) << "an empty code writes nothing";
}

// Asking twice for the customer-create request returns the same object, and the password change
// carries the same digest as the login.
TEST_F(ManagerTest, RequestsCarryTheirData) {
  acctest::FakeServiceManager m;
  auto* a = m.GUIRequest_CustomerCreate(nullptr);
  EXPECT_EQ(m.GUIRequest_CustomerCreate(nullptr), a);
  EXPECT_EQ(a->Cmd(), 301);
  EXPECT_TRUE(a->InternalRequest());
  auto* p = m.GUIRequest_UserChangePassword("a@b.c", "secret1", nullptr);
  EXPECT_EQ(p->Data().asWideString("password"), "53E05BA8");
  auto* v = m.GUIRequest_CheckEMailCode("a@b.c", "T", "123456", nullptr);
  EXPECT_EQ(v->Cmd(), 602);
  EXPECT_EQ(v->Data().asWideString("auth_ticket"), "T");
}

// With no registered manager the handler reports none, and its login forwards nowhere.
TEST(ManagerHandler, NoManagerMeansNoLicenseManager) {
  TGateModuleManageHandlerLicenseCli h;
  EXPECT_EQ(h.LicenseManager(), nullptr);
  h.LoginAsUser("a@b.c", "x");  // does nothing
}

}  // namespace

namespace {

// The parameter file name takes the part after the dash in the program name, A1, under a Server
// folder. A record without port fields reads as ports 0. Writing leaves mode 0600, and a wrong key
// still reads but yields text without the code.
TEST(ServerParams, MissingPortsReadAsZeroAndFileIsPrivate) {
  vqtest::Sandbox box;
  vq::DeploymentSettings::Reload();
  const std::string name = vq::ServerParamsFileName("/opt/Velquin/VelquinSrv-A1.exe");
  EXPECT_NE(name.find("/Server/VelquinServer_A1.prm"), std::string::npos) << name;
  TRtcRecord rec;
  rec.setString("c", "a1").setString("k", "K");
  ASSERT_TRUE(vq::WriteCipheredFile(name, rec.toCode(), vq::DeploymentSettings::Current()->SettingsKey));
  vq::TServerParams p;
  ASSERT_TRUE(vq::ReadServerParamsFile(name, p));
  EXPECT_EQ(p.ServerCode, "A1");
  EXPECT_EQ(p.Port1, 0);
  EXPECT_EQ(p.Port2, 0);
  ASSERT_TRUE(vq::WriteServerParamsFile(name, {"A1", "K", 1, 2}));
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::string raw;
  ASSERT_TRUE(vq::ReadCipheredFile(name, raw, "wrong-key"));
  EXPECT_EQ(raw.find("A1"), std::string::npos) << "enciphered on disk";
}

}  // namespace
