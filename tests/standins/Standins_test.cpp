/*
 * Runs the built test programs inside a sandbox and checks them as installed software: their
 * signatures and version stamps, the server's install, start, stop and uninstall cycle through the
 * platform service manager, a server refusing a parameter file enciphered with another key, the
 * update service, and an uninstaller that removes only what belongs to its program. Helpers spawn
 * a program and wait for its exit code, ask a port for its status text over HTTP/1.0, and write
 * the server's parameter file as an enciphered record. The fixture reloads deployment settings
 * before each test and kills every listed service process after it.
 */
#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VqTestSupport.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "platform/DeploymentSettings.h"
#include "platform/Processes.h"
#include "platform/RegistryStore.h"
#include "platform/RtcCrypt.h"
#include "platform/RtcValue.h"
#include "platform/ServiceManager.h"
#include "platform/ShellLinks.h"
#include "platform/Signature.h"

namespace fs = std::filesystem;
using vq::ServiceState;

namespace {

// Programs are looked up in the build's folder named by VQ_STANDINS_DIR.
fs::path Built(const char* name) { return fs::path(VQ_STANDINS_DIR) / name; }

// Runs a program to its end; its exit code, or -1.
int RunToEnd(const fs::path& program, const std::vector<std::string>& args) {
  // A pid of zero or below means the spawn failed.
  pid_t pid = vq::SpawnProcess(program.string(), args);
  if (pid <= 0) return -1;
  // Polls every 10 ms for at most 30 s. A time-out, or a process ended by a signal (WIFEXITED is
  // false), gives -1.
  auto status = vq::WaitProcess(pid, std::chrono::milliseconds(10), std::chrono::seconds(30));
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// What the server answers on a port ("" when nothing listens).
std::string AskStatus(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // HTTP/1.0 without keep-alive makes the server close after answering, so the recv loop ends
    // when recv returns zero. A failed connect leaves the reply empty.
    std::string request = "GET / HTTP/1.0\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[1024];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

// The parameter file the server installation writes.
void WriteServerParams(const std::string& serviceName, const std::string& code, int port1, int port2,
                       const std::string& key) {
  TRtcRecord record;
  // The record holds the code, a key and both ports. toCode serialises it, and then it is
  // enciphered in place with `key`. The server can read it only with its own settings key, which
  // the mismatched-key test relies on.
  record.setString("c", code).setString("k", "secret-key").setInteger("p", port1).setInteger("p2", port2);
  std::string bytes = record.toCode();
  TRtcCrypt crypt;
  crypt.SetKeyText(key);
  crypt.Crypt(bytes);
  // The file takes the service name and lives in the Server folder of the common data folder.
  vqtest::WriteFile(fs::path(GetCommonDataFolder()) / "Server" / (serviceName + ".prm"), bytes);
}

class Standins : public ::testing::Test {
 protected:
  void SetUp() override {
    vq::DeploymentSettings::Reload();
    FFolder = FSandbox.Root() / "opt/Velquin";
    fs::create_directories(FFolder);
  }
  void TearDown() override {
    // Kills every process of any listed service, so a failed test leaves no server holding its
    // ports.
    auto manager = vq::CreateServiceManager();
    for (const auto& name : manager->List())
      if (auto pid = manager->Query(name).Pid; pid > 0) vq::KillProcess(pid);
  }
  fs::path Install(const char* builtName, const std::string& as) {
    // copy_file throws when the target exists, so each name can be installed only once per test.
    fs::copy_file(Built(builtName), FFolder / as);
    return FFolder / as;
  }
  ServiceState State(const std::string& name) { return vq::CreateServiceManager()->Query(name).State; }

  vqtest::Sandbox FSandbox;
  fs::path FFolder;
};

}  // namespace

TEST_F(Standins, EveryProgramIsSignedWithTheTestKeyAndCarriesItsVersion) {
  const std::string pub = vqtest::ReadFile(fs::path(VQ_TEST_KEYS_DIR) / "velquin-test.pub");
  for (const char* name : {"VelquinSrv.exe", "VelquinUpdateSvc.exe", "Uninstall.exe", "VelquinMgr.exe"}) {
    // Programs missing from this build are skipped.
    if (!fs::exists(Built(name))) continue;  // the console needs the GUI build
    auto verdict = vq::VerifySignedFile(Built(name).string(), pub);
    EXPECT_TRUE(verdict.Ok()) << name << ": " << verdict.Reason;
    EXPECT_NE(GetFileVersionFull(Built(name).string()), "1.0.0.0") << name;
  }
}

TEST_F(Standins, ServerInstallsRunsOnItsPortsStopsAndUninstalls) {
  auto program = Install("VelquinSrv.exe", "VelquinSrv-AB_1.exe");
  const std::string service = "VelquinServer_AB_1";
  // The service name comes from the program's file name: "VelquinSrv-AB_1.exe" gives
  // "VelquinServer_AB_1".
  ASSERT_EQ(ServerServiceName(program.string()), service);
  const uint16_t port1 = vqtest::FreePort(), port2 = vqtest::FreePort();
  WriteServerParams(service, "AB_1", port1, port2, vq::DeploymentSettings::Current()->SettingsKey);

  ASSERT_EQ(RunToEnd(program, {"-install", "-silent"}), 0);
  vq::ServiceConfig config;
  ASSERT_TRUE(vq::CreateServiceManager()->ReadConfig(service, config));
  // The service's image path quotes the program path and appends -service, and installing leaves
  // the service stopped.
  EXPECT_EQ(config.ImagePath, "\"" + program.string() + "\" -service");
  EXPECT_EQ(State(service), ServiceState::Stopped);
  EXPECT_NE(RunToEnd(program, {"-install", "-silent"}), 0) << "installed already";

  ASSERT_TRUE(vq::CreateServiceManager()->Start(service));
  for (uint16_t port : {port1, port2}) {
    std::string reply;
    // Waits until the port answers. Each port's reply names the code and both ports, so both ports
    // reach the same server.
    ASSERT_TRUE(vqtest::WaitFor([&] { return !(reply = AskStatus(port)).empty(); })) << port;
    EXPECT_NE(reply.find("Velquin Server AB_1\nports " + std::to_string(port1) + " " + std::to_string(port2)),
              std::string::npos) << reply;
    EXPECT_EQ(reply.find("secret-key"), std::string::npos) << "the key stays secret";
  }
  ASSERT_TRUE(vq::CreateServiceManager()->Stop(service));
  EXPECT_TRUE(vqtest::WaitFor([&] { return State(service) == ServiceState::Stopped; }));
  // After the stop nothing listens, so the connect fails and the reply is empty.
  EXPECT_EQ(AskStatus(port1), "");

  // Uninstalling a running server stops it first.
  ASSERT_TRUE(vq::CreateServiceManager()->Start(service));
  // Uninstalling while the service runs still succeeds, removes the service and silences its port.
  ASSERT_EQ(RunToEnd(program, {"-uninstall", "-silent"}), 0);
  EXPECT_FALSE(vq::CreateServiceManager()->Exists(service));
  EXPECT_TRUE(vqtest::WaitFor([&] { return AskStatus(port1).empty(); }));
}

TEST_F(Standins, ServerWithAParameterFileOfAnotherKeyDoesNotRun) {
  auto program = Install("VelquinSrv.exe", "VelquinSrv-XY9.exe");
  // The parameters are enciphered with a key other than the settings key. The server starts, stops
  // on its own, and logs that the file is damaged or enciphered.
  WriteServerParams("VelquinServer_XY9", "XY9", vqtest::FreePort(), vqtest::FreePort(), "zz0000zz");
  ASSERT_EQ(RunToEnd(program, {"-install", "-silent"}), 0);
  ASSERT_TRUE(vq::CreateServiceManager()->Start("VelquinServer_XY9"));
  EXPECT_TRUE(vqtest::WaitFor([&] { return State("VelquinServer_XY9") == ServiceState::Stopped; }));
  EXPECT_NE(vqtest::ReadFile(vq::ServiceLogFile("VelquinServer_XY9")).find("damaged or enciphered"), std::string::npos);
  EXPECT_EQ(RunToEnd(program, {"-uninstall", "-silent"}), 0);
}

TEST_F(Standins, UpdateServiceInstallsRunningAndUninstalls) {
  auto program = Install("VelquinUpdateSvc.exe", "VelquinUpdateSvc.exe");
  ASSERT_EQ(RunToEnd(program, {"-install", "-silent"}), 0);
  // Installing alone leaves the update service running, while the server stays stopped until it is
  // started.
  EXPECT_TRUE(vqtest::WaitFor([&] { return State("VelquinUpdateSvc") == ServiceState::Running; }));
  ASSERT_EQ(RunToEnd(program, {"-uninstall", "-silent"}), 0);
  EXPECT_EQ(State("VelquinUpdateSvc"), ServiceState::Unknown);
  // A second uninstall exits with 1.
  EXPECT_EQ(RunToEnd(program, {"-uninstall", "-silent"}), 1) << "nothing left to remove";
}

TEST_F(Standins, UninstallRemovesTheConsoleAndNothingElse) {
  // A copy of the uninstaller stands in for the console binary.
  auto console = Install("Uninstall.exe", "VelquinMgr.exe");  // any file will do as the console
  auto uninstaller = Install("Uninstall.exe", "Uninstall.exe");
  vqtest::WriteFile(FFolder / "user-notes.txt", "mine");
  const std::string key = std::string(vq::kUninstallKey) + "\\Velquin Console";
  vq::RegistryStore store;
  store.WriteText(key, "DisplayName", "Velquin Console");
  store.WriteText(key, "InstallLocation", FFolder.string() + "/");
  const std::string desktop = GetUserDesktopFolder();
  ASSERT_EQ(vq::WriteDesktopLauncher(desktop + "Velquin Console.desktop",
                                     {"Velquin Console", console.string(), FFolder.string() + "/", "Velquin", ""}),
            vq::LauncherWrite::Written);
  // The common applications folder is created under the sandbox root so that the launcher of
  // another program can be written there.
  fs::create_directories(FSandbox.Root() / "usr/local/share/applications");
  const std::string foreign = GetCommonDesktopFolder() + "Velquin Console.desktop";
  ASSERT_EQ(vq::WriteDesktopLauncher(foreign, {"Velquin Console", "/usr/bin/other", "/usr/bin/", "", ""}),
            vq::LauncherWrite::Written);

  // With the display name, the uninstaller removes the console, itself, the user's launcher and
  // the registry key. It keeps the user's notes and the launcher that points at another program.
  EXPECT_EQ(RunToEnd(uninstaller, {"/Console", "Velquin Console"}), 0);
  EXPECT_FALSE(fs::exists(console));
  EXPECT_FALSE(fs::exists(uninstaller));
  EXPECT_TRUE(fs::exists(FFolder / "user-notes.txt"));
  EXPECT_FALSE(fs::exists(desktop + "Velquin Console.desktop"));
  EXPECT_TRUE(fs::exists(foreign)) << "a launcher of another program stays";
  EXPECT_FALSE(store.KeyExists(key));

  // Run again, it fails because the registry key is gone. With no arguments it exits with 2.
  EXPECT_NE(RunToEnd(Built("Uninstall.exe"), {"/Console", "Velquin Console"}), 0) << "nothing installed any more";
  EXPECT_EQ(RunToEnd(Built("Uninstall.exe"), {}), 2);
}

TEST_F(Standins, ConsoleReportsItsVersion) {
  if (!fs::exists(Built("VelquinMgr.exe"))) GTEST_SKIP() << "built without the GUI";
  auto out = FSandbox.Dir() / "out";
  pid_t pid = vq::SpawnProcess(Built("VelquinMgr.exe").string(), {"--version"}, {"", out.string(), false});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(vq::WaitProcess(pid, std::chrono::milliseconds(10), std::chrono::seconds(30)));
  // The version text written to `out` must match exactly, including the trailing newline.
  EXPECT_EQ(vqtest::ReadFile(out), "VelquinMgr 3.1.2.5\n");
}
