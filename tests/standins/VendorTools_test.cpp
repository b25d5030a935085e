// The command-line tools over the same layer: velquin-sc and velquin-sign.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "VqTestSupport.h"
#include "platform/Processes.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"

namespace fs = std::filesystem;

namespace {

// Result of one tool run. Code stays -1 unless the process was spawned and WaitProcess reported a
// normal exit. Text holds whatever the tool wrote into the output file.
struct Output {
  int Code = -1;
  std::string Text;  // stdout and stderr together
};

// Runs the tool with spawn options naming the sandbox folder and the output file, waits with the
// 10 ms and 30 s limits given to WaitProcess, then reads the file back. The file is removed first,
// so a spawn that fails leaves Text empty instead of showing the previous run's output.
Output Tool(const vqtest::Sandbox& sandbox, const char* tool, const std::vector<std::string>& args) {
  auto file = sandbox.Dir() / "tool-output";
  fs::remove(file);
  Output out;
  pid_t pid = vq::SpawnProcess(tool, args, {sandbox.Dir().string(), file.string(), false});
  if (pid <= 0) return out;
  auto status = vq::WaitProcess(pid, std::chrono::milliseconds(10), std::chrono::seconds(30));
  if (status && WIFEXITED(*status)) out.Code = WEXITSTATUS(*status);
  out.Text = vqtest::ReadFile(file);
  return out;
}

// Ends the service's process whatever the test did.
struct ServiceCleanup {
  std::string Name;
  ~ServiceCleanup() {
    // A Pid of 0 or less means no process is attached to the service, so nothing is killed.
    if (auto pid = vq::CreateServiceManager()->Query(Name).Pid; pid > 0) vq::KillProcess(pid);
  }
};

// Plain substring search over the combined output.
bool Has(const Output& out, const std::string& text) { return out.Text.find(text) != std::string::npos; }

}  // namespace

TEST(VelquinSc, ShowsAndControlsWhatTheSetupMade) {
  vqtest::Sandbox sandbox;
  auto program = sandbox.Root() / "opt/Velquin/VelquinUpdateSvc.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(fs::path(VQ_STANDINS_DIR) / "VelquinUpdateSvc.exe", program);
  // Declared before the service is created, so its destructor still runs when an ASSERT below
  // returns early.
  ServiceCleanup cleanup{"VelquinUpdateSvc"};
  ASSERT_TRUE(vq::CreateServiceManager()->Create({"VelquinUpdateSvc", "Velquin Update", "\"" + program.string() + "\" -service", 2}));
  vq::RegistryStore store;
  const std::string key = std::string(vq::kUninstallKey) + "\\Velquin Console";
  store.WriteText(key, "DisplayName", "Velquin Console");
  store.WriteText(key, "DisplayVersion", "3.125");
  store.WriteDWord(key, "NoModify", 1);

  auto out = Tool(sandbox, VQ_VELQUIN_SC, {"list"});
  EXPECT_EQ(out.Code, 0);
  // The list line is tab-separated: the name, the state, a "-" column and the image path exactly
  // as registered, including the quotes and the -service argument.
  EXPECT_TRUE(Has(out, "VelquinUpdateSvc\tSTOPPED\t-\t\"" + program.string() + "\" -service")) << out.Text;
  out = Tool(sandbox, VQ_VELQUIN_SC, {"start", "VelquinUpdateSvc"});
  EXPECT_EQ(out.Code, 0) << out.Text;
  // The name is given in lower case and is still found, so the tool matches service names
  // regardless of case.
  out = Tool(sandbox, VQ_VELQUIN_SC, {"query", "velquinupdatesvc"});
  EXPECT_TRUE(Has(out, "STATE       : 3 RUNNING")) << out.Text;
  out = Tool(sandbox, VQ_VELQUIN_SC, {"stop", "VelquinUpdateSvc"});
  EXPECT_EQ(out.Code, 0) << out.Text;
  // Checked through the layer rather than the tool's output, so a tool that only printed success
  // would fail here.
  EXPECT_EQ(vq::CreateServiceManager()->Query("VelquinUpdateSvc").State, vq::ServiceState::Stopped);
  out = Tool(sandbox, VQ_VELQUIN_SC, {"delete", "VelquinUpdateSvc"});
  EXPECT_EQ(out.Code, 0) << out.Text;
  EXPECT_FALSE(vq::CreateServiceManager()->Exists("VelquinUpdateSvc"));

  out = Tool(sandbox, VQ_VELQUIN_SC, {"programs"});
  EXPECT_TRUE(Has(out, "Velquin Console\tVelquin Console\t3.125\t")) << out.Text;
  out = Tool(sandbox, VQ_VELQUIN_SC, {"program", "velquin console"});
  EXPECT_TRUE(Has(out, "NoModify\tREG_DWORD\t1")) << out.Text;

  // An unknown service gives exit code 1, and an unknown command gives exit code 2.
  EXPECT_EQ(Tool(sandbox, VQ_VELQUIN_SC, {"query", "Missing"}).Code, 1);
  EXPECT_EQ(Tool(sandbox, VQ_VELQUIN_SC, {"stop", "Missing"}).Code, 1);
  EXPECT_EQ(Tool(sandbox, VQ_VELQUIN_SC, {"frobnicate"}).Code, 2);
}

TEST(VelquinSign, SignsBothWaysAndVerifies) {
  vqtest::Sandbox sandbox;
  const std::string keys = VQ_TEST_KEYS_DIR;
  auto file = sandbox.Dir() / "tool.bin";
  vqtest::WriteFile(file, "payload of a downloaded program");
  // The signature is written into the file itself, since the verify below names only the file and
  // the public key. Signing the same file a second time must then fail.
  auto out = Tool(sandbox, VQ_VELQUIN_SIGN, {"sign", file.string(), "--seckey", keys + "/velquin-test.key"});
  ASSERT_EQ(out.Code, 0) << out.Text;
  out = Tool(sandbox, VQ_VELQUIN_SIGN, {"verify", file.string(), "--pubkey", keys + "/velquin-test.pub"});
  EXPECT_EQ(out.Code, 0);
  EXPECT_TRUE(Has(out, "OK\n")) << out.Text;
  EXPECT_NE(Tool(sandbox, VQ_VELQUIN_SIGN, {"sign", file.string(), "--seckey", keys + "/velquin-test.key"}).Code, 0)
      << "signed already";

  // Tampered: non-zero and the reason.
  auto bytes = vqtest::ReadFile(file);
  // The payload is 31 bytes, so byte 3 lies in the signed content, not in the appended signature;
  // flipping its lowest bit must make verification fail.
  bytes[3] ^= 1;
  vqtest::WriteFile(file, bytes);
  out = Tool(sandbox, VQ_VELQUIN_SIGN, {"verify", file.string(), "--pubkey", keys + "/velquin-test.pub"});
  EXPECT_NE(out.Code, 0);
  EXPECT_TRUE(Has(out, "does not match")) << out.Text;

  // A .minisig from the minisign tool is appended after it has been checked.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  auto other = sandbox.Dir() / "other.bin";
  vqtest::WriteFile(other, "another program");
  // The paths are single-quoted for the shell; stdout is discarded, and only the exit status is
  // checked.
  std::string cmd = "minisign -S -s '" + keys + "/velquin-test.key' -m '" + other.string() + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // --minisig takes an existing detached signature and appends it to the file, after checking it
  // with the given public key.
  out = Tool(sandbox, VQ_VELQUIN_SIGN, {"sign", other.string(), "--minisig", other.string() + ".minisig", "--pubkey",
                                        keys + "/velquin-test.pub"});
  ASSERT_EQ(out.Code, 0) << out.Text;
  out = Tool(sandbox, VQ_VELQUIN_SIGN, {"verify", other.string(), "--pubkey", keys + "/velquin-test.pub"});
  EXPECT_EQ(out.Code, 0) << out.Text;
  // A .minisig of other bytes is refused before anything is written.
  vqtest::WriteFile(file, "third");
  out = Tool(sandbox, VQ_VELQUIN_SIGN, {"sign", file.string(), "--minisig", other.string() + ".minisig", "--pubkey",
                                        keys + "/velquin-test.pub"});
  EXPECT_NE(out.Code, 0);
  EXPECT_EQ(vqtest::ReadFile(file), "third");
}
