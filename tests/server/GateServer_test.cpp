// The gateway on loopback against a client written from the client's side of the protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "GateTestClient.h"
#include "VqTestSupport.h"
#include "gateway/vqGateConst.h"
#include "server/GateKeys.h"
#include "server/GateServer.h"

namespace {

using gatetest::TClientPackage;
using gatetest::TGateTestClient;

constexpr const char* Seed = "T11**X22";
constexpr uint32_t EchoModule = 7;

RtcByteArray Bytes(std::string_view text) { return RtcByteArray(text.begin(), text.end()); }

TRtcRecord LoginRecord(uint32_t requestedUid = 0) {
  TRtcRecord rec;
  rec.setString("v", "1.0.0.7");
  rec.setWideString("r", "SRV01");
  TRtcRecord& s = rec.newRecord("s");
  s.setInteger("ct", 1);
  s.setWideString("un", "ALICE");
  s.setCardinal("u", requestedUid);
  return rec;
}

class GateServerTest : public ::testing::Test {
 protected:
  void StartServer(std::function<void(vq::TGateServerConfig&)> adjust = {}) {
    vq::TGateServerConfig config;
    config.Listen = {{"127.0.0.1", 0}};
    config.KeySeed = Seed;
    config.Clock = [this] { return FNow.load(); };
    if (adjust) adjust(config);
    FServer = std::make_unique<vq::TGateServer>(config);
    FServer->RegisterModule(EchoModule, std::make_shared<vq::TGateEchoModule>());
    std::string error;
    ASSERT_TRUE(FServer->Start(error)) << error;
    FPort = FServer->Ports().at(0);
  }

  void SetUp() override { StartServer(); }

  // A client logged in with both streams running, proven by a keep-alive echo.
  std::unique_ptr<TGateTestClient> Online(std::string local = "127.0.0.1") {
    auto client = std::make_unique<TGateTestClient>(FPort, Seed, local);
    EXPECT_EQ(client->Ping(), local);
    const uint32_t uid = client->Login(LoginRecord());
    EXPECT_GE(uid, 1u);
    EXPECT_LE(uid, 999999u);
    EXPECT_EQ(client->OpenIn(true), 200);
    EXPECT_EQ(client->OpenOut(true), 0);
    ExpectEcho(*client);
    return client;
  }

  void ExpectEcho(TGateTestClient& client) {
    ASSERT_TRUE(client.Send(gatetest::PingFrame(client.UID())));
    const auto echo = client.Receive();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->DataType, 1);
    EXPECT_EQ(echo->InternalCommand, 1);
    EXPECT_EQ(echo->SenderUID, client.UID());
  }

  std::atomic<int64_t> FNow{1000};
  std::unique_ptr<vq::TGateServer> FServer;
  uint16_t FPort = 0;
};

TEST_F(GateServerTest, PingAnswersTheAddressAndLoginAssignsDistinctUids) {
  TGateTestClient a(FPort, Seed), b(FPort, Seed);
  ASSERT_EQ(a.Ping(), "127.0.0.1");
  ASSERT_EQ(b.Ping(), "127.0.0.1");
  const uint32_t uidA = a.Login(LoginRecord());
  const uint32_t uidB = b.Login(LoginRecord());
  EXPECT_GE(uidA, 1u);
  EXPECT_NE(uidA, uidB);
  // The answer is the client's own record with its UID and the address the gateway sees.
  EXPECT_EQ(a.Answer().asString("v"), "1.0.0.7");
  EXPECT_EQ(a.Answer().asWideString("r"), "SRV01");
  EXPECT_EQ(a.Answer().asRecord("s").asWideString("un"), "ALICE");
  EXPECT_EQ(a.Answer().asString("ci"), "127.0.0.1");
  EXPECT_EQ(FServer->SessionCount(), 2u);
}

TEST_F(GateServerTest, LoginBodiesThatFailTheCheckAreAnswered1000001) {
  TGateTestClient client(FPort, Seed);
  ASSERT_FALSE(client.Ping().empty());
  const std::string code = LoginRecord().toCode();
  auto withCheck = [](std::string body, size_t claimed) {
    const RtcByteArray check = crcInt2Bytes(static_cast<uint32_t>(claimed));
    return body.append(check.begin(), check.end());
  };
  const std::string wrongSeedKey = vq::GateLoginKey(vq::GatePrimaryKeyFromSeed("A00**B00"), client.MyIP());
  struct Case {
    const char* name;
    std::string body;
    std::string key;
  } cases[] = {
      {"wrong key seed", withCheck(code, code.size()), wrongSeedKey},
      {"length check off by one", withCheck(code, code.size() + 1), client.LoginKey()},
      {"shorter than the check", "abc", client.LoginKey()},
      {"empty", "", client.LoginKey()},
      {"not a record", withCheck("not a code form", 15), client.LoginKey()},
      {"damaged check byte", code + std::string("\x01\x02\x03\x04", 4), client.LoginKey()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.LoginRaw(c.body, c.key), vq::GateAnswerCheckFailed) << c.name;
  }
  EXPECT_EQ(FServer->SessionCount(), 0u);
}

TEST_F(GateServerTest, RequestedUidsAndTheUidAnswers) {
  FServer->Stop();
  StartServer([](vq::TGateServerConfig& c) { c.MaxSessions = 2; });
  TGateTestClient a(FPort, Seed), b(FPort, Seed), c(FPort, Seed, "127.0.0.2"), d(FPort, Seed);
  for (auto* client : {&a, &b, &c, &d}) ASSERT_FALSE(client->Ping().empty());
  // A saved UID that is free is given back; the same client asking again takes it over.
  EXPECT_EQ(a.Login(LoginRecord(4242)), 4242u);
  EXPECT_EQ(b.Login(LoginRecord(4242)), 4242u);
  EXPECT_EQ(FServer->SessionCount(), 1u);
  // Another client asking for a held UID gets a fresh one; an impossible UID is no wish at all.
  const uint32_t other = c.Login(LoginRecord(4242));
  EXPECT_NE(other, 4242u);
  EXPECT_LE(other, 999999u);
  // No room left: the bad-UID answer, after which the client retries later.
  EXPECT_EQ(d.Login(LoginRecord(1000000)), vq::GateAnswerBadUID);
  ASSERT_TRUE(FServer->CloseSession(other));
  const uint32_t fresh = d.Login(LoginRecord(1000000));
  EXPECT_GE(fresh, 1u);
  EXPECT_LE(fresh, 999999u);
}

TEST_F(GateServerTest, KeepAlivePingIsEchoedToItsSender) {
  auto a = Online();
  auto b = Online();
  ExpectEcho(*a);
  ExpectEcho(*b);
  // A ping for another connection reaches that one with the sender's UID, and not the sender.
  ASSERT_TRUE(a->Send(gatetest::PingFrame(b->UID())));
  const auto atB = b->Receive();
  ASSERT_TRUE(atB);
  EXPECT_EQ(atB->SenderUID, a->UID());
  ExpectEcho(*a);
}

TEST_F(GateServerTest, TestModuleEchoesModuleItemAndServerData) {
  auto client = Online();
  RtcByteArray named = Int2Bytes(EchoModule);
  named.push_back(9);
  RtcByteArray frames = gatetest::ModuleDataFrame(EchoModule, 0, 300, Bytes("hello"));
  const RtcByteArray item = gatetest::ModuleItemDataFrame(EchoModule, 55, 0, 301, Bytes("item"));
  const RtcByteArray server = gatetest::ServerDataFrame(34, named);
  // Three frames in one write, and a module without a service, which is dropped.
  const RtcByteArray nobody = gatetest::ModuleDataFrame(99, 0, 1, Bytes("x"));
  for (const RtcByteArray* f : {&item, &nobody, &server}) frames.insert(frames.end(), f->begin(), f->end());
  ASSERT_TRUE(client->Send(frames));

  auto p = client->Receive();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->DataType, 4);
  EXPECT_EQ(p->InternalCommand, 2);
  EXPECT_EQ(p->ModuleID, EchoModule);
  EXPECT_EQ(p->Command, 300);
  EXPECT_EQ(p->SenderUID, 0u);
  EXPECT_EQ(p->Payload, Bytes("hello"));
  p = client->Receive();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->DataType, 6);
  EXPECT_EQ(p->ModuleItemID, 55u);
  EXPECT_EQ(p->Command, 301);
  EXPECT_EQ(p->Payload, Bytes("item"));
  p = client->Receive();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->DataType, 2);
  EXPECT_EQ(p->InternalCommand, 34);
  EXPECT_EQ(p->ModuleID, EchoModule);
  EXPECT_EQ(p->Payload, named);
}

TEST_F(GateServerTest, LargePackagesGoOutAsFirstMiddleAndLastParts) {
  auto client = Online();
  for (const size_t size : {size_t{64000}, size_t{64001}, size_t{200000}, size_t{1} << 20}) {
    RtcByteArray payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 7 + size);
    ASSERT_TRUE(client->Send(gatetest::ModuleDataFrame(EchoModule, 0, 400, payload)));
    const auto p = client->Receive();
    ASSERT_TRUE(p) << size;
    EXPECT_EQ(p->Frames, static_cast<int>((size + 63999) / 64000)) << size;
    EXPECT_EQ(p->InternalCommand, size > 64000 ? 6 : 2) << size;
    EXPECT_EQ(p->Command, 400) << size;
    EXPECT_EQ(p->Payload, payload) << size;
  }
}

TEST_F(GateServerTest, OutputBlocksEndAndContinueTheKeyStream) {
  auto client = std::make_unique<TGateTestClient>(FPort, Seed);
  ASSERT_FALSE(client->Ping().empty());
  ASSERT_GE(client->Login(LoginRecord()), 1u);
  // 10-byte blocks: every ping echo is cut across two responses.
  ASSERT_EQ(client->OpenIn(true, 10), 200);
  ASSERT_EQ(client->OpenOut(true), 0);
  RtcByteArray pings;
  for (int i = 0; i < 3; ++i) {
    const RtcByteArray ping = gatetest::PingFrame(client->UID());
    pings.insert(pings.end(), ping.begin(), ping.end());
  }
  ASSERT_TRUE(client->Send(pings));
  for (int i = 0; i < 3; ++i) {
    const auto echo = client->Receive();
    ASSERT_TRUE(echo) << i;
    EXPECT_EQ(echo->SenderUID, client->UID());
  }
}

TEST_F(GateServerTest, ResetTargetsRestartTheirDirection) {
  auto client = Online();
  // New connections with the reset targets replace the old ones and restart both ciphers.
  ASSERT_EQ(client->OpenIn(true), 200);
  ASSERT_EQ(client->OpenOut(true), 0);
  ExpectEcho(*client);
  ASSERT_EQ(client->OpenOut(true), 0);
  ExpectEcho(*client);
  EXPECT_EQ(FServer->SessionCount(), 1u);
}

TEST_F(GateServerTest, ResetCountersMustGrowPerDirection) {
  auto client = Online();  // both directions were reset with counter 1
  // A counter that does not exceed every earlier one of its direction would bring back a key
  // stream: 409, and the session stays.
  for (const uint32_t stale : {1u, 0u}) {
    EXPECT_EQ(client->OpenIn(true, 2000000000, std::nullopt, stale), 409) << stale;
    ASSERT_EQ(client->OpenOut(true, 2000000000, std::nullopt, stale), 0) << stale;
    EXPECT_EQ(client->ReadOutAnswer(), 409) << stale;
  }
  // Counters may jump; the directions count apart.
  ASSERT_EQ(client->OpenIn(true, 2000000000, std::nullopt, 5), 200);
  EXPECT_EQ(client->OpenIn(true, 2000000000, std::nullopt, 4), 409);
  ASSERT_EQ(client->OpenIn(true, 2000000000, std::nullopt, 6), 200);
  ASSERT_EQ(client->OpenOut(true, 2000000000, std::nullopt, 2), 0);
  ExpectEcho(*client);
  EXPECT_TRUE(FServer->HasSession(client->UID()));
}

TEST_F(GateServerTest, StreamRequestsOfUnknownOrForgedSessionsGet412) {
  auto client = Online();
  // A second client object on the same address, so that the real streams stay up.
  TGateTestClient other(FPort, Seed);
  ASSERT_FALSE(other.Ping().empty());
  other.SetUID(client->UID());
  const std::string unknownUid = [&] {
    TGateTestClient probe(FPort, Seed);
    probe.Ping();
    probe.SetUID(client->UID() + 1);  // nobody has it
    return probe.UidCode();
  }();
  const std::pair<const char*, std::string> cases[] = {
      {"unknown UID", unknownUid},
      {"u keyed with another address", client->UidCode("10.1.2.3")},
      {"u not base 64", "%%"},
      {"u beyond 32 bits", "zzzzzzzzzz"},
      {"no u", ""},
  };
  for (const auto& [name, code] : cases) {
    EXPECT_EQ(other.OpenIn(true, 100, code), 412) << name;
    EXPECT_EQ(other.OpenOut(true, 100, code), 0) << name;
    EXPECT_EQ(other.ReadOutAnswer(), 412) << name;
  }
  // The right "u" from another address: the address is part of the check.
  TGateTestClient elsewhere(FPort, Seed, "127.0.0.2");
  ASSERT_EQ(elsewhere.Ping(), "127.0.0.2");
  elsewhere.SetUID(client->UID());
  EXPECT_EQ(elsewhere.OpenIn(true, 100, client->UidCode("127.0.0.2")), 412);
  EXPECT_EQ(elsewhere.OpenIn(true, 100, client->UidCode()), 412);
  ExpectEcho(*client);
}

TEST_F(GateServerTest, ContinuationWithoutARunningDirectionGets409) {
  TGateTestClient client(FPort, Seed);
  ASSERT_FALSE(client.Ping().empty());
  ASSERT_GE(client.Login(LoginRecord()), 1u);
  EXPECT_EQ(client.OpenIn(false), 409);
  ASSERT_EQ(client.OpenOut(false), 0);
  EXPECT_EQ(client.ReadOutAnswer(), 409);
  EXPECT_TRUE(FServer->HasSession(client.UID()));
}

TEST_F(GateServerTest, ShortOutRequestIsAnsweredAndContinued) {
  TGateTestClient client(FPort, Seed);
  ASSERT_FALSE(client.Ping().empty());
  ASSERT_GE(client.Login(LoginRecord()), 1u);
  ASSERT_EQ(client.OpenIn(true), 200);
  ASSERT_EQ(client.OpenOut(true, 7), 0);
  ASSERT_TRUE(client.Send(gatetest::PingFrame(client.UID())));
  EXPECT_EQ(client.ReadOutAnswer(), 200);
  ASSERT_TRUE(client.Receive());
  // The next request continues the key stream: a second ping, this time split over two writes.
  ASSERT_EQ(client.OpenOut(false, 1000), 0);
  const RtcByteArray ping = gatetest::PingFrame(client.UID());
  ASSERT_TRUE(client.Send(RtcByteArray(ping.begin(), ping.begin() + 3)));
  ASSERT_TRUE(client.Send(RtcByteArray(ping.begin() + 3, ping.end())));
  const auto echo = client.Receive();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->SenderUID, client.UID());
}

TEST_F(GateServerTest, MalformedInputDropsOnlyThatStream) {
  auto client = Online();
  RtcByteArray bad = gatetest::PingFrame(client->UID());
  bad[0] = 9;  // no such data type
  ASSERT_TRUE(client->Send(bad));
  EXPECT_EQ(client->ReadOutAnswer(), -1);  // the connection was closed
  // The session stays; a reset reopens the direction.
  ASSERT_EQ(client->OpenOut(true), 0);
  ExpectEcho(*client);
}

TEST_F(GateServerTest, SilentSessionsAreForgottenAfterTheExpiry) {
  auto quiet = Online();
  auto busy = Online();
  FNow += 100000;
  ExpectEcho(*busy);  // heard from: its clock starts again
  FNow += 80001;
  EXPECT_EQ(FServer->SweepExpiredSessions(), 1u);
  EXPECT_FALSE(FServer->HasSession(quiet->UID()));
  EXPECT_TRUE(FServer->HasSession(busy->UID()));
  // The forgotten client's streams were closed; asking again gets 412, so it logs in anew.
  EXPECT_FALSE(quiet->Receive());
  EXPECT_EQ(quiet->OpenIn(true), 412);
  ExpectEcho(*busy);
}

TEST(GateServerExpiry, PoolSweepsOnItsOwn) {
  vq::TGateServerConfig config;
  config.Listen = {{"127.0.0.1", 0}};
  config.KeySeed = Seed;
  config.SessionExpiryMs = 100;
  config.SweepIntervalMs = 20;
  vq::TGateServer server(config);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  TGateTestClient client(server.Ports().at(0), Seed);
  ASSERT_FALSE(client.Ping().empty());
  ASSERT_GE(client.Login(LoginRecord()), 1u);
  EXPECT_TRUE(vqtest::WaitFor([&] { return server.SessionCount() == 0; }));
}

TEST_F(GateServerTest, TwoHundredSessionsAtOnce) {
  constexpr int Count = 200;
  std::vector<std::unique_ptr<TGateTestClient>> clients;
  for (int i = 0; i < Count; ++i) clients.push_back(Online());
  EXPECT_EQ(FServer->SessionCount(), static_cast<size_t>(Count));
  std::set<uint32_t> uids;
  for (auto& client : clients) uids.insert(client->UID());
  EXPECT_EQ(uids.size(), static_cast<size_t>(Count));
  // Every one still up: send all pings first, then collect every echo.
  for (auto& client : clients) ASSERT_TRUE(client->Send(gatetest::PingFrame(client->UID())));
  for (auto& client : clients) {
    const auto echo = client->Receive();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->SenderUID, client->UID());
  }
}

}  // namespace
