// The account service behind a real gateway on loopback.
#include "server/AccountAdmin.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"

#include "GateTestClient.h"
#include "VqTestSupport.h"
#include "gateway/vqGateConst.h"
#include "platform/ZlibHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

using gatetest::TGateTestClient;
using namespace vq;

constexpr const char* Seed = "T11**X22";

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
  ASSERT_GE(client.Login(info), 1u);
  ASSERT_EQ(client.OpenIn(true), 200);
  ASSERT_EQ(client.OpenOut(true), 0);

  ASSERT_TRUE(client.Send(gatetest::ModuleDataFrame(0, 0, 100, {})));
  auto stage = client.Receive();
  ASSERT_TRUE(stage);
  EXPECT_EQ(stage->DataType, 4);
  EXPECT_EQ(stage->ModuleID, 0u);
  EXPECT_EQ(stage->Command, 100);

  char digest[9];
  std::snprintf(digest, sizeof digest, "%08X", CRC32Str("secret1"));
  TRtcRecord login;
  login.setWideString("user_mail", "ali@example.com");
  login.setWideString("password", digest);
  ASSERT_TRUE(client.Send(gatetest::ModuleDataFrame(0, 0, 201, ZCompress(login.toCodeEx()))));
  auto answer = client.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->DataType, 4);
  EXPECT_EQ(answer->Command, 201);
  auto rec = TRtcRecord::FromCodeEx(*ZDecompress(answer->Payload));
  EXPECT_EQ(rec.asInteger("error"), 0);
  EXPECT_EQ(rec.asRecord("license").asArray("u").Count(), 1u);

  TRtcRecord data;
  data.setWideString("email", "ali@example.com");
  TRtcRecord req;
  req.setCardinal("i", 5);
  req.setInteger("c", 205);
  req.setWideString("d", data.toCode());
  ASSERT_TRUE(client.Send(gatetest::ServerDataFrame(20, ZCompress(req.toCodeEx()))));
  auto ack = client.Receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->InternalCommand, 21);
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->InternalCommand, 22);
  ASSERT_GT(reply->Payload.size(), 12u);
  auto body = *ZDecompress(reply->Payload.data() + 12, reply->Payload.size() - 12);
  EXPECT_EQ(TRtcRecord::FromCodeEx(body).asRecord("user").asString("e"), "ali@example.com");
  server.Stop();
}

}  // namespace
