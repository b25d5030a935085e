/*
 * Tests process helpers on a POSIX system: splitting a command line by Windows quoting rules,
 * spawning a program copied from the test daemon, listing and killing it, and setting execute bits
 * that follow the read bits. In the spawn test the report holds the working folder, then each
 * argument on its own line.
 */
#include "platform/Processes.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "VqTestSupport.h"

namespace fs = std::filesystem;

TEST(Processes, SplitCommandLineLikeWindows) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Backslashes are literal unless they precede a quote; 2n of them before a quote give n and the
  // quote toggles quoting. An escaped quote is literal, quoted parts join the word around them, a
  // doubled quote inside quotes gives one quote, an unterminated quote runs to the end, and shell
  // characters stay plain text.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"-install -silent", {"-install", "-silent"}},
      {"\"/opt/Vel quin/VelquinSrv.exe\" -service", {"/opt/Vel quin/VelquinSrv.exe", "-service"}},
      {"/Console \"Velquin Console\"", {"/Console", "Velquin Console"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"C:\\dir\\ x\\\\\"y z\"", {"C:\\dir\\", "x\\y z"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"unterminated arg", {"unterminated arg"}},
      {"$(rm -rf /) ;|&", {"$(rm", "-rf", "/)", ";|&"}},
  };
  for (const auto& c : cases) EXPECT_EQ(vq::SplitCommandLine(c.line), c.args) << "line: " << c.line;
}

TEST(Processes, SpawnRunsInTheProgramsFolderWithArgumentsAsGiven) {
  vqtest::Sandbox sandbox;
  auto folder = sandbox.Dir() / "prog dir";
  fs::create_directories(folder);
  auto program = folder / "Tool.exe";
  fs::copy_file(VQ_TEST_DAEMON, program);
  auto report = sandbox.Dir() / "report.txt";
  // $HOME and "a b" must arrive exactly as given, with no expansion or splitting, and the program
  // must start in its own folder, whose name contains a space.
  pid_t pid = vq::SpawnProcess(program.string(), {"--exit-after", "0", "--report", report.string(), "$HOME", "a b"});
  ASSERT_GT(pid, 0);
  // Polls every 20 ms for up to 10 s and yields the wait status.
  auto status = vq::WaitProcess(pid, std::chrono::milliseconds(20), std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(vqtest::ReadFile(report), folder.string() + "\n--exit-after\n0\n--report\n" + report.string() + "\n$HOME\na b\n");
}

TEST(Processes, ListAndKillFindTheRunningImage) {
  vqtest::Sandbox sandbox;
  auto program = sandbox.Dir() / "VqListMe.exe";
  fs::copy_file(VQ_TEST_DAEMON, program);
  pid_t pid = vq::SpawnProcess(program.string(), {});
  ASSERT_GT(pid, 0);
  // Retried through WaitFor because the new process may not be listed at once; its pid, file name
  // and full path must all match.
  auto found = [&] {
    auto list = vq::ListProcesses();
    return std::any_of(list.begin(), list.end(), [&](const vq::ProcessInfo& p) {
      return p.Pid == pid && p.Name == "VqListMe.exe" && p.ExePath == program.string();
    });
  };
  EXPECT_TRUE(vqtest::WaitFor(found));
  // A replaced file still shows the path it was started from.
  fs::remove(program);
  EXPECT_EQ(vq::ProcessExePath(pid), program.string());
  // The kill sends SIGKILL, which the wait status then shows, and the pid is no longer alive.
  EXPECT_TRUE(vq::KillProcess(pid));
  auto status = vq::WaitProcess(pid, std::chrono::milliseconds(10), std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_FALSE(vq::ProcessAlive(pid));
}

TEST(Processes, SpawnOfAMissingProgramFails) {
  vqtest::Sandbox sandbox;
  // Both spawn forms return -1 when the program file does not exist.
  EXPECT_EQ(vq::SpawnProcess((sandbox.Dir() / "missing.exe").string(), {}), -1);
  EXPECT_EQ(vq::SpawnDetached((sandbox.Dir() / "missing.exe").string(), {}, (sandbox.Dir() / "log").string()), -1);
}

TEST(Processes, MakeExecutableFollowsTheReadBits) {
  vqtest::Sandbox sandbox;
  auto file = sandbox.Dir() / "file.exe";
  vqtest::WriteFile(file, "x");
  // Owner and group may read, others may not; MakeExecutable must then grant execute to exactly
  // those two.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(vq::IsExecutableFile(file.string()));
  ASSERT_TRUE(vq::MakeExecutable(file.string()));
  auto perms = fs::status(file).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::group_exec, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::others_exec, fs::perms::none);
}
