#pragma once
// Starting programs and looking at running ones, without a shell: parameters are split like a
// Windows command line and handed to the program as they are.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vq {

// Splits a command line as Windows programs do: blanks separate, double quotes group, "\""
// and "\\" before a quote escape it, a doubled quote inside quotes is one quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

struct SpawnOptions {
  std::string WorkingFolder;   // empty: the program's own folder
  std::string OutputFile;      // empty: inherit stdout/stderr; else appended to
  bool NewSession = false;     // its own session, apart from our terminal and signals
};

// Starts the program with the given arguments (argv[0] is the program path). Returns the child's
// pid, or -1 with errno set. The caller owns the child: wait for it or hand it to ReapInBackground.
pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options = {});

// Waits for a child of ours to end, checking in the given steps; nullopt while it still runs
// after the limit (no limit when it is empty). The exit status otherwise (as waitpid gives it).
std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds step,
                               std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Collects the child's exit status when it ends, on a background thread, so that a program we
// do not wait for leaves no zombie behind.
void ReapInBackground(pid_t pid);

// Starts a program as a daemon: its own session, not our child (double fork), stdin from
// /dev/null, output appended to outputFile, working folder = the program's folder.
// Returns its pid, or -1 with errno set (also when exec fails).
pid_t SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                    const std::string& outputFile);

// True when the path is a regular file we may execute.
bool IsExecutableFile(const std::string& path);
// Adds the execute bits wherever read bits are set.
bool MakeExecutable(const std::string& path);

struct ProcessInfo {
  pid_t Pid = 0;
  std::string ExePath;  // the running image; empty when hidden from us
  std::string Name;     // file name of the image, else of argv[0], else the kernel's short name
};

// The running processes from /proc (zombies left out).
std::vector<ProcessInfo> ListProcesses();
// The running image of a process, without the " (deleted)" mark a replaced file gets; empty when
// the process is gone, a zombie, or hidden from us.
std::string ProcessExePath(pid_t pid);
bool ProcessAlive(pid_t pid);
// Ends a process at once (SIGKILL).
bool KillProcess(pid_t pid);

}  // namespace vq
