// The real gateway client against the real gateway on loopback: login, keep-alive, packages of
// every size both ways, stream losses, session expiry and a gateway restart.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "../gateway/GateCliTestSupport.h"
#include "VqTestSupport.h"
#include "account/vqLicenseClient.h"
#include "platform/UiDispatcher.h"
#include "server/GateKeys.h"
#include "server/GateServer.h"

using namespace std::chrono_literals;
using vqtest::RecordingManager;
using vqtest::WaitFor;

namespace {

constexpr const char* Seed = "T11**X22";
constexpr uint32_t EchoModule = 7;

// The test module, counting the sessions the gateway opens (one per login).
class CountingEcho : public vq::TGateEchoModule {
 public:
  void SessionOpened(vq::IGateSender&, const vq::TGateSessionInfo&) override { ++Opened; }
  std::atomic<int> Opened{0};
};

class GateClientLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    uiThread = std::thread([this] { ui->Run(); });
    ASSERT_TRUE(WaitFor([this] { return !ui->IsMainThread(); }));
    vq::SetUiDispatcher(ui);
    StartServer(0);
  }
  void TearDown() override {
    client.reset();
    server.reset();
    ui->Stop();
    uiThread.join();
    vq::SetUiDispatcher(nullptr);
  }

  void StartServer(uint16_t listenPort) {
    vq::TGateServerConfig config;
    config.Listen = {{"127.0.0.1", listenPort}};
    config.KeySeed = Seed;
    // The gateway's own clock: its sessions expire only when a test moves it.
    config.Clock = [this] { return serverNow.load(); };
    server = std::make_unique<vq::TGateServer>(config);
    server->RegisterModule(EchoModule, echo);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    port = server->Ports().at(0);
  }

  void MakeClient() {
    client = std::make_unique<TvqHttpGateClient>(std::make_unique<vq::TGateConnectionInfo>());
    client->Gateways().AddAddress("127.0.0.1");
    client->Gateways().AddPort(port);
    client->SetGatePrimaryKey(vq::GatePrimaryKeyFromSeed(Seed));
    client->SetModuleManager(&manager);
    client->OnStatus = [this](TvqHttpGateClient*, TGateConnectionStatus status) {
      if (status == vq::gcs::ConnectionError) ++connectionErrors;
      if (status == vq::gcs::Offline) ++logouts;
    };
  }
  bool Online() { return client->Ready() && client->Status() == vq::gcs::Online; }
  void StartOnline() {
    MakeClient();
    client->SetAutoLogin(true);
    ASSERT_TRUE(WaitFor([this] { return Online(); })) << client->State().LastError();
  }
  // The echo of a small package proves both streams and both ciphers agree.
  void ExpectEcho(uint16_t command) {
    const size_t before = manager.Count();
    ASSERT_TRUE(client->SendData(EchoModule, 0, command, RtcByteArray{1, 2, 3}));
    ASSERT_TRUE(WaitFor([&] { return manager.Count() > before; })) << command;
    std::lock_guard guard(manager.Lock);
    EXPECT_EQ(manager.Seen.back().Command, command);
    EXPECT_EQ(manager.Seen.back().Bytes, (RtcByteArray{1, 2, 3}));
  }

  std::shared_ptr<vq::EventLoopDispatcher> ui = std::make_shared<vq::EventLoopDispatcher>();
  std::thread uiThread;
  std::atomic<int64_t> serverNow{1000};
  std::shared_ptr<CountingEcho> echo = std::make_shared<CountingEcho>();
  std::unique_ptr<vq::TGateServer> server;
  uint16_t port = 0;
  RecordingManager manager;
  std::atomic<int> connectionErrors{0}, logouts{0};
  std::unique_ptr<TvqHttpGateClient> client;
};

TEST_F(GateClientLoopback, LogsInAndEchoesPackagesOfEverySize) {
  MakeClient();
  EXPECT_FALSE(client->SendData(EchoModule, 0, 1, RtcByteArray{1}));  // not ready: nothing queued
  client->SetAutoLogin(true);
  ASSERT_TRUE(WaitFor([this] { return Online(); })) << client->State().LastError();
  EXPECT_EQ(client->LoginStatus(), gls_Active);
  EXPECT_EQ(client->MyIP(), "127.0.0.1");
  EXPECT_TRUE(server->HasSession(client->MyUID()));
  EXPECT_EQ(manager.FStatus.load(), manager_Login);

  // Whole packages, and packages the gateway splits into first, middle and last parts (at most
  // 64000 payload bytes each), up to the largest a frame's size field can carry.
  const size_t sizes[] = {0, 1, 63994, 64000, 64001, 300000, GateCheckedIntMax - 6};
  uint16_t command = 100;
  for (const size_t size : sizes) {
    RtcByteArray data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + size);
    const size_t before = manager.Count();
    ASSERT_TRUE(client->SendData(EchoModule, 0, ++command, data)) << size;
    ASSERT_TRUE(WaitFor([&] { return manager.Count() > before; }, 30s)) << size;
    std::lock_guard guard(manager.Lock);
    const auto& seen = manager.Seen.back();
    EXPECT_EQ(seen.DataType, 4) << size;
    EXPECT_EQ(seen.Command, command) << size;
    EXPECT_EQ(seen.ID, EchoModule) << size;
    EXPECT_EQ(seen.Bytes.size(), size);
    EXPECT_TRUE(seen.Bytes == data) << size;
  }
  EXPECT_EQ(client->ReceiveBufferLen(), 0);
  // Module item packages keep their item id through the gateway.
  ASSERT_TRUE(client->SendData(EchoModule, 55, 0, 9, RtcByteArray(70000, 4)));
  ASSERT_TRUE(WaitFor([&] { return manager.Count() == std::size(sizes) + 1; }));
  std::lock_guard guard(manager.Lock);
  EXPECT_EQ(manager.Seen.back().DataType, 6);
  EXPECT_EQ(manager.Seen.back().ID, 55u);
  EXPECT_EQ(manager.Seen.back().Bytes.size(), 70000u);
}

TEST_F(GateClientLoopback, OneKeepAlivePingPerIdleTenSecondsAndItsEchoStepsPingInCnt) {
  vq::ManualGateClock clock;
  StartOnline();
  // The greeting of the IN stream is the first echo.
  ASSERT_TRUE(WaitFor([this] { return client->State().F.PingInCnt == 1; }));
  for (int round = 1; round <= 3; ++round) {
    std::this_thread::sleep_for(300ms);  // three timer ticks without a ping
    EXPECT_EQ(client->State().F.PingOutCnt, round - 1);
    clock.Advance(10001);
    ASSERT_TRUE(WaitFor([&] { return client->State().F.PingInCnt == (1 + round) % 4; })) << round;
    std::this_thread::sleep_for(500ms);  // five more ticks: still one ping for this idle time
    EXPECT_EQ(client->State().F.PingOutCnt, round) << round;
    EXPECT_EQ(client->State().F.PingInCnt, (1 + round) % 4) << round;
  }
  EXPECT_TRUE(Online());
}

TEST_F(GateClientLoopback, StreamLossesAndResetsKeepTheSessionAndTheKeysInStep) {
  StartOnline();
  const uint32_t uid = client->MyUID();
  // The network cuts both stream connections: the client reopens them under the same UID.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(server->DropStreams(uid));
    ASSERT_TRUE(WaitFor([&] { return connectionErrors.load() == i; })) << i;
    ASSERT_TRUE(WaitFor([this] { return Online(); })) << i << client->State().LastError();
    ExpectEcho(static_cast<uint16_t>(200 + i));
  }
  // Soft resets asked by the client: each one keys both directions anew with a higher counter.
  for (int i = 0; i < 3; ++i) {
    client->ResetStreams(false);
    ASSERT_TRUE(WaitFor([this] { return Online(); })) << i;
    ExpectEcho(static_cast<uint16_t>(300 + i));
  }
  EXPECT_EQ(client->MyUID(), uid);
  EXPECT_EQ(echo->Opened.load(), 1);  // no new login
  EXPECT_EQ(logouts.load(), 0);
  EXPECT_EQ(server->SessionCount(), 1u);
}

TEST_F(GateClientLoopback, ExpiredSessionIsAnswered412AndTheClientLogsInAnew) {
  StartOnline();
  serverNow += 181000;
  EXPECT_EQ(server->SweepExpiredSessions(), 1u);
  ASSERT_TRUE(WaitFor([this] { return echo->Opened.load() == 2 && Online(); }, 15s)) << client->State().LastError();
  EXPECT_TRUE(server->HasSession(client->MyUID()));
  EXPECT_EQ(server->SessionCount(), 1u);
  EXPECT_EQ(logouts.load(), 1);
  EXPECT_TRUE(client->State().LastError().ends_with("Unknown session")) << client->State().LastError();
  ExpectEcho(400);
}

TEST_F(GateClientLoopback, GatewayRestartEndsInANewLogin) {
  StartOnline();
  const uint16_t oldPort = port;
  server.reset();
  ASSERT_TRUE(WaitFor([this] { return !Online(); }));
  echo = std::make_shared<CountingEcho>();
  StartServer(oldPort);
  ASSERT_TRUE(WaitFor([this] { return echo->Opened.load() == 1 && Online(); }, 20s)) << client->State().LastError();
  EXPECT_TRUE(server->HasSession(client->MyUID()));
  ExpectEcho(500);
}

}  // namespace

namespace {

// A loopback port with nobody listening on it (bound and released again).
uint16_t DeadPort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST_F(GateClientLoopback, FailedTriesMoveOnToTheNextGatewayPort) {
  client = std::make_unique<TvqHttpGateClient>(std::make_unique<vq::TGateConnectionInfo>());
  client->Gateways().AddAddress("127.0.0.1");
  client->Gateways().AddPort(DeadPort());
  client->Gateways().AddPort(port);
  client->SetGatePrimaryKey(vq::GatePrimaryKeyFromSeed(Seed));
  client->SetModuleManager(&manager);
  client->SetAutoLogin(true);
  ASSERT_TRUE(WaitFor([this] { return Online(); }, 20s)) << client->State().LastError();
  EXPECT_EQ(client->State().GatePort(), port);
  EXPECT_EQ(client->ConnectionTry(), 0u);  // a login clears the count of failed tries
}

}  // namespace
