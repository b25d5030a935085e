// The client against a loopback gateway: login, keep-alive, losses, refusals and recovery.
#include <gtest/gtest.h>

#include <thread>

#include "FakeGateway.h"
#include "GateCliTestSupport.h"
#include "VqTestSupport.h"
#include "platform/UiDispatcher.h"

using namespace vqtest;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so `client` goes before `manager` and `gateway`, which
// it points to or talks to.
class GateLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    uiThread = std::thread([this] { ui->Run(); });
    // The dispatcher is installed only after the loop thread has become its main thread, so
    // handlers the client posts run there.
    ASSERT_TRUE(WaitFor([this] { return !ui->IsMainThread(); }));  // the loop thread owns it now
    vq::SetUiDispatcher(ui);
  }
  void TearDown() override {
    // The client is destroyed while the UI loop still runs, so anything it posts during shutdown
    // can still be handled.
    client.reset();
    ui->Stop();
    uiThread.join();
    vq::SetUiDispatcher(nullptr);
  }
  void MakeClient() {
    client = std::make_unique<TvqHttpGateClient>(std::make_unique<FakeInfo>());
    client->Gateways().AddAddress("127.0.0.1");
    client->Gateways().AddPort(gateway.Port());
    // The same primary key as `gateway`, so both sides derive the same session key.
    client->SetGatePrimaryKey("seed-key");
    client->SetModuleManager(&manager);
    // Statuses may arrive on another thread, hence the lock.
    client->OnStatus = [this](TvqHttpGateClient*, TGateConnectionStatus s) {
      std::lock_guard guard(statusLock);
      statuses.push_back(s);
    };
  }
  bool Online() { return client->Ready() && client->Status() == vq::gcs::Online; }
  void StartOnline(bool autoLogin = false) {
    MakeClient();
    // Either path (auto-login or SetActive) must end Online; otherwise the assertion prints
    // Describe().
    autoLogin ? client->SetAutoLogin(true) : client->SetActive(true);
    ASSERT_TRUE(WaitFor([this] { return Online(); })) << Describe();
  }
  std::string Describe() {
    auto st = client->State();
    return "login status " + std::to_string(client->LoginStatus()) + ", status " +
           std::to_string(static_cast<int>(client->Status())) + ", pings " + std::to_string(gateway.PingRequests()) +
           ", logins " + std::to_string(gateway.Logins()) + ", in " + std::to_string(gateway.InStreams()) + ", out " +
           std::to_string(gateway.OutStreams()) + ", in state " + std::to_string(st.F.InputState) + ", out state " +
           std::to_string(st.F.OutputState) + ", error " + st.LastError();
  }
  bool SawStatus(TGateConnectionStatus s) {
    std::lock_guard guard(statusLock);
    return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
  }

  std::shared_ptr<vq::EventLoopDispatcher> ui = std::make_shared<vq::EventLoopDispatcher>();
  std::thread uiThread;
  FakeGateway gateway{"seed-key"};
  RecordingManager manager;
  std::unique_ptr<TvqHttpGateClient> client;
  std::mutex statusLock;
  std::vector<TGateConnectionStatus> statuses;
};

TEST_F(GateLoopback, LogsInAndExchangesPackages) {
  MakeClient();
  // Before activation SendData returns false.
  EXPECT_FALSE(client->SendData(1, 2, 3, RtcByteArray{1}));  // not ready yet: nothing queued
  client->SetActive(true);
  ASSERT_TRUE(WaitFor([this] { return Online(); }));
  EXPECT_EQ(client->LoginStatus(), gls_Active);
  EXPECT_EQ(client->MyUID(), gateway.UID());
  EXPECT_EQ(client->MyIP(), "127.0.0.1");
  EXPECT_EQ(gateway.LastLoginBody(), "login");
  EXPECT_EQ(manager.FStatus.load(), manager_Login);
  EXPECT_EQ(client->MyAddr(), std::to_string(gateway.UID()) + "@127.0.0.1:" + std::to_string(gateway.Port()));

  // Out: a large package crosses in 64240-byte writes and arrives whole.
  RtcByteArray big(300000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(client->SendData(9, 77, 5, big));
  ASSERT_TRUE(WaitFor([this] { return !gateway.Frames().empty(); }));
  const auto frame = gateway.Frames()[0];
  EXPECT_EQ(frame.DataType, 4);
  EXPECT_EQ(frame.ID, 9u);
  // A type-4 frame's Rest holds 10 fixed bytes before the data, so only the payload is counted
  // here.
  ASSERT_EQ(frame.Rest.size(), 10 + big.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), frame.Rest.begin() + 10));

  // In: three frames in one write, then one frame split over two writes.
  ASSERT_TRUE(gateway.SendRaw(Cat({ModuleFrame(2, 1, 11, 100, {1}), ModuleFrame(2, 1, 11, 101, {2}),
                                   ModuleFrame(2, 1, 11, 102, {3})})));
  ASSERT_TRUE(WaitFor([this] { return manager.Count() == 3; }));
  EXPECT_EQ(manager.Seen[2].Command, 102);
  const RtcByteArray split = ModuleFrame(4, 1, 12, 200, RtcByteArray(100000, 5), 100000);
  // The first 20 bytes alone are less than the frame, so no fourth package may appear.
  ASSERT_TRUE(gateway.SendRaw({split.begin(), split.begin() + 20}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(manager.Count(), 3u);
  ASSERT_TRUE(gateway.SendRaw({split.begin() + 20, split.begin() + 60000}));
  ASSERT_TRUE(gateway.SendRaw({split.begin() + 60000, split.end()}));
  ASSERT_TRUE(WaitFor([this] { return manager.Count() == 4; }));
  EXPECT_EQ(manager.Seen[3].Bytes.size(), 100000u);
  EXPECT_EQ(manager.Seen[3].Command, 200);
}

TEST_F(GateLoopback, PingEchoStepsPingInCount) {
  StartOnline();
  // The gateway greets each IN stream with a ping; activation may come just before it is parsed.
  ASSERT_TRUE(WaitFor([this] { return client->State().F.PingInCnt == 1; }));
  const int first = 1;
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(gateway.SendRaw(PackageHeader2Bytes(1, 1, client->MyUID())));
    // The count wraps at 4: i=3 gives 0 and i=4 gives 1 again.
    ASSERT_TRUE(WaitFor([&] { return client->State().F.PingInCnt == (first + i) % 4; }));
  }
  // A ping whose ID is not the client's UID. The marker frame after it shows it has been
  // processed, and the count must still be 1.
  ASSERT_TRUE(gateway.SendRaw(PackageHeader2Bytes(1, 1, client->MyUID() + 1)));
  ASSERT_TRUE(gateway.SendRaw(ModuleFrame(2, 1, 11, 1, {})));  // a marker behind it
  ASSERT_TRUE(WaitFor([this] { return manager.Count() == 1; }));
  EXPECT_EQ(client->State().F.PingInCnt, first);
}

TEST_F(GateLoopback, LossAfterActivationReopensStreamsUnderTheSameUID) {
  StartOnline();
  const uint32_t uid = client->MyUID();
  gateway.DropStreams();
  ASSERT_TRUE(WaitFor([this] { return gateway.InStreams() >= 2 && Online(); }));
  // Only the streams reopen: there is no second login and the UID is the same.
  EXPECT_EQ(gateway.Logins(), 1);
  EXPECT_EQ(client->MyUID(), uid);
  EXPECT_TRUE(SawStatus(vq::gcs::ConnectionError));
}

TEST_F(GateLoopback, LossBeforeActivationLogsInAnew) {
  // With no greeting ping the client never activates, so the loss forces a full new login.
  gateway.HoldInStream = true;
  MakeClient();
  client->SetActive(true);
  ASSERT_TRUE(WaitFor([this] { return gateway.InStreams() == 1; }));
  gateway.HoldInStream = false;
  gateway.DropStreams();
  ASSERT_TRUE(WaitFor([this] { return Online(); }));
  EXPECT_EQ(gateway.Logins(), 2);
}

TEST_F(GateLoopback, LossLongAfterLastContactGoesOfflineAndAutoLogsIn) {
  vq::ManualGateClock clock;
  StartOnline(true);
  // The manual clock moves 181000 ms past the last contact before the streams drop.
  clock.Advance(181000);
  gateway.DropStreams();
  ASSERT_TRUE(WaitFor([this] { return gateway.Logins() == 2 && Online(); }));
  EXPECT_TRUE(SawStatus(vq::gcs::Offline));
}

TEST_F(GateLoopback, StreamRefusals) {
  struct TCase {
    int Code;
    bool StaysOnline;
  };
  for (const TCase c : {TCase{409, true}, TCase{412, false}}) {
    SCOPED_TRACE(c.Code);
    StartOnline();
    gateway.SetNextInStatus(c.Code);
    gateway.DropStreams();
    if (c.StaysOnline) {
      ASSERT_TRUE(WaitFor([this] { return gateway.InStreams() >= 2 && Online(); }));
      // The refused reset is followed by one with a higher counter (a new key stream).
      const auto counters = gateway.InResetCounters();
      ASSERT_GE(counters.size(), 3u);
      EXPECT_TRUE(std::is_sorted(counters.begin(), counters.end(), std::less_equal<>()));
      EXPECT_EQ(counters.back(), counters.size());
    } else {
      ASSERT_TRUE(WaitFor([this] { return !client->Active(); }));
      // The gateway's 412 body "session expired" appears in LastError after the "#IN " prefix.
      EXPECT_EQ(client->State().LastError(), "#IN session expired");
      ASSERT_TRUE(WaitFor([this] { return client->Status() == vq::gcs::Offline; }));
    }
    // Each case starts with a fresh client.
    client.reset();
  }
}

TEST_F(GateLoopback, StepOneAndStepTwoAnswers) {
  // A 2-byte address retries the login; a 1000000 UID too.
  for (auto fault : {0, 1}) {
    SCOPED_TRACE(fault);
    const int logins = gateway.Logins();
    if (fault == 0) gateway.SetNextPingBody("ab");
    if (fault == 1) gateway.SetNextUID(1000000);
    StartOnline();
    // A 2-byte address costs only one login, because the retry happens before step 2. A UID of
    // 1000000 is refused after step 2, so the login runs twice.
    EXPECT_EQ(gateway.Logins() - logins, fault == 0 ? 1 : 2);
    EXPECT_TRUE(SawStatus(vq::gcs::ConnectionError));
    client.reset();
  }
  // 257 bytes: a bad gateway, offline.
  gateway.SetNextPingBody(std::string(257, 'x'));
  MakeClient();
  client->SetActive(true);
  ASSERT_TRUE(WaitFor([this] { return !client->Active(); }));
  EXPECT_EQ(client->State().LastError(), "#IN Bad Response from Gateway");
}

TEST_F(GateLoopback, OneKeepAlivePingPerIdleTenSeconds) {
  vq::ManualGateClock clock;
  StartOnline();
  std::this_thread::sleep_for(300ms);
  // On the manual clock no keep-alive is due yet.
  EXPECT_EQ(gateway.KeepAlivePings(), 0);
  clock.Advance(10001);
  ASSERT_TRUE(WaitFor([this] { return gateway.KeepAlivePings() == 1; }));
  std::this_thread::sleep_for(500ms);  // five ticks
  EXPECT_EQ(gateway.KeepAlivePings(), 1);
  // Real time passing does not add pings; only the manual clock counts.
  EXPECT_EQ(client->State().F.PingOutCnt, 1);
  clock.Advance(10001);
  ASSERT_TRUE(WaitFor([this] { return gateway.KeepAlivePings() == 2; }));
  EXPECT_TRUE(Online());
}

TEST_F(GateLoopback, OutputQueuedBeforeAResetIsDiscarded) {
  StartOnline();
  gateway.PauseOutRead = true;
  // A package of GateCheckedIntMax bytes fills the socket while the gateway is not reading, so the
  // next package stays queued.
  ASSERT_TRUE(client->SendData(9, 77, 5, RtcByteArray(GateCheckedIntMax, 1)));  // fills the socket
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(client->SendData(9, 77, 777));  // behind it in the queue
  EXPECT_GT(client->State().F.LeftToSend, 0u);
  client->ResetStreams(false);
  // ResetStreams(false) empties the queue at once.
  EXPECT_EQ(client->State().F.LeftToSend, 0u);
  gateway.PauseOutRead = false;
  ASSERT_TRUE(WaitFor([this] { return Online() && gateway.OutStreams() >= 2; }));
  ASSERT_TRUE(client->SendData(9, 77, 778));
  ASSERT_TRUE(WaitFor([this] {
    for (const auto& f : gateway.Frames())
      if (f.DataType == 3 && Bytes2Word(f.Rest, 0) == 778) return true;
    return false;
  }));
  // In a type-3 frame the first two bytes after the header carry SendData's third argument, so 777
  // must never reach the gateway.
  for (const auto& f : gateway.Frames()) EXPECT_FALSE(f.DataType == 3 && Bytes2Word(f.Rest, 0) == 777);
}

}  // namespace
