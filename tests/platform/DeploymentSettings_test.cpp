// Deployment settings: layers, malformed values, reload and concurrent readers.
#include "platform/DeploymentSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VqTestSupport.h"

namespace {

// Clears the variable that names the extra file before each test. WriteSystem writes the
// system-wide file under the sandbox root; WriteExtra writes a second file and points the variable
// at it.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { FSandbox.UnsetEnv(vq::SetupConfigVariable); }
  void WriteSystem(const std::string& text) {
    vqtest::WriteFile(FSandbox.Root() / "etc/velquin/setup.conf", text);
  }
  void WriteExtra(const std::string& text) {
    const auto file = FSandbox.Dir() / "extra.conf";
    vqtest::WriteFile(file, text);
    FSandbox.SetEnv(vq::SetupConfigVariable, file.string());
  }
  vqtest::Sandbox FSandbox;
};

// With no files, the built-in values hold, including keys of fixed lengths, and no source files or
// problems are recorded.
TEST_F(Settings, BuiltInDefaultsWithoutFiles) {
  const auto s = vq::DeploymentSettings::Load();
  EXPECT_EQ(s.GatewayHost, "127.0.0.1");
  EXPECT_EQ(s.GatewayPort1, 27400);
  EXPECT_EQ(s.GatewayPort2, 8080);
  EXPECT_EQ(s.GateFileName, "vq");
  EXPECT_EQ(s.KeySeed.size(), 8u);
  EXPECT_EQ(s.SettingsKey.size(), 8u);
  EXPECT_EQ(s.LegacyKey.size(), 9u);
  EXPECT_FALSE(s.VendorWebHost.empty());
  EXPECT_TRUE(s.SourceFiles.empty());
  EXPECT_TRUE(s.Problems.empty());
}

// The extra file overrides only the keys it sets. Section and key names match regardless of case,
// and spaces around '=' are ignored.
TEST_F(Settings, LaterLayersOverrideKeyByKey) {
  WriteSystem(
      "; system-wide\n[gateway]\nhost=gw.example.net\nport1=1000\nkey_seed=A11**B22\n"
      "[files]\nsettings_key=ab1234cd\n[vendor]\nweb_host=dl.example.net:8081\n");
  WriteExtra("[GATEWAY]\nPort1 = 2000\n[files]\nlegacy_key=abcdefghi\n[vendor]\npublic_key=RWQabc+/=\n");
  const auto s = vq::DeploymentSettings::Load();
  EXPECT_EQ(s.GatewayHost, "gw.example.net");
  EXPECT_EQ(s.GatewayPort1, 2000);
  EXPECT_EQ(s.GatewayPort2, 8080);
  EXPECT_EQ(s.KeySeed, "A11**B22");
  EXPECT_EQ(s.SettingsKey, "ab1234cd");
  EXPECT_EQ(s.LegacyKey, "abcdefghi");
  EXPECT_EQ(s.VendorWebHost, "dl.example.net:8081");
  EXPECT_EQ(s.VendorPublicKey, "RWQabc+/=");
  EXPECT_EQ(s.SourceFiles.size(), 2u);
  EXPECT_TRUE(s.Problems.empty());
}

// Each bad value is rejected and the default kept: zero and out-of-range ports, a host with a
// space and slash, a file name with a path, a web host with '@', a key that is not base64 and an
// empty key. Six problems are recorded for them.
TEST_F(Settings, MalformedValuesKeepTheEarlierValue) {
  WriteSystem(
      "[gateway]\nport1=0\nport2=70000\nhost=evil host/x\ngate_file=../x\n"
      "[vendor]\nweb_host=a@b\npublic_key=not base64!\n[files]\nsettings_key=\n");
  const auto s = vq::DeploymentSettings::Load();
  const vq::TDeploymentSettings defaults;
  EXPECT_EQ(s.GatewayPort1, defaults.GatewayPort1);
  EXPECT_EQ(s.GatewayPort2, defaults.GatewayPort2);
  EXPECT_EQ(s.GatewayHost, defaults.GatewayHost);
  EXPECT_EQ(s.GateFileName, defaults.GateFileName);
  EXPECT_EQ(s.VendorWebHost, defaults.VendorWebHost);
  EXPECT_EQ(s.VendorPublicKey, defaults.VendorPublicKey);
  EXPECT_EQ(s.SettingsKey, defaults.SettingsKey);
  EXPECT_EQ(s.Problems.size(), 6u);
}

// A file named by the variable but absent becomes a problem naming that file, while defaults still
// apply.
TEST_F(Settings, NamedFileThatIsMissingIsReported) {
  FSandbox.SetEnv(vq::SetupConfigVariable, (FSandbox.Dir() / "nope.conf").string());
  const auto s = vq::DeploymentSettings::Load();
  ASSERT_EQ(s.Problems.size(), 1u);
  EXPECT_NE(s.Problems[0].find("nope.conf"), std::string::npos);
  EXPECT_EQ(s.GatewayPort1, 27400);
}

// Reload returns the new snapshot and makes it current. Current does not reread the file, and a
// snapshot already held keeps its values.
TEST_F(Settings, ReloadReplacesTheSnapshotButNotTheOldOnes) {
  WriteSystem("[gateway]\nhost=first.example\n");
  const auto first = vq::DeploymentSettings::Reload();
  EXPECT_EQ(vq::DeploymentSettings::Current()->GatewayHost, "first.example");
  WriteSystem("[gateway]\nhost=second.example\n");
  EXPECT_EQ(vq::DeploymentSettings::Current()->GatewayHost, "first.example");
  vq::DeploymentSettings::Reload();
  EXPECT_EQ(vq::DeploymentSettings::Current()->GatewayHost, "second.example");
  EXPECT_EQ(first->GatewayHost, "first.example");
}

// Three readers call Current while 50 reloads of the same file run; every snapshot they see must
// show the one host.
TEST_F(Settings, ReadersAndReloadsRunConcurrently) {
  WriteSystem("[gateway]\nhost=one.example\n");
  vq::DeploymentSettings::Reload();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const auto s = vq::DeploymentSettings::Current();
        if (s->GatewayHost != "one.example") ++bad;
      }
    });
  }
  for (int i = 0; i < 50; ++i) vq::DeploymentSettings::Reload();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
