// The real account client signs in to the real gateway and account service on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "VqTestSupport.h"
#include "account/vqLicenseClient.h"
#include "platform/DeploymentSettings.h"
#include "platform/UiDispatcher.h"
#include "server/AccountAdmin.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"

using namespace vq;

// An account is created with the admin command. A gateway then starts on a free loopback port with
// the account service as module 0. The client must reach Ready with an active gateway login within
// 20 seconds.
TEST(AccountClientLoopback, UserSignsInThroughTheGateway) {
  vqtest::Sandbox box;
  const std::string db = (box.Dir() / "accounts.db").string();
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
  // Port 0 lets the system pick a free port, and Ports()[0] reports the one actually bound.
  config.Listen = {{"127.0.0.1", 0}};
  config.KeySeed = "T11**X22";
  TGateServer server(config);
  server.RegisterModule(0, std::make_shared<AccountGateModule>(store, options));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  const auto conf = box.Dir() / "setup.conf";
  {
    std::ofstream f(conf);
    // port1 and port2 both name the single listening port, and the key seed matches the server's.
    f << "[gateway]\nhost=127.0.0.1\nport1=" << server.Ports()[0] << "\nport2=" << server.Ports()[0]
      << "\nkey_seed=T11**X22\n";
  }
  setenv("VELQUIN_SETUP_CONFIG", conf.c_str(), 1);
  // DeploymentSettings reads the file named by the variable only on Reload. Reloading again after
  // unsetenv keeps this gateway out of later tests.
  DeploymentSettings::Reload();
  auto ui = std::make_shared<EventLoopDispatcher>();
  SetUiDispatcher(ui);
  {
    TvqLicenseClient cli(connTypeManager);
    cli.LoginAsUser("ali@example.com", "secret1");
    cli.LicenseManager()->SetActive(true);
    cli.SetActive(true);
    // WaitFor runs the dispatcher loop on the test thread until the condition holds or 20 seconds
    // pass.
    EXPECT_TRUE(ui->WaitFor([&] { return cli.LicenseManager()->Status() == licManager_Ready; },
                            std::chrono::seconds(20)));
    EXPECT_EQ(cli.GateClient()->LoginStatus(), gls_Active);
    cli.SetActive(false);
  }
  SetUiDispatcher(nullptr);
  unsetenv("VELQUIN_SETUP_CONFIG");
  DeploymentSettings::Reload();
}
