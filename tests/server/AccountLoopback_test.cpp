// The real account client manager against the real gateway and account service on loopback.
#include <sys/stat.h>

#include <algorithm>

#include "AccountLoopbackFixture.h"
#include "account/vqLicenseErrors.h"

using namespace vqtest;

namespace {

// True when `want` occurs in `seen` in this order (other statuses may come between).
bool InOrder(const std::vector<TGateModuleManagerLicenseStatus>& seen,
             const std::vector<TGateModuleManagerLicenseStatus>& want) {
  // Each entry of seen is looked at once, and i moves on only when the entry equals the next
  // wanted status. So for seen {Connecting, Error, Connected, Ready} and want {Connecting,
  // Connected, Ready}, i ends at 3 and the result is true. An empty want is always true.
  size_t i = 0;
  for (auto s : seen)
    if (i < want.size() && s == want[i]) ++i;
  return i == want.size();
}

bool FileExists(const std::string& name) {
  struct stat st {};
  // An empty name is refused before stat is called; any path stat can reach, a directory too,
  // counts as existing.
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

}  // namespace

// A user login walks through Connecting, Connected and Login to Ready, and the license then holds
// the one server added for the user, its code and caption in upper case.
TEST_F(AccountLoopback, UserLoginWalksToReadyAndFillsTheServers) {
  CreateUser("ali@example.com", "secret1", "Ali");
  const std::string key = AddServer("ali@example.com", "Merkez-01", 27001, 27002);
  ASSERT_FALSE(key.empty());
  HandlerLog log;
  auto& cli = NewClient(connTypeManager);
  // The address is spelled with other capitals than it was created with, yet the login is accepted
  // and MyUser later reports it in lower case.
  cli.LoginAsUser("Ali@Example.com", "secret1");
  Start(cli);
  ASSERT_TRUE(WaitStatus(cli, licManager_Ready));
  // InOrder lets other statuses come between these four, so only their order is checked.
  EXPECT_TRUE(InOrder(log.Statuses(), {licManager_Connecting, licManager_Connected, licManager_Login, licManager_Ready}));

  auto* m = cli.LicenseManager();
  ASSERT_EQ(m->License().Servers().Count(), 1u);
  const auto* s = m->License().Servers()[0];
  // AddServer was given Merkez-01, so the code reaches the client in upper case.
  EXPECT_EQ(s->ServerCode, "MERKEZ-01");
  EXPECT_EQ(s->Caption, "MERKEZ-01");
  EXPECT_EQ(s->Key, key);
  EXPECT_EQ(s->Port, 27001);
  EXPECT_EQ(s->Port2, 27002);
  ASSERT_NE(m->MyUser(), nullptr);
  EXPECT_EQ(m->MyUser()->EMail(), "ali@example.com");
  EXPECT_NE(m->MyCustomer(), nullptr);
  EXPECT_EQ(m->ErrorCode(), 0);
}

// Both refused logins, one for an unknown address and one for a wrong password, must end in
// licManager_Error with the matching error code, no servers and no license file on disk.
TEST_F(AccountLoopback, RefusedUserLoginEndsInErrorAndWritesNothing) {
  CreateUser("ali@example.com", "secret1");
  AddServer("ali@example.com", "S1", 1, 2);
  struct Case {
    const char* email;
    const char* password;
    int32_t error;
  };
  for (const Case& c : {Case{"nobody@example.com", "secret1", vq::accerr::UnknownEmail},
                        Case{"ali@example.com", "wrong", vq::accerr::WrongPassword}}) {
    SCOPED_TRACE(c.email);
    auto& cli = NewClient(connTypeManager);
    cli.LoginAsUser(c.email, c.password);
    Start(cli);
    ASSERT_TRUE(WaitStatus(cli, licManager_Error));
    EXPECT_EQ(cli.LicenseManager()->ErrorCode(), c.error);
    EXPECT_EQ(cli.LicenseManager()->License().Servers().Count(), 0u);
    EXPECT_FALSE(FileExists(cli.LicenseManager()->FileName_License()));
    // Clearing FClients drops this case's client, so the next case signs in with a new one.
    FClients.clear();
  }
}

// A login accepted once writes the license file, and a later manager that signs in with the same
// address in other capitals finds the same file and reads both servers back.
TEST_F(AccountLoopback, AccountFileIsWrittenAndReadBackForEitherSpelling) {
  CreateUser("ali@example.com", "secret1");
  AddServer("ali@example.com", "S1", 101, 102);
  AddServer("ali@example.com", "S2", 201, 202);
  std::string fileName;
  {
    auto& cli = NewClient(connTypeManager);
    cli.LoginAsUser("ali@example.com", "secret1");
    Start(cli);
    ASSERT_TRUE(WaitStatus(cli, licManager_Ready));
    fileName = cli.LicenseManager()->FileName_License();
    ASSERT_TRUE(FileExists(fileName));
    struct stat st {};
    ::stat(fileName.c_str(), &st);
    // Masking with 0777 keeps only the permission bits: the file must be readable and writable by
    // its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FClients.clear();
  }
  // The next start: no gateway needed to read what the last accepted login delivered.
  StopService();
  // This manager is made directly rather than through NewClient, and the service is already
  // stopped, so whatever it holds after SettingsLoad can only come from the file.
  TGateModuleManager_LicenseCli next;
  next.LoginAsUser("ALI@EXAMPLE.COM", "secret1");
  EXPECT_EQ(next.FileName_License(), fileName);
  next.SettingsLoad();
  ASSERT_EQ(next.License().Servers().Count(), 2u);
  EXPECT_NE(next.License().Servers().Find("S2"), nullptr);
  EXPECT_EQ(next.License().Servers().Find("S2")->Port2, 202);
  // The manager made here is switched off before it leaves scope.
  next.SetActive(false);
}

TEST_F(AccountLoopback, EveryRequestMakesItsRoundTrip) {
  CreateUser("ali@example.com", "secret1");
  CreateUser("veli@example.com", "secret2");
  AddServer("ali@example.com", "S1", 1, 2);
  auto& cli = NewClient(connTypeManager);
  cli.LoginAsUser("ali@example.com", "secret1");
  Start(cli);
  ASSERT_TRUE(WaitStatus(cli, licManager_Ready));
  auto* m = cli.LicenseManager();

  // 205: a known and an unknown address.
  auto found = RunRequest(cli, [&](auto ev) { return m->GUIRequest_UserInfo("veli@example.com", ev); });
  EXPECT_EQ(found.Status, guiRequestAccepted);
  // The found user comes back as a record under user, with its address in the field e.
  EXPECT_EQ(found.Response.asRecord("user").asString("e"), "veli@example.com");
  auto none = RunRequest(cli, [&](auto ev) { return m->GUIRequest_UserInfo("kimse@example.com", ev); });
  EXPECT_EQ(none.Status, guiRequestAccepted);
  // An unknown address is still an accepted request; only its user field is null.
  EXPECT_TRUE(none.Response.isNull("user"));

  // 600 then 602 with the mailed code.
  auto sent = RunRequest(cli, [&](auto ev) { return m->GUIRequest_ValidateEMail("yeni@example.com", ev); });
  ASSERT_EQ(sent.Status, guiRequestAccepted);
  // The answer's auth_code field is the ticket, while the six-digit code itself is read from the
  // mail sent to the address.
  const std::string ticket = sent.Response.asString("auth_code");
  const std::string code = MailedCode("yeni@example.com");
  ASSERT_EQ(code.size(), 6u);
  auto checked = RunRequest(cli, [&](auto ev) { return m->GUIRequest_CheckEMailCode("yeni@example.com", ticket, code, ev); });
  EXPECT_TRUE(checked.Response.asBoolean("valid"));

  // 301: a new account with its server; a second one with the same server code is refused.
  auto create = [&](const std::string& email, const std::string& serverCode, const std::string& t,
                    const std::string& c) {
    // Each call builds a customer-create request and fills it with the digest of the password,
    // never the password itself, plus the ticket and code to check.
    return RunRequest(cli, [&](auto ev) {
      auto* r = m->GUIRequest_CustomerCreate(ev);
      r->Data().setWideString("User_EMail", email).setWideString("User_Password", Digest("pass123"));
      r->Data().setWideString("User_Name", "Yeni").setWideString("Server_Code", serverCode);
      r->Data().setWideString("auth_ticket", t).setWideString("auth_code", c);
      return r;
    });
  };
  auto created = create("yeni@example.com", "Yeni-Sunucu", ticket, code);
  EXPECT_EQ(created.Status, guiRequestAccepted);
  // The new server code comes back in upper case in the first server record of the license.
  EXPECT_EQ(created.Response.asRecord("license").asArray("s").asRecord(0).asString("c"), "YENI-SUNUCU");
  // This attempt carries the ticket bad and the code 000000, and the refusal it gets is BadTicket.
  auto used = create("other@example.com", "S1", "bad", "000000");
  EXPECT_EQ(used.Status, guiRequestRejected);
  EXPECT_EQ(used.Error, vq::accerr::BadTicket);

  // 405 and 406: ali, administrator of S1, lets veli use it and takes it back; both push.
  TGatewayObjectUser veli;
  // Only the address is set on this user object; it is what names veli to the server-user
  // requests.
  veli.SetEMail("veli@example.com");
  auto saved = RunRequest(cli, [&](auto ev) { return m->GUIRequest_ServerUserSave("S1", &veli, ev); });
  EXPECT_EQ(saved.Status, guiRequestAccepted);
  auto hasVeli = [&] {
    // hasVeli searches the server users in the license for one whose user has veli's address;
    // entries without a user never match.
    return m->License().ServerUsers().FindIf([](const TvqLicenseServerUser& su) {
      return su.User() && su.User()->EMail() == "veli@example.com";
    }) != nullptr;
  };
  // The request's answer can come before the pushed change lands in the container, so the check
  // polls with WaitFor.
  EXPECT_TRUE(WaitFor(hasVeli));
  auto removed = RunRequest(cli, [&](auto ev) { return m->GUIRequest_ServerUserRemove("S1", &veli, ev); });
  EXPECT_EQ(removed.Status, guiRequestAccepted);
  EXPECT_TRUE(WaitFor([&] { return !hasVeli(); }));

  // 501: a new password after a fresh code; the old one no longer signs in.
  auto sent2 = RunRequest(cli, [&](auto ev) { return m->GUIRequest_ValidateEMail("ali@example.com", ev); });
  // A fresh ticket for ali; its code is then read from ali's mail and sent along with the password
  // change.
  const std::string ticket2 = sent2.Response.asString("auth_code");
  auto changed = RunRequest(cli, [&](auto ev) {
    auto* r = m->GUIRequest_UserChangePassword("ali@example.com", "newpass", ev);
    r->Data().setWideString("auth_ticket", ticket2).setWideString("auth_code", MailedCode("ali@example.com"));
    return r;
  });
  EXPECT_EQ(changed.Status, guiRequestAccepted);
  EXPECT_TRUE(changed.Response.asBoolean("success"));
  // A second client signing in with the new password shows that the change reached the service.
  auto& again = NewClient(connTypeManager);
  again.LoginAsUser("ali@example.com", "newpass");
  Start(again);
  EXPECT_TRUE(WaitStatus(again, licManager_Ready));
}

// A server changed or added in the store reaches a signed-in session only when pushed, updating
// its server list and showing in the handler log as a change or an add.
TEST_F(AccountLoopback, PushesUpdateTheContainerAndReachHandlers) {
  CreateUser("ali@example.com", "secret1");
  AddServer("ali@example.com", "S1", 1, 2);
  auto& cli = NewClient(connTypeManager);
  cli.LoginAsUser("ali@example.com", "secret1");
  Start(cli);
  ASSERT_TRUE(WaitStatus(cli, licManager_Ready));
  auto& servers = cli.LicenseManager()->License().Servers();
  HandlerLog log;
  // Clearing the log here leaves only the server events caused by the pushes below.
  log.Clear();

  // A changed server: new ports pushed while signed in.
  auto s1 = FStore->FindServerByCode("S1");
  ASSERT_TRUE(s1);
  // Changing the ports in the store alone reaches no one; PushServer sends the server to the
  // signed-in session.
  FStore->SetServerPorts(s1->Id, 4001, 4002);
  FModule->Service().PushServer(s1->Id);
  // The push arrives asynchronously, so the check polls until S1 shows the new port.
  EXPECT_TRUE(WaitFor([&] { return servers.Find("S1") && servers.Find("S1")->Port == 4001; }));

  // A server added by the admin command reaches the signed-in session.
  AddServer("ali@example.com", "S2", 5001, 5002);
  auto s2 = FStore->FindServerByCode("S2");
  ASSERT_TRUE(s2);
  FModule->Service().PushServer(s2->Id);
  EXPECT_TRUE(WaitFor([&] { return servers.Find("S2") != nullptr; }));

  // The events are copied once, after both pushes have landed, and saw looks for an exact pair of
  // server code and action.
  const auto events = log.ServerEvents();
  auto saw = [&](const std::string& code, TGatewayObjectAction a) {
    return std::find(events.begin(), events.end(), std::pair{code, a}) != events.end();
  };
  // S1 was already known to the session, so its push counts as a change, while S2 is new and
  // counts as an add.
  EXPECT_TRUE(saw("S1", gateObjAct_Change));
  EXPECT_TRUE(saw("S2", gateObjAct_Add));
}

TEST_F(AccountLoopback, ServerAndClientLoginsWriteAndReadTheirSettings) {
  CreateUser("ali@example.com", "secret1");
  const std::string key = AddServer("ali@example.com", "Sube-3", 7001, 7002);
  {
    auto& srv = NewClient(connTypeServer);
    // The server signs in with its code in lower case, the key AddServer returned, and ports 7101
    // and 7102 in place of the 7001 and 7002 it was added with.
    srv.LoginAsServer("sube-3", key, 7101, 7102);
    Start(srv);
    ASSERT_TRUE(WaitStatus(srv, licManager_Ready));
    EXPECT_EQ(srv.LicenseManager()->ServerPort1(), 7101) << "the server's ports are the ones it reports";
    ASSERT_NE(srv.LicenseManager()->MyServer(), nullptr);
    EXPECT_EQ(srv.LicenseManager()->MyServer()->ServerCode, "SUBE-3");
    auto& cli = NewClient(connTypeClient);
    // A client login names only the server code.
    cli.LoginAsClient("Sube-3");
    Start(cli);
    ASSERT_TRUE(WaitStatus(cli, licManager_Ready));
    // The client gets the second port the server reported, 7102, not the 7002 it was added with.
    EXPECT_EQ(cli.LicenseManager()->ServerPort2(), 7102);
    EXPECT_TRUE(FileExists(cli.LicenseManager()->Settings().FileName_Settings()));
    EXPECT_TRUE(FileExists(srv.LicenseManager()->Settings().FileName_Settings()));
    FClients.clear();
  }
  // A new start in each mode reads its settings file and signs in with what it holds.
  for (auto type : {connTypeServer, connTypeClient}) {
    SCOPED_TRACE(type);
    // Nothing is passed to this manager before Start, so its server code, and in server mode its
    // key and port, must come from the settings file the first pass wrote.
    auto& next = NewClient(type);
    auto* m = next.LicenseManager();
    EXPECT_EQ(m->ServerCode(), "SUBE-3");
    if (type == connTypeServer) {
      EXPECT_EQ(m->Password(), key);
      EXPECT_EQ(m->ServerPort1(), 7101);
    }
    Start(next);
    EXPECT_TRUE(WaitStatus(next, licManager_Ready));
  }
}

TEST_F(AccountLoopback, ConnectionLossWhileReadyLogsInAgain) {
  CreateUser("ali@example.com", "secret1");
  AddServer("ali@example.com", "S1", 1, 2);
  HandlerLog log;
  auto& cli = NewClient(connTypeManager);
  cli.LoginAsUser("ali@example.com", "secret1");
  Start(cli);
  ASSERT_TRUE(WaitStatus(cli, licManager_Ready));
  log.Clear();
  // The gateway session UID is what CloseSession needs to cut this client off on the server side.
  const uint32_t uid = cli.ConnInfo().UID();
  ASSERT_NE(uid, 0u);
  ASSERT_TRUE(FServer->CloseSession(uid));
  // After the cut the client must come back to Ready on its own; the wait succeeds once the last
  // status seen is Ready.
  ASSERT_TRUE(WaitFor([&] {
    auto seen = log.Statuses();
    return !seen.empty() && seen.back() == licManager_Ready;
  })) << "never signed in again";
  // The statuses since the cut show a new login, with Login before Ready.
  EXPECT_TRUE(InOrder(log.Statuses(), {licManager_Login, licManager_Ready}));
  // The servers are in place again after the new login.
  EXPECT_EQ(cli.LicenseManager()->License().Servers().Count(), 1u);
}

TEST_F(AccountLoopback, ServiceKeepsItsDataAcrossRestarts) {
  CreateUser("ali@example.com", "secret1");
  AddServer("ali@example.com", "S1", 11, 12);
  // Stopping and starting the service between the two additions shows that its data outlives each
  // stop: the login after the last start still sees both servers with their ports.
  StopService();
  StartService();
  AddServer("ali@example.com", "S2", 21, 22);
  StopService();
  StartService();
  auto& cli = NewClient(connTypeManager);
  cli.LoginAsUser("ali@example.com", "secret1");
  Start(cli);
  ASSERT_TRUE(WaitStatus(cli, licManager_Ready));
  auto& servers = cli.LicenseManager()->License().Servers();
  ASSERT_EQ(servers.Count(), 2u);
  EXPECT_EQ(servers.Find("S1")->Port, 11);
  EXPECT_EQ(servers.Find("S2")->Port2, 22);
}
