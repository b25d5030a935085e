/*
 * Tests the account service on its own, with a RecordingLink in place of the network that keeps
 * every message the service sends. The fixture opens an AccountStore on a sandbox database and
 * builds the service over it with a test-controlled clock, an outbox directory for mail and 1000
 * hash iterations. It then seeds one account and one server through the admin command entry point.
 * Helpers zip records into the payloads the service reads, unzip its answers, fetch the six-digit
 * code from the newest outbox file and assemble customer-creation data. Each test drives commands
 * and checks answers, error codes, limits and the pushes left in Link.Log.
 */
#include "server/AccountAdmin.h"
#include "server/AccountService.h"
#include "server/PasswordHash.h"

#include "VqTestSupport.h"
#include "gateway/vqGateConst.h"
#include "platform/ZlibHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

using namespace vq;
namespace fs = std::filesystem;

namespace {

// One message the service sent: the session it was meant for, its command, its payload, and
// whether it went through SendInternal (true) or SendServerData (false).
struct Sent {
  uint64_t Session;
  uint32_t Command;
  RtcByteArray Payload;
  bool Internal;
};

// Both send methods only append to Log in call order, so a test that clears Log before an action
// sees exactly what that action sent.
class RecordingLink : public IAccountSessionLink {
 public:
  void SendServerData(uint64_t s, uint32_t c, const RtcByteArray& p) override { Log.push_back({s, c, p, false}); }
  void SendInternal(uint64_t s, uint32_t c, const RtcByteArray& p) override { Log.push_back({s, c, p, true}); }
  std::vector<Sent> Log;
};

std::string Digest(const std::string& password) {
  // The digest clients send instead of a password is the CRC32 of the text as eight upper-case hex
  // digits; the ninth byte of buf holds the terminating null.
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", CRC32Str(password));
  return buf;
}

TRtcRecord Unzip(const RtcByteArray& data, size_t from = 0) {
  // Decompression starts at byte from, so a header in front of the zipped record can be skipped. A
  // payload that fails to decompress is a test failure and yields an empty record, so callers can
  // still read fields from it.
  auto raw = ZDecompress(data.data() + from, data.size() - from);
  EXPECT_TRUE(raw.has_value());
  return raw ? TRtcRecord::FromCodeEx(*raw) : TRtcRecord();
}

RtcByteArray Zip(const TRtcRecord& r) { return ZCompress(r.toCodeEx()); }

uint32_t BE(const RtcByteArray& d, size_t at) {
  // Reads four bytes starting at at as one big-endian number, most significant first, so 00 00 00
  // 2A gives 42.
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

class AccountServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The account is created with an address in mixed capitals, and the next step adds server
    // srv-one with ports 7001 and 7002; the tests below rely on this pair.
    DbPath = (Box.Dir() / "accounts.db").string();
    Outbox = Box.Dir() / "outbox";
    Open();
    Admin({"create-account", "Ali@Example.com", "secret1", "Ali"});
    Admin({"add-server", "ali@example.com", "srv-one", "7001", "7002"});
  }

  void Open() {
    // The service is reset first because it was built on *Store. The clock lambda reads the Clock
    // field, so a test that moves Clock moves the service's time too.
    Service.reset();
    Store.reset();
    Store = std::make_unique<AccountStore>(DbPath);
    AccountService::Options o;
    o.Outbox = Outbox;
    o.Clock = [this] { return Clock; };
    o.HashIterations = 1000;
    Service = std::make_unique<AccountService>(*Store, Link, o);
  }

  std::string Admin(std::vector<std::string> args) {
    // The database path is put in front of the arguments, and the admin's standard output is
    // returned. The argv pointers point into args, which lives through the call.
    args.insert(args.begin(), {"--db", DbPath});
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    // The admin opens its own connection, like the separate process it is in real use.
    EXPECT_EQ(RunAccountAdmin(int(argv.size()), argv.data(), out, err), 0) << err.str();
    return out.str();
  }

  TRtcRecord Login(uint64_t session, const std::string& email, const std::string& password,
                   const std::string& address = "127.0.0.1") {
    TRtcRecord in;
    in.setWideString("user_mail", email);
    in.setWideString("password", Digest(password));
    // Log is cleared first so that exactly one reply, carrying the login command, is expected; the
    // returned record is that reply unzipped.
    Link.Log.clear();
    Service->OnModuleData(session, address, acct::cmdLoginUser, Zip(in));
    EXPECT_EQ(Link.Log.size(), 1u);
    EXPECT_EQ(Link.Log.at(0).Command, acct::cmdLoginUser);
    return Unzip(Link.Log.at(0).Payload);
  }

  AccountService::Answer Request(uint32_t command, const TRtcRecord& data, uint64_t session = 99) {
    // Calls HandleRequest directly, on session 99 unless told otherwise, without any package
    // wrapping.
    return Service->HandleRequest(session, "127.0.0.1", command, data);
  }

  // 600 for the address, then the code read from the newest outbox file.
  std::pair<std::string, std::string> SendCode(const std::string& email) {
    TRtcRecord d;
    d.setWideString("email", email);
    auto a = Request(acct::cmdCodeSend, d);
    EXPECT_EQ(a.Status, acct::stAccepted);
    fs::path newest;
    for (auto& e : fs::directory_iterator(Outbox))
      if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
    std::smatch m;
    std::string text = vqtest::ReadFile(newest);
    // The first run of six digits in the mail is taken as the code.
    EXPECT_TRUE(std::regex_search(text, m, std::regex("([0-9]{6})")));
    // The ticket is the answer's auth_code field; when no code was found in the mail, the code
    // returned is empty.
    return {a.Data.asString("auth_code"), m.size() > 1 ? m[1].str() : ""};
  }

  TRtcRecord CodeCheck(const std::string& email, const std::string& ticket, const std::string& code) {
    TRtcRecord d;
    d.setWideString("email", email);
    d.setWideString("auth_ticket", ticket);
    d.setWideString("auth_code", code);
    auto a = Request(acct::cmdCodeCheck, d);
    EXPECT_EQ(a.Status, acct::stAccepted);
    return a.Data;
  }

  TRtcRecord CreateData(const std::string& email, const std::string& serverCode,
                        const std::string& ticket, const std::string& code) {
    // A complete customer-creation record; its password is the digest of pw2, which a later login
    // uses to prove the account exists.
    TRtcRecord d;
    d.setInteger("User_Gender", 0);
    d.setWideString("User_Name", "Ayşe");
    d.setWideString("User_Surename", "Kaya");
    d.setWideString("User_EMail", email);
    d.setWideString("User_Password", Digest("pw2"));
    d.setInteger("Customer_Type", 1);
    d.setWideString("Customer_ShortName", "Kaya");
    d.setWideString("Server_Code", serverCode);
    d.setWideString("auth_ticket", ticket);
    d.setWideString("auth_code", code);
    return d;
  }

  vqtest::Sandbox Box;
  std::string DbPath;
  fs::path Outbox;
  // Tests move time by adding 15 * 60 to reach the 15-minute limits, so Clock counts seconds; the
  // service reads it through the lambda set in Open.
  int64_t Clock = 1'800'000'000;
  RecordingLink Link;
  std::unique_ptr<AccountStore> Store;
  std::unique_ptr<AccountService> Service;
};

TEST_F(AccountServiceTest, UserLoginAnswersLicenseOrTheRightError) {
  Link.Log.clear();
  // The stage command is answered with the same command and an empty payload.
  Service->OnModuleData(1, "127.0.0.1", acct::cmdStage, {});
  ASSERT_EQ(Link.Log.size(), 1u);
  EXPECT_EQ(Link.Log[0].Command, acct::cmdStage);
  EXPECT_TRUE(Link.Log[0].Payload.empty());

  // A leading space and capitals in the address still find the account.
  auto ok = Login(1, " ALI@example.com", "secret1");
  EXPECT_EQ(ok.asInteger("error"), 0);
  const auto& lic = ok.asRecord("license");
  ASSERT_EQ(lic.asArray("u").Count(), 1u);
  EXPECT_EQ(lic.asArray("u").asRecord(0).asString("e"), "ali@example.com");
  // The user record in the license carries an empty p field rather than any password data.
  EXPECT_EQ(lic.asArray("u").asRecord(0).asString("p"), "");
  ASSERT_EQ(lic.asArray("s").Count(), 1u);
  const auto& srv = lic.asArray("s").asRecord(0);
  EXPECT_EQ(srv.asString("c"), "SRV-ONE");
  EXPECT_EQ(srv.asInteger("p"), 7001);
  EXPECT_EQ(srv.asInteger("p2"), 7002);
  EXPECT_FALSE(srv.asString("k").empty());
  EXPECT_EQ(lic.asArray("c").Count(), 1u);
  EXPECT_EQ(lic.asArray("cu").Count(), 1u);
  EXPECT_EQ(lic.asArray("su").Count(), 1u);

  auto unknown = Login(2, "nobody@example.com", "secret1");
  EXPECT_EQ(unknown.asInteger("error"), acct::errUnknownEmail);
  // A refused login answers with the error field alone.
  EXPECT_EQ(unknown.FieldCount(), 1u);
  EXPECT_EQ(Login(3, "ali@example.com", "wrong").asInteger("error"), acct::errWrongPassword);
  // Garbage payload: refused, never a crash.
  Link.Log.clear();
  // Three bytes that are no zipped record are refused as an unknown address, with one reply as for
  // any login.
  Service->OnModuleData(4, "127.0.0.1", acct::cmdLoginUser, {1, 2, 3});
  ASSERT_EQ(Link.Log.size(), 1u);
  EXPECT_EQ(Unzip(Link.Log[0].Payload).asInteger("error"), acct::errUnknownEmail);
}

TEST_F(AccountServiceTest, FailedLoginsAreLimitedPerEmailAndPerAddress) {
  // Five wrong passwords for one address. From then on even the right password gets the same
  // refusal, from this address and from another one, until the clock has moved 15 minutes and one
  // second.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login(1, "ali@example.com", "bad").asInteger("error"), 2002);
  EXPECT_EQ(Login(1, "ali@example.com", "secret1").asInteger("error"), 2002) << "limited per e-mail";
  EXPECT_EQ(Login(1, "ali@example.com", "secret1", "10.0.0.2").asInteger("error"), 2002);
  Clock += 15 * 60 + 1;
  EXPECT_EQ(Login(1, "ali@example.com", "secret1").asInteger("error"), 0) << "window passed";

  // Twenty failures from one address, each for a different e-mail, block that address even for a
  // correct login, while the next address still signs in.
  for (int i = 0; i < 20; ++i) Login(2, "x" + std::to_string(i) + "@example.com", "a", "10.9.9.9");
  EXPECT_EQ(Login(2, "ali@example.com", "secret1", "10.9.9.9").asInteger("error"), 2002)
      << "limited per address";
  EXPECT_EQ(Login(2, "ali@example.com", "secret1", "10.9.9.8").asInteger("error"), 0);
}

TEST_F(AccountServiceTest, ServerLoginsCheckCodeAndKeyAndKeepPorts) {
  std::string key = Store->FindServerByCode("SRV-ONE")->Key;
  auto send = [&](uint32_t cmd, const std::string& code, const std::string& pw, int p1) {
    TRtcRecord in;
    in.setWideString("server_code", code);
    // The password is left out when empty and the port when zero, since a client login sends
    // neither.
    if (!pw.empty()) in.setWideString("password", pw);
    if (p1) in.setInteger("server_port1", p1);
    Link.Log.clear();
    Service->OnModuleData(5, "127.0.0.1", cmd, Zip(in));
    return Unzip(Link.Log.at(0).Payload);
  };
  // An unknown server code refuses a client login, and a wrong key refuses a server login.
  EXPECT_EQ(send(acct::cmdLoginClient, "nope", "", 0).asInteger("error"), acct::errUnknownServer);
  EXPECT_EQ(send(acct::cmdLoginServer, "srv-one", "badkey", 0).asInteger("error"), acct::errWrongKey);
  // The server reports port 8001, which replaces the stored 7001 in the answer and in the store,
  // while the second port, which it did not send, stays 7002.
  auto ok = send(acct::cmdLoginServer, "srv-one", key, 8001);
  EXPECT_EQ(ok.asInteger("error"), 0);
  EXPECT_EQ(ok.asInteger("server_port1"), 8001);
  EXPECT_EQ(ok.asInteger("server_port2"), 7002);
  EXPECT_EQ(ok.asString("server_code"), "SRV-ONE");
  EXPECT_EQ(ok.asRecord("license").asArray("u").Count(), 1u);
  EXPECT_EQ(Store->FindServerByCode("SRV-ONE")->Port1, 8001);
  // A client login with the code in other capitals finds the same server and gets a license
  // holding it.
  auto client = send(acct::cmdLoginClient, "Srv-One", "", 0);
  EXPECT_EQ(client.asInteger("error"), 0);
  EXPECT_EQ(client.asRecord("license").asArray("s").Count(), 1u);
}

TEST_F(AccountServiceTest, CodeGoesOnlyByMailAndIsCheckedByTheService) {
  auto [ticket, code] = SendCode("New@Example.com");
  ASSERT_EQ(code.size(), 6u);
  // The ticket in the answer is not the code and does not contain it, so the code can come only
  // from the mail.
  EXPECT_NE(ticket, code);
  EXPECT_EQ(ticket.find(code), std::string::npos);
  for (auto& e : fs::directory_iterator(Outbox)) {
    // Every outbox file is readable and writable by its owner alone and is addressed to the
    // lower-cased address.
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(vqtest::ReadFile(e.path()).find("To: new@example.com"), std::string::npos);
  }
  // The wrong code is built to differ from the mailed one whatever its digits.
  std::string wrong = code == "000000" ? "111111" : "000000";
  auto w = CodeCheck("new@example.com", ticket, wrong);
  EXPECT_FALSE(w.asBoolean("valid"));
  // One wrong code leaves 4 tries, so a ticket allows five wrong codes in all.
  EXPECT_EQ(w.asInteger("tries_left"), 4);
  EXPECT_FALSE(CodeCheck("other@example.com", ticket, code).asBoolean("valid")) << "bound to its e-mail";
  EXPECT_TRUE(CodeCheck("new@example.com", ticket, code).asBoolean("valid"));

  // Five wrong codes kill the ticket, even for the right code afterwards.
  auto [t2, c2] = SendCode("new@example.com");
  std::string wrong2 = c2 == "000000" ? "111111" : "000000";
  // Each further wrong code lowers tries_left by one, from 4 to 0; after that even the mailed code
  // is refused, with 0 tries left.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CodeCheck("new@example.com", t2, wrong2).asInteger("tries_left"), 4 - i);
  auto dead = CodeCheck("new@example.com", t2, c2);
  EXPECT_FALSE(dead.asBoolean("valid"));
  EXPECT_EQ(dead.asInteger("tries_left"), 0);

  // Expiry after 15 minutes.
  auto [t3, c3] = SendCode("new@example.com");
  // Exactly 15 minutes after sending, the code is no longer valid.
  Clock += 15 * 60;
  EXPECT_FALSE(CodeCheck("new@example.com", t3, c3).asBoolean("valid"));
}

TEST_F(AccountServiceTest, CodeRequestsAreLimitedPerEmail) {
  TRtcRecord d;
  d.setWideString("email", "flood@example.com");
  // Five code requests for one address are accepted; the sixth is rejected as too many and carries
  // a non-empty error message.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Request(acct::cmdCodeSend, d).Status, acct::stAccepted);
  auto limited = Request(acct::cmdCodeSend, d);
  EXPECT_EQ(limited.Status, acct::stRejected);
  EXPECT_EQ(limited.Error, acct::errTooMany);
  EXPECT_FALSE(limited.Data.asString("error_msg").empty());
}

TEST_F(AccountServiceTest, CustomerCreationNeedsAValidCodeAndChecksServerCodes) {
  auto [ticket, code] = SendCode("ayse@example.com");
  auto [otherTicket, otherCode] = SendCode("mallory@example.com");
  std::string wrong = code == "000000" ? "111111" : "000000";
  struct Case { std::string email, server, ticket, code; int32_t error; };
  // Each case differs from a valid request in one way. They are a ticket and code mailed to
  // another address, a wrong code, no ticket, a forged ticket, and the server code !? refused as
  // malformed. The last is srv-one, which matches the existing SRV-ONE despite its capitals.
  std::vector<Case> refused = {
      {"ayse@example.com", "NEW-SRV", otherTicket, otherCode, acct::errBadTicket},
      {"ayse@example.com", "NEW-SRV", ticket, wrong, acct::errBadTicket},
      {"ayse@example.com", "NEW-SRV", "", "", acct::errBadTicket},
      {"ayse@example.com", "NEW-SRV", "forged", code, acct::errBadTicket},
      {"ayse@example.com", "!?", ticket, code, acct::errBadServerCode},
      {"ayse@example.com", "srv-one", ticket, code, acct::errServerCodeUsed},
  };
  for (const auto& c : refused) {
    auto a = Request(acct::cmdCustomerCreate, CreateData(c.email, c.server, c.ticket, c.code));
    EXPECT_EQ(a.Status, acct::stRejected) << c.server;
    EXPECT_EQ(a.Error, c.error) << c.server;
  }
  // None of the refused requests created the user.
  EXPECT_FALSE(Store->FindUserByEmail("ayse@example.com"));

  // The ticket still works here after the refused attempts above; the address comes back
  // lower-cased and the server code upper-cased.
  auto ok = Request(acct::cmdCustomerCreate, CreateData("Ayse@example.com", "new-srv", ticket, code));
  ASSERT_EQ(ok.Status, acct::stAccepted) << ok.Error;
  const auto& lic = ok.Data.asRecord("license");
  EXPECT_EQ(lic.asArray("u").asRecord(0).asString("e"), "ayse@example.com");
  EXPECT_EQ(lic.asArray("s").asRecord(0).asString("c"), "NEW-SRV");
  EXPECT_EQ(lic.asArray("c").asRecord(0).asInteger("ct"), 1);
  // The new account signs in with the password its creation record carried.
  EXPECT_EQ(Login(7, "ayse@example.com", "pw2").asInteger("error"), 0);

  auto [t2, c2] = SendCode("ali@example.com");
  // A valid ticket for an address that already has an account is refused as already used.
  auto used = Request(acct::cmdCustomerCreate, CreateData("ali@example.com", "OTHER", t2, c2));
  EXPECT_EQ(used.Error, acct::errEmailUsed);
}

TEST_F(AccountServiceTest, PasswordChangeRefusesForgeriesAndConsumesTheTicket) {
  // Session 1 is signed in so that it can receive the push that follows a successful change.
  Login(1, "ali@example.com", "secret1");
  auto [ticket, code] = SendCode("ali@example.com");
  auto change = [&](const std::string& email, const std::string& t, const std::string& c) {
    TRtcRecord d;
    d.setWideString("email", email);
    d.setWideString("password", Digest("newpass"));
    d.setWideString("auth_ticket", t);
    d.setWideString("auth_code", c);
    return Request(acct::cmdPasswordChange, d);
  };
  auto [otherTicket, otherCode] = SendCode("mallory@example.com");
  EXPECT_EQ(change("ali@example.com", otherTicket, otherCode).Error, acct::errBadTicket)
      << "a ticket for another address";
  EXPECT_EQ(change("ali@example.com", "", "").Error, acct::errBadTicket);
  // After the refused changes, the new password still does not sign in.
  EXPECT_EQ(Login(2, "ali@example.com", "newpass").asInteger("error"), 2002);

  Link.Log.clear();
  auto ok = change("ali@example.com", ticket, code);
  ASSERT_EQ(ok.Status, acct::stAccepted);
  EXPECT_TRUE(ok.Data.asBoolean("success"));
  bool pushed = false;
  // The change must have pushed the user record to session 1.
  for (auto& s : Link.Log) pushed |= s.Session == 1 && s.Command == acct::pushUser;
  EXPECT_TRUE(pushed) << "the signed-in session hears of its changed user";
  EXPECT_EQ(Login(3, "ali@example.com", "newpass").asInteger("error"), 0);
  // The successful change consumed the ticket, so the same ticket and code are now refused.
  EXPECT_EQ(change("ali@example.com", ticket, code).Error, acct::errBadTicket) << "consumed";
}

TEST_F(AccountServiceTest, ServerUserChangesArePushedToTheSessionsThatSeeThem) {
  Admin({"create-account", "bob@example.com", "bobpw"});
  Login(1, "ali@example.com", "secret1");
  Login(2, "bob@example.com", "bobpw");
  TRtcRecord d;
  d.setWideString("server_code", "srv-one");
  d.setWideString("user_email", "bob@example.com");
  // The server user to save is sent as a nested record with field ut set to 2.
  d.newRecord("user").setInteger("ut", 2);

  // Bob's own session may not make bob a user of ali's server.
  auto byBob = Request(acct::cmdServerUserSave, d, 2);
  EXPECT_EQ(byBob.Error, acct::errNotAllowed) << "bob is no admin of the server's customer";

  Link.Log.clear();
  ASSERT_EQ(Request(acct::cmdServerUserSave, d, 1).Status, acct::stAccepted);
  std::set<uint64_t> got, userFirst;
  for (auto& s : Link.Log) {
    if (s.Command == acct::pushUser) {  // the user record goes first: a client applies 405 only for a known user
      userFirst.insert(s.Session);
      continue;
    }
    // Every other message must be the server-user push, and it must go to a session that already
    // got the user record.
    ASSERT_EQ(s.Command, acct::pushServerUser);
    EXPECT_TRUE(userFirst.count(s.Session)) << "no user record before the server user";
    got.insert(s.Session);
    // The push payload unzips to eight bytes holding two big-endian ids, server then user,
    // followed by the server-user record.
    auto raw = *ZDecompress(s.Payload);
    auto ids = RtcByteArray(raw.begin(), raw.begin() + 8);
    EXPECT_EQ(BE(ids, 0), Store->FindServerByCode("SRV-ONE")->Id);
    EXPECT_EQ(BE(ids, 4), Store->FindUserByEmail("bob@example.com")->Id);
    auto rec = TRtcRecord::FromCodeEx(RtcByteArray(raw.begin() + 8, raw.end()));
    EXPECT_EQ(rec.asInteger("ut"), 2);
  }
  // Both ali's and bob's sessions see the server, so both receive the push.
  EXPECT_EQ(got, (std::set<uint64_t>{1, 2}));
  // Bob signing in afresh now gets the server in his license.
  EXPECT_EQ(Login(3, "bob@example.com", "bobpw").asRecord("license").asArray("s").Count(), 1u);

  Link.Log.clear();
  // Removal reaches sessions 1, 2 and the new session 3, each payload only the eight id bytes, and
  // a second removal of the same pair is unknown.
  ASSERT_EQ(Request(acct::cmdServerUserRemove, d, 1).Status, acct::stAccepted);
  got.clear();
  for (auto& s : Link.Log) {
    EXPECT_EQ(s.Command, acct::pushServerUserRemoved);
    EXPECT_EQ(ZDecompress(s.Payload)->size(), 8u);
    got.insert(s.Session);
  }
  EXPECT_EQ(got, (std::set<uint64_t>{1, 2, 3}));
  EXPECT_EQ(Request(acct::cmdServerUserRemove, d, 1).Error, acct::errUnknown);

  // With ali's session closed and bob no longer a user of the server, pushing the server reaches
  // no session.
  Service->OnSessionClosed(1);
  Link.Log.clear();
  Service->PushServer(Store->FindServerByCode("SRV-ONE")->Id);
  EXPECT_TRUE(Link.Log.empty()) << "closed sessions hear nothing";
}

TEST_F(AccountServiceTest, RequestPackagesAreAcknowledgedThenAnswered) {
  TRtcRecord data;
  data.setWideString("email", "ALI@example.com");
  TRtcRecord req;
  // The package carries request id 42 in i, the command in c, and the data record encoded with
  // toCode in d.
  req.setCardinal("i", 42);
  req.setCardinal("m", 0);
  req.setBoolean("g", true);
  req.setInteger("c", acct::cmdUserLookup);
  req.setWideString("d", data.toCode());
  Link.Log.clear();
  Service->OnRequestPackage(9, "127.0.0.1", Zip(req));
  // The service first acknowledges with the request id and a number of its own. It then answers
  // with that number, the status and the zipped record starting 12 bytes in.
  ASSERT_EQ(Link.Log.size(), 2u);
  EXPECT_EQ(Link.Log[0].Command, acct::icAck);
  EXPECT_EQ(BE(Link.Log[0].Payload, 0), 42u);
  uint32_t gw = BE(Link.Log[0].Payload, 4);
  EXPECT_EQ(Link.Log[1].Command, acct::icAnswer);
  EXPECT_EQ(BE(Link.Log[1].Payload, 0), gw);
  EXPECT_EQ(BE(Link.Log[1].Payload, 4), acct::stAccepted);
  EXPECT_EQ(Unzip(Link.Log[1].Payload, 12).asRecord("user").asString("e"), "ali@example.com");

  data.setWideString("email", "none@example.com");
  EXPECT_TRUE(Request(acct::cmdUserLookup, data).Data.isNull("user"));

  Link.Log.clear();
  // A broken zlib stream gets neither an acknowledgement nor an answer.
  Service->OnRequestPackage(9, "127.0.0.1", {0x78, 0x9c, 0xff});
  EXPECT_TRUE(Link.Log.empty());
  // A command the service does not know is rejected.
  EXPECT_EQ(Request(12345, data).Status, acct::stRejected);
}

TEST_F(AccountServiceTest, DataSurvivesARestartAndTheFileIsPrivate) {
  auto [ticket, code] = SendCode("kept@example.com");
  // Reopening builds a new store and service on the same file; the earlier ticket still checks, so
  // tickets are kept in the database.
  Open();
  EXPECT_TRUE(CodeCheck("kept@example.com", ticket, code).asBoolean("valid"));
  EXPECT_EQ(Login(1, "ali@example.com", "secret1").asRecord("license").asArray("s").Count(), 1u);
  struct stat st{};
  ASSERT_EQ(::stat(DbPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the slow hash is stored, never the digest.
  EXPECT_EQ(Store->FindUserByEmail("ali@example.com")->PasswordHash.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_EQ(vqtest::ReadFile(DbPath).find(Digest("secret1")), std::string::npos);
  // The admin list shows both the account and its server.
  std::string list = Admin({"list"});
  EXPECT_NE(list.find("ali@example.com"), std::string::npos);
  EXPECT_NE(list.find("SRV-ONE"), std::string::npos);
}

TEST(PasswordHash, VerifiesOnlyItsOwnHashes) {
  // A hash verifies only its own secret, and two hashes of the same secret differ because each is
  // salted. Every malformed hash string fails.
  auto h = HashSecret("ABCDEF01", 1000);
  EXPECT_TRUE(VerifySecret("ABCDEF01", h));
  EXPECT_FALSE(VerifySecret("ABCDEF02", h));
  EXPECT_NE(h, HashSecret("ABCDEF01", 1000)) << "salted";
  for (const std::string& bad : std::vector<std::string>{"", "pbkdf2-sha256$", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$999999999$00$" + std::string(64, '0'),
                          "plain"})
    EXPECT_FALSE(VerifySecret("ABCDEF01", bad)) << bad;
}

}  // namespace
