/*
 * Starts, waits for, inspects and kills processes on Linux. SpawnProcess uses posix_spawn with a
 * clean signal state. SpawnDetached double-forks a daemon in a new session and learns its pid or
 * its failure through a close-on-exec pipe. WaitProcess polls and ReapInBackground blocks in a
 * thread, while the remaining functions read /proc or change mode bits.
 */
#include "Processes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "AtomicFileWrite.h"

extern char** environ;

namespace vq {

namespace fs = std::filesystem;

// Quotes group blanks into one argument and are dropped. Backslashes are literal except before a
// quote, where each pair gives one backslash and an odd one escapes the quote, so three
// backslashes and a quote give one backslash and a literal quote. A doubled quote inside quotes
// gives one quote.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (true) {
    while (i < n && isBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // A quoted empty pair still yields an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {

std::vector<char*> ArgvOf(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv[0] is the program path and the list ends with nullptr; the pointers are valid only while
  // program and args live.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string FolderOf(const std::string& program) {
  std::string folder = fs::path(program).parent_path().string();
  // A bare name has no parent folder, so the current folder is used.
  return folder.empty() ? std::string(".") : folder;
}

// Signals a child should start with: nothing blocked, the usual defaults (our process may ignore
// SIGPIPE or block signals for its own threads).
void ResetSignalsInChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  // Clears the mask and returns the listed signals to their defaults in the daemon, the same set
  // SpawnProcess resets through its spawn attributes.
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) sigaction(sig, &action, nullptr);
}

}  // namespace

pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  // The child runs in WorkingFolder, or in the program's own folder when that is empty.
  std::string folder = options.WorkingFolder.empty() ? FolderOf(program) : options.WorkingFolder;
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (!options.OutputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.OutputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // stderr joins stdout in OutputFile, which is appended to and created with mode 0644.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.NewSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  // The program path is made absolute: the child changes folder before it is loaded.
  std::error_code ec;
  std::string absolute = fs::absolute(program, ec).string();
  if (ec) absolute = program;
  auto argv = ArgvOf(absolute, args);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, absolute.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno, so the code is copied there for the
    // caller.
    errno = rc;
    return -1;
  }
  return pid;
}

std::optional<int> WaitProcess(pid_t pid, std::chrono::milliseconds step,
                               std::optional<std::chrono::milliseconds> limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;  // not our child (any more)
    // Without a limit the poll runs until the child ends; with one, nullopt means the child is
    // still running.
    if (limit && std::chrono::steady_clock::now() - start >= *limit) return std::nullopt;
    std::this_thread::sleep_for(step);
  }
}

void ReapInBackground(pid_t pid) {
  if (pid <= 0) return;
  // A detached thread blocks in waitpid, so the ended child does not stay a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

pid_t SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                    const std::string& outputFile) {
  // Everything the children use is prepared here: after fork only async-signal-safe calls.
  std::error_code ec;
  std::string absolute = fs::absolute(program, ec).string();
  if (ec) absolute = program;
  std::string folder = FolderOf(absolute);
  auto argv = ArgvOf(absolute, args);
  int fds[2];
  // The pipe carries pids and errors back; O_CLOEXEC makes a successful exec close the daemon's
  // end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;

  pid_t child = ::fork();
  if (child < 0) {
    int saved = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    errno = saved;
    return -1;
  }
  if (child == 0) {
    ::setsid();
    pid_t daemon = ::fork();
    if (daemon == 0) {
      ResetSignalsInChild();
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out < 0) out = ::open("/dev/null", O_WRONLY);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      // The daemon must not keep our other files (sockets, locks) open.
      ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
      ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
      // The daemon writes {0, errno} if chdir or execve fails; after a successful exec nothing is
      // written.
      int err = 0;
      if (::chdir(folder.c_str()) != 0) err = errno;
      if (err == 0) {
        ::execve(absolute.c_str(), argv.data(), environ);
        err = errno;
      }
      int report[2] = {0, err};
      (void)!::write(fds[1], report, sizeof report);
      ::_exit(127);
    }
    // The middle child writes {daemon pid, 0}, or {-1, errno} when the second fork failed.
    int report[2] = {daemon < 0 ? -1 : static_cast<int>(daemon), daemon < 0 ? errno : 0};
    (void)!::write(fds[1], report, sizeof report);
    ::_exit(0);
  }

  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // First the daemon's pid from the middle child; then either nothing (exec closed the pipe)
  // or the daemon's own error report.
  int report[4] = {-1, EIO, 0, 0};
  size_t got = 0;
  while (got < sizeof report) {
    ssize_t n = ::read(fds[0], reinterpret_cast<char*>(report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  // Fewer than two ints, or no pid, means the middle child failed. Four ints mean the daemon also
  // wrote, so its chdir or exec failed. Exactly two mean the exec succeeded, and the daemon's pid
  // is returned.
  if (got < 2 * sizeof(int) || report[0] <= 0) {
    errno = report[1] ? report[1] : EIO;
    return -1;
  }
  if (got >= sizeof report) {
    errno = report[3] ? report[3] : EIO;
    return -1;
  }
  return report[0];
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // Needs a regular file, an X_OK pass for this process and at least one execute bit in the mode.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0 &&
         (st.st_mode & 0111) != 0;
}

bool MakeExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mode_t mode = st.st_mode & 07777;
  // Each read bit gives the matching execute bit: 0644 yields 0444 >> 2 = 0111, so 0755.
  mode |= (mode & 0444) >> 2;
  return ::chmod(path.c_str(), mode) == 0;
}

namespace {

// The state letter of /proc/<pid>/stat (after the parenthesised name, which may hold anything).
char ProcessStateLetter(pid_t pid, std::string* shortName = nullptr) {
  std::string stat;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
  size_t open = stat.find('(');
  // rfind for ')' because the name itself may contain parentheses; the state letter follows ") ".
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
    return 0;
  if (shortName) *shortName = stat.substr(open + 1, close - open - 1);
  return stat[close + 2];
}

std::string FirstArgument(pid_t pid) {
  std::string cmdline;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", cmdline)) return {};
  // cmdline holds NUL-separated arguments, and the first is argv[0].
  return cmdline.substr(0, cmdline.find('\0'));
}

}  // namespace

std::string ProcessExePath(pid_t pid) {
  char buffer[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink adds no NUL, so n bounds the string; a link that cannot be read gives an empty path.
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel appends " (deleted)" when the executable was removed or replaced; it is cut so the
  // path names the file.
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  // EPERM still means the process exists; zombie ('Z') and dead ('X') entries count as not alive.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  char state = ProcessStateLetter(pid);
  return state != 0 && state != 'Z' && state != 'X';
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> list;
  DIR* dir = ::opendir("/proc");
  if (!dir) return list;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcessInfo info;
    info.Pid = static_cast<pid_t>(pid);
    std::string shortName;
    char state = ProcessStateLetter(info.Pid, &shortName);
    if (state == 0 || state == 'Z' || state == 'X') continue;
    info.ExePath = ProcessExePath(info.Pid);
    // The name comes from the executable path, else from argv[0], else from the short name in
    // stat.
    if (!info.ExePath.empty()) {
      info.Name = fs::path(info.ExePath).filename().string();
    } else {
      std::string first = FirstArgument(info.Pid);
      info.Name = first.empty() ? shortName : fs::path(first).filename().string();
    }
    list.push_back(std::move(info));
  }
  ::closedir(dir);
  return list;
}

// Sends SIGKILL; true only when kill succeeds for a positive pid.
bool KillProcess(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

}  // namespace vq
