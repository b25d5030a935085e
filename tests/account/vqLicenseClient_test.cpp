/*
 * Builds a license client facade in a sandbox and checks that its gate client and license manager
 * point at each other. The gate's primary key is the eight-digit upper-case hex CRC32 of the
 * deployment key seed. A client login made before any connection only stores the upper-cased
 * server code and leaves the manager not ready.
 */
#include "account/vqLicenseClient.h"

#include <gtest/gtest.h>

#include "VqTestSupport.h"
#include "platform/DeploymentSettings.h"

TEST(LicenseClient, FacadeSetsUpClientAndManager) {
  vqtest::Sandbox box;
  vq::DeploymentSettings::Reload();
  TvqLicenseClient cli(connTypeManager);
  auto* m = cli.LicenseManager();
  EXPECT_EQ(m->Mode(), licConnTypeManager);
  EXPECT_EQ(m->Client(), cli.GateClient());
  EXPECT_EQ(cli.GateClient()->ModuleManager(), m);
  EXPECT_FALSE(cli.Active());
  char key[9];
  std::snprintf(key, sizeof key, "%08X", CRC32Str(vq::DeploymentSettings::Current()->KeySeed));
  EXPECT_EQ(cli.GateClient()->GatePrimaryKey(), key);
  // A freshly made handler reports the same manager, so it finds the manager without being given
  // it.
  TGateModuleManageHandlerLicenseCli h;
  EXPECT_EQ(h.LicenseManager(), m);
  m->LoginAsClient("abc");  // not connected: waits for the connection
  EXPECT_EQ(cli.ConnInfo().Conn().ConnType(), connTypeClient);
  EXPECT_EQ(cli.ConnInfo().Conn().RealServerCode(), "ABC");
  EXPECT_EQ(m->Status(), licManager_NotReady);
}
