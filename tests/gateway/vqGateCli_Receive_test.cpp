// The receive path on injected, already deciphered bytes: framing, read limits, reassembly,
// gateway commands and the errors that reset the stream.
#include <gtest/gtest.h>

#include "GateCliTestSupport.h"
#include "platform/UiDispatcher.h"

using namespace vqtest;

namespace {

// UID the receive state is bound to; a ping echo carrying this UID steps the ping counter, one
// carrying any other UID leaves it alone.
constexpr uint32_t kUID = 4242;

class ReceivePath : public ::testing::Test {
 protected:
  // The UI dispatcher is installed before the client is built and cleared only after the client is
  // destroyed, so the client never exists without a dispatcher here; the manager records what the
  // receive path hands on.
  void SetUp() override {
    vq::SetUiDispatcher(ui);  // this thread is the UI thread: handlers run inline
    client = std::make_unique<TvqHttpGateClient>(std::make_unique<FakeInfo>());
    client->SetModuleManager(&manager);
    // Puts the receive side into a fresh state for kUID; the bad-input cases repeat this call so
    // one broken stream cannot carry over into the next case.
    client->ResetReceiveForTest(kUID);
  }
  void TearDown() override {
    client.reset();
    vq::SetUiDispatcher(nullptr);
  }
  // Injects already deciphered bytes and runs one parsing pass; the result is read as the number
  // of bytes the client wants next, or -1 when parsing failed.
  int64_t Feed(const RtcByteArray& bytes) {
    client->InjectInput(bytes);
    return client->ProcessInput(nullptr);
  }
  std::shared_ptr<vq::EventLoopDispatcher> ui = std::make_shared<vq::EventLoopDispatcher>();
  RecordingManager manager;
  std::unique_ptr<TvqHttpGateClient> client;
};

TEST_F(ReceivePath, ThreeFramesInOneReadAreDispatchedInOrder) {
  // The first argument is the data type (2 is a whole frame), the third the ID and the fourth the
  // command, as the checks on Seen below show.
  const RtcByteArray all = Cat({ModuleFrame(2, 7, 11, 100, {1}), ModuleFrame(2, 7, 12, 101, {2, 2}),
                                ModuleFrame(2, 7, 13, 102, {})});
  EXPECT_EQ(Feed(all), 7);  // nothing left: the next header
  // The package counter grows by one for each frame handed to the manager.
  ASSERT_EQ(manager.Seen.size(), 3u);
  EXPECT_EQ(manager.Seen[0].Command, 100);
  EXPECT_EQ(manager.Seen[1].ID, 12u);
  EXPECT_EQ(manager.Seen[1].Bytes, (RtcByteArray{2, 2}));
  EXPECT_EQ(manager.Seen[2].Command, 102);
  EXPECT_EQ(client->ReceivedPackageCount(), 3u);
}

TEST_F(ReceivePath, ReadLimitIsExactlyTheMissingBytes) {
  // 47 bytes in all: a 7-byte header, a 4-byte checked size, 6 id bytes, then 30 payload bytes.
  const RtcByteArray frame = ModuleFrame(2, 7, 11, 100, RtcByteArray(30, 9));  // 7 + 4 + 6 + 30
  ASSERT_EQ(frame.size(), 47u);
  EXPECT_EQ(Feed({frame.begin(), frame.begin() + 3}), 4);  // fewer than 7: the rest of a header
  // Header complete but not the size and ids: 13 more bytes are needed up to the payload.
  EXPECT_EQ(Feed({frame.begin() + 3, frame.begin() + 10}), 7);
  // With all 17 bytes before the payload in hand, the limit is exactly the 30 payload bytes.
  EXPECT_EQ(Feed({frame.begin() + 10, frame.begin() + 17}), 30);
  // 40 of 47 bytes are in, so 7 are still missing, which happens to equal a header's length;
  // nothing reaches the manager yet.
  EXPECT_EQ(Feed({frame.begin() + 17, frame.begin() + 40}), 7);  // waiting: not parsed again
  EXPECT_EQ(manager.Count(), 0u);
  // The last 7 bytes complete the frame, which is dispatched; the 7 now asked for is the next
  // frame's header.
  EXPECT_EQ(Feed({frame.begin() + 40, frame.end()}), 7);
  ASSERT_EQ(manager.Count(), 1u);
  EXPECT_EQ(manager.Seen[0].Bytes, RtcByteArray(30, 9));
}

TEST_F(ReceivePath, LargeFrameAsksForAtMostOneWrite) {
  const RtcByteArray frame = ModuleFrame(2, 7, 11, 100, RtcByteArray(200000, 1));
  // After the first 17 bytes, 200000 payload bytes are missing, but the request is capped at
  // kMaxWrite, so this holds only while kMaxWrite is below 200000.
  EXPECT_EQ(Feed({frame.begin(), frame.begin() + 17}), int64_t{TvqHttpGateClient::kMaxWrite});
}

TEST_F(ReceivePath, PartsAreReassembledWithTheFirstPartsCommand) {
  // Type 4 opens a split message, carries its command (300) and, in the last argument, the
  // announced total of 6 bytes; types 5 and 6 continue and close it with command 0.
  Feed(ModuleFrame(4, 7, 11, 300, {1, 2}, 6));
  Feed(ModuleFrame(5, 7, 11, 0, {3, 4}));
  EXPECT_EQ(manager.Count(), 0u);
  // One partial message is held while its parts are still arriving.
  EXPECT_EQ(client->ReceiveBufferLen(), 1);
  Feed(ModuleFrame(6, 7, 11, 0, {5, 6}));
  ASSERT_EQ(manager.Count(), 1u);
  EXPECT_EQ(manager.Seen[0].Command, 300);
  EXPECT_EQ(manager.Seen[0].TotalSize, 6);
  EXPECT_EQ(manager.Seen[0].Bytes, (RtcByteArray{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(client->ReceiveBufferLen(), 0);
  // A later part without its first part stands for itself.
  Feed(ModuleFrame(6, 7, 12, 55, {8}));
  ASSERT_EQ(manager.Count(), 2u);
  EXPECT_EQ(manager.Seen[1].Bytes, (RtcByteArray{8}));
  // No case here resets the stream: the login status stays gls_Connect.
  EXPECT_EQ(client->LoginStatus(), gls_Connect);
}

TEST_F(ReceivePath, PingEchoStepsTheCounterOnlyForTheOwnUID) {
  const RtcByteArray own = PackageHeader2Bytes(1, 1, kUID);
  // The counter runs 1, 2, 3, then wraps to 0 and starts again.
  for (int expected : {1, 2, 3, 0, 1}) {
    Feed(own);
    EXPECT_EQ(client->State().F.PingInCnt, expected);
  }
  // An echo with a different UID leaves the counter at the 1 it already had.
  Feed(PackageHeader2Bytes(1, 1, kUID + 1));
  EXPECT_EQ(client->State().F.PingInCnt, 1);
  // The echo brings the client back online (through the UI handler).
  EXPECT_EQ(client->Status(), vq::gcs::Online);
}

TEST_F(ReceivePath, ServerDataReachesTheManagerOnTheUiThread) {
  // Two integers, 77 and 5, which the manager records as one freed pair.
  RtcByteArray payload = Cat({Int2Bytes(77), Int2Bytes(5)});
  Feed(ServerDataFrame(31, 1, payload));
  ASSERT_EQ(manager.Freed.size(), 1u);
  EXPECT_EQ(manager.Freed[0], std::make_pair(77u, 5u));
  EXPECT_EQ(client->LoginStatus(), gls_Connect);
}

// One malformed stream: a name for the trace, its bytes, and the login status expected once
// parsing has given up.
struct TBadInput {
  const char* Name;
  RtcByteArray Bytes;
  TvqGateLoginStatus After;
};

TEST_F(ReceivePath, BadInputResetsTheStreamOrStopsParsing) {
  RtcByteArray badCheck = ModuleFrame(2, 7, 11, 100, {1});
  badCheck[10] ^= 0x55;  // the check byte of the size
  // A first part that announces 3 bytes but already carries 2, so the following 2-byte part goes
  // past the total.
  RtcByteArray overflow = ModuleFrame(4, 7, 11, 300, {1, 2}, 3);
  const std::vector<TBadInput> cases = {
      {"unknown server data", ServerDataFrame(23, 1, {}), gls_Retry},
      {"unknown server command", Cat({PackageHeader2Bytes(1, 9, 0), crcInt2Bytes(4), Int2Bytes(0)}), gls_Retry},
      {"size check failure", badCheck, gls_Retry},
      {"data type 7", {7, 2, 0, 0, 0, 0, 0}, gls_Retry},
      {"more parts than announced", Cat({overflow, ModuleFrame(5, 7, 11, 0, {3, 4})}), gls_Retry},
      {"data type 0 stops without reset", Cat({{0, 3, 0, 0, 0, 0, 1}, crcInt2Bytes(6), Int2Bytes(0), Word2Bytes(0)}), gls_Connect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    client->ResetReceiveForTest(kUID);
    // Every case makes the pass return -1; only the type-0 case keeps the status at gls_Connect
    // instead of gls_Retry.
    EXPECT_EQ(Feed(c.Bytes), -1);
    EXPECT_EQ(client->LoginStatus(), c.After);
  }
}

TEST(GateClientText, TargetsAndNumberForms) {
  TvqHttpGateClient client(std::make_unique<FakeInfo>());
  // With no gate file name set, targets sit under "/vq"; the name "abc" puts them under "/abc",
  // and an empty name leaves no directory at all.
  EXPECT_EQ(client.TargetPing(), "/vq/p");
  EXPECT_EQ(client.TargetOutputReset(), "/vq/or");
  client.SetGateFileName("abc");
  EXPECT_EQ(client.TargetInputReset(), "/abc/ir");
  client.SetGateFileName("");
  EXPECT_EQ(client.TargetLogin(), "/l");
  EXPECT_EQ(TvqHttpGateClient::Base64Number(0), "");
  // Base64Number is positional: 64 is one digit-one followed by digit-zero, 63 the last single
  // digit, and 0 gives an empty string.
  EXPECT_EQ(TvqHttpGateClient::Base64Number(64), "10");
  EXPECT_EQ(TvqHttpGateClient::Base64Number(63), "$");
  EXPECT_NE(TvqHttpGateClient::UIDCode(1, "127.0.0.1"), TvqHttpGateClient::UIDCode(1, "127.0.0.2"));
  // A freshly built client refuses to send and returns false instead of throwing.
  EXPECT_FALSE(client.SendData(5, RtcByteArray{1}));
  EXPECT_FALSE(client.SendData(1, 2, 3));
  // PingConnection throws for 0 and for 1000000 but returns false for 5.
  EXPECT_THROW(client.PingConnection(0), ERtcGateClient);
  EXPECT_THROW(client.PingConnection(1000000), ERtcGateClient);
  EXPECT_FALSE(client.PingConnection(5));
}

TEST(GatewayList, RotationOrder) {
  struct TCase {
    std::vector<std::string> Addrs;
    std::vector<uint16_t> Ports;
    std::string Remote;
    std::vector<std::string> Expected;  // successive GetNext results as addr:port
  };
  const std::vector<TCase> cases = {
      {{"H"}, {27400, 8080}, "", {"H:8080", "H:27400", "H:8080"}},
      {{"A", "B"}, {7}, "R", {"B:7", "R:7", "A:7", "B:7"}},
      {{"A"}, {1, 2}, "R", {"A:2", "R:1", "R:2", "A:1"}},
  };
  for (const auto& c : cases) {
    TvqGatewayList list;
    list.SetRemoteAddr(c.Remote);
    for (const auto& a : c.Addrs) list.AddAddress(a);
    for (auto p : c.Ports) list.AddPort(p);
    // Before any GetNext, the current entry is the first address with the first port.
    EXPECT_EQ(list.CurrentAddr() + ":" + std::to_string(list.CurrentPort()), c.Addrs[0] + ":" + std::to_string(c.Ports[0]));
    for (const auto& e : c.Expected) {
      EXPECT_TRUE(list.GetNext());
      EXPECT_EQ(list.CurrentAddr() + ":" + std::to_string(list.CurrentPort()), e);
    }
  }
  TvqGatewayList list;
  // Addresses are trimmed, and "HOST" counts as a duplicate of "Host", so comparison ignores case;
  // the check below shows that IsLocalAddr ignores case as well.
  list.AddAddress("  Host ");
  list.AddAddress("HOST");
  list.AddAddress("");
  list.AddPort(0);
  EXPECT_EQ(list.CurrentAddr(), "Host");
  EXPECT_TRUE(list.IsLocalAddr("host"));
  // Port 0 is not taken as a port, so there is nothing to rotate to.
  EXPECT_FALSE(list.GetNext());  // no port
  list.RemoveAddress("Host");    // the first entry stays
  EXPECT_TRUE(list.IsLocalAddr("Host"));
  TvqGatewayList empty;
  // A list with no addresses and no ports has no next entry.
  EXPECT_FALSE(empty.GetNext());
}

TEST(GateDispatch, AnonAndCallEdges) {
  TvqHttpGateClient client(std::make_unique<FakeInfo>());
  auto fn = std::make_shared<TvqGateClientGUIStateEvent>([](TvqHttpGateClient*, TvqGateClientStateInfo*) {});
  // Anon wraps a shared handler into a handle that is true when it holds one; the empty handle
  // below is false.
  auto h1 = client.Anon(fn);
  EXPECT_TRUE(static_cast<bool>(h1));
  EXPECT_FALSE(static_cast<bool>(client.Anon(TvqGateAnon<TvqGateClientGUIStateEvent>{})));
  // CallGUI with this handle and no state info returns false, while Call with a default state
  // event returns true.
  EXPECT_FALSE(client.CallGUI(h1, nullptr));
  EXPECT_TRUE(client.Call(TvqGateClientStateEvent{}, h1, nullptr));
}

}  // namespace
