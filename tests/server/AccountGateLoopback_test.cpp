// The account service behind a real gateway on loopback.
#include "server/AccountAdmin.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"

#include "GateTestClient.h"
#include "VqTestSupport.h"
#include "gateway/vqGateConst.h"
#include "platform/ZlibHelpers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace {

using gatetest::TGateTestClient;
using namespace vq;

// The server config and every test client use this key seed, and both ends must use the same
// value.
constexpr const char* Seed = "T11**X22";

// Frames are sent by hand to check the session handshake, a module command, a user login and a
// server data request with its acknowledgement.
TEST(AccountGateLoopback, UserLoginAndARequestThroughTheGateway) {
  vqtest::Sandbox box;
  std::string db = (box.Dir() / "accounts.db").string();
  {
    const char* argv[] = {"--db", db.c_str(), "create-account", "ali@example.com", "secret1"};
    std::ostringstream out, err;
    ASSERT_EQ(RunAccountAdmin(5, argv, out, err), 0) << err.str();
  }
  AccountStore store(db);
  AccountService::Options options;
  options.Outbox = box.Dir() / "outbox";
  options.HashIterations = 1000;
  TGateServerConfig config;
  config.Listen = {{"127.0.0.1", 0}};
  config.KeySeed = Seed;
  TGateServer server(config);
  server.RegisterModule(0, std::make_shared<AccountGateModule>(store, options));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  TGateTestClient client(server.Ports().at(0), Seed);
  EXPECT_EQ(client.Ping(), "127.0.0.1");
  TRtcRecord info;
  info.setString("v", "1.0.0.7");
  // Login returns a session number of at least 1. OpenIn must answer 200 and OpenOut 0 before
  // module frames are exchanged.
  ASSERT_GE(client.Login(info), 1u);
  ASSERT_EQ(client.OpenIn(true), 200);
  ASSERT_EQ(client.OpenOut(true), 0);

  // Command 100 with an empty payload to module 0 is answered with a DataType 4 frame that repeats
  // the module and the command.
  ASSERT_TRUE(client.Send(gatetest::ModuleDataFrame(0, 0, 100, {})));
  auto stage = client.Receive();
  ASSERT_TRUE(stage);
  EXPECT_EQ(stage->DataType, 4);
  EXPECT_EQ(stage->ModuleID, 0u);
  EXPECT_EQ(stage->Command, 100);

  // The password travels as its CRC32 in 8 uppercase hex digits. The ninth byte holds the
  // terminating null that snprintf writes.
  char digest[9];
  std::snprintf(digest, sizeof digest, "%08X", CRC32Str("secret1"));
  TRtcRecord login;
  login.setWideString("user_mail", "ali@example.com");
  login.setWideString("password", digest);
  // The record is encoded with toCodeEx and then zlib-compressed. The answer is unpacked in the
  // reverse order.
  ASSERT_TRUE(client.Send(gatetest::ModuleDataFrame(0, 0, 201, ZCompress(login.toCodeEx()))));
  auto answer = client.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->DataType, 4);
  EXPECT_EQ(answer->Command, 201);
  auto rec = TRtcRecord::FromCodeEx(*ZDecompress(answer->Payload));
  EXPECT_EQ(rec.asInteger("error"), 0);
  // A good login answer has error 0 and a "license" record whose "u" array holds one entry.
  EXPECT_EQ(rec.asRecord("license").asArray("u").Count(), 1u);

  // Request 205 carries its data record encoded with toCode inside "d", with "i" set to 5, in a
  // server data frame with internal command 20.
  TRtcRecord data;
  data.setWideString("email", "ali@example.com");
  TRtcRecord req;
  req.setCardinal("i", 5);
  req.setInteger("c", 205);
  req.setWideString("d", data.toCode());
  ASSERT_TRUE(client.Send(gatetest::ServerDataFrame(20, ZCompress(req.toCodeEx()))));
  auto ack = client.Receive();
  ASSERT_TRUE(ack);
  // The server first acknowledges with internal command 21, then sends the reply as 22.
  EXPECT_EQ(ack->InternalCommand, 21);
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->InternalCommand, 22);
  // The reply payload begins with 12 bytes before the compressed body, so the size check comes
  // before the offset read.
  ASSERT_GT(reply->Payload.size(), 12u);
  auto body = *ZDecompress(reply->Payload.data() + 12, reply->Payload.size() - 12);
  EXPECT_EQ(TRtcRecord::FromCodeEx(body).asRecord("user").asString("e"), "ali@example.com");
  server.Stop();
}

// A login held on the service's worker does not hold up other sessions' traffic, and the
// service's answers to one session keep the order of its packages.
TEST(AccountGateLoopback, HeldLoginLeavesOtherSessionsRunning) {
  vqtest::Sandbox box;
  AccountStore store((box.Dir() / "accounts.db").string());
  AccountService::Options options;
  options.Outbox = box.Dir() / "outbox";
  options.HashIterations = 1000;
  std::mutex lock;
  std::condition_variable changed;
  bool held = false, released = false;
  AccountGateModule::WorkerOptions workers;
  // With one thread, the held task occupies the only worker, so anything else module 0 receives
  // must queue behind it.
  workers.Threads = 1;
  // Runs before each task on the worker. The first call sets `held` and then blocks until
  // `released` or 20 seconds pass. Once `released` is true, later calls return at once.
  workers.BeforeTask = [&] {
    std::unique_lock g(lock);
    held = true;
    changed.notify_all();
    changed.wait_for(g, std::chrono::seconds(20), [&] { return released; });
  };
  TGateServerConfig config;
  config.Listen = {{"127.0.0.1", 0}};
  config.KeySeed = Seed;
  TGateServer server(config);
  server.RegisterModule(0, std::make_shared<AccountGateModule>(store, options, workers));
  // The echo module on id 5 lets session b show traffic that does not pass through the blocked
  // account worker.
  server.RegisterModule(5, std::make_shared<TGateEchoModule>());
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  auto open = [&](TGateTestClient& c) {
    ASSERT_EQ(c.Ping(), "127.0.0.1");
    ASSERT_GE(c.Login(), 1u);
    ASSERT_EQ(c.OpenIn(true), 200);
    ASSERT_EQ(c.OpenOut(true), 0);
  };
  TGateTestClient a(server.Ports().at(0), Seed), b(server.Ports().at(0), Seed);
  open(a);
  open(b);

  TRtcRecord login;
  login.setWideString("user_mail", "nobody@example.com");
  // No account exists for this address, so once released, the login answers with errUnknownEmail.
  login.setWideString("password", "00000000");
  ASSERT_TRUE(a.Send(gatetest::ModuleDataFrame(0, 0, 201, ZCompress(login.toCodeEx()))));
  // Command 100 is queued on the same session behind the held login, and its answer must arrive
  // second.
  ASSERT_TRUE(a.Send(gatetest::ModuleDataFrame(0, 0, 100, {})));
  {
    std::unique_lock g(lock);
    // Waiting for `held` makes sure session b sends its frame while the worker is already blocked.
    ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(20), [&] { return held; }));
  }

  ASSERT_TRUE(b.Send(gatetest::ModuleDataFrame(5, 0, 77, {1, 2, 3})));
  auto echo = b.Receive();
  ASSERT_TRUE(echo) << "another session waited on the held login";
  EXPECT_EQ(echo->ModuleID, 5u);
  EXPECT_EQ(echo->Command, 77);
  {
    // The flag is set under the lock before notifying, so the wait in BeforeTask cannot miss the
    // change.
    std::lock_guard g(lock);
    released = true;
    changed.notify_all();
  }
  auto first = a.Receive();
  auto second = a.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Command, 201);
  EXPECT_EQ(TRtcRecord::FromCodeEx(*ZDecompress(first->Payload)).asInteger("error"), acct::errUnknownEmail);
  EXPECT_EQ(second->Command, 100);
  server.Stop();
}

}  // namespace
