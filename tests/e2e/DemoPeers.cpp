/*
 * Runs the demo script in peers-only mode as a child process in its own process group, then reads
 * the lines it prints until it reports readiness and its name=value settings. The constructor
 * spawns the script with standard output on a pipe, standard error in a log file beside the demo
 * folder, and standard input from /dev/null. Value and Log return what was collected. Stop, also
 * called by the destructor, ends the script and escalates to killing the whole group.
 */
#include "DemoPeers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reads whole lines from fd until `done` says so or the deadline passes.
bool ReadLines(int fd, Clock::time_point deadline, std::string& pending,
               const std::function<bool(const std::string&)>& line) {
  char buffer[4096];
  for (;;) {
    // Complete lines already buffered are handled before polling again, so nothing waits on data
    // that has already arrived. A partial line stays in pending.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string text = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line(text)) return true;
    }
    // The remaining time is recomputed on every pass, so the total wait never exceeds the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A return of 0 is end of file, which means the script closed its output.
    if (n <= 0) return false;  // the script ended
    pending.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

DemoPeers::DemoPeers(const fs::path& dir, const std::vector<uint16_t>& serverPorts, std::chrono::seconds timeout) {
  fs::create_directories(dir);
  FLog = dir.parent_path() / (dir.filename().string() + ".log");
  int out[2];
  // The read end never reaches the script. The write end reaches it only as its standard output,
  // through the dup2 file action.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::string ports;
  // The ports are joined by spaces into a single argument: {5001, 5002} becomes "5001 5002".
  for (uint16_t port : serverPorts) ports += (ports.empty() ? "" : " ") + std::to_string(port);
  std::vector<std::string> args = {"/bin/bash", std::string(VQ_SOURCE_DIR) + "/scripts/demo", "--peers-only",
                                   "--bin", VQ_BINARY_DIR, "--dir", dir.string(), "--server-ports", ports};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own group, so a last resort can end the script and everything it forked at once.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  // Clears the inherited signal mask so that the SIGTERM from Stop is not blocked in the child.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  const int rc = ::posix_spawn(&FPid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (rc != 0) {
    FPid = -1;
    ::close(out[0]);
    return;
  }
  std::string pending;
  bool started = false;
  // Lines before "ready" are ignored. After it, each name=value line is stored. Reading stops at
  // the line starting with "gateway_pid=", and FReady stays false if the script ends or the
  // deadline passes first.
  FReady = ReadLines(out[0], Clock::now() + timeout, pending, [&](const std::string& line) {
    if (!started) {
      started = line == "ready";
      return false;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) FValues[line.substr(0, eq)] = line.substr(eq + 1);
    return line.rfind("gateway_pid=", 0) == 0;  // the last line
  });
  ::close(out[0]);
}

DemoPeers::~DemoPeers() { Stop(); }

std::string DemoPeers::Value(const std::string& name) const {
  const auto it = FValues.find(name);
  return it == FValues.end() ? std::string() : it->second;
}

std::string DemoPeers::Log() const {
  std::ifstream in(FLog);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool DemoPeers::Stop(std::chrono::seconds timeout) {
  // A failed spawn or an earlier Stop leaves FPid at -1, so a second call, such as the one from
  // the destructor, returns true at once.
  if (FPid <= 0) return true;
  // The gateway pid is read before FPid is cleared. A missing value parses to 0 and counts as
  // already gone.
  const pid_t gateway = static_cast<pid_t>(std::atoi(Value("gateway_pid").c_str()));
  ::kill(FPid, SIGTERM);
  const auto deadline = Clock::now() + timeout;
  bool ended = false;
  while (Clock::now() < deadline) {
    // Polls every 50 ms with WNOHANG so that the deadline can be checked between polls.
    if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(-FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  FPid = -1;
  // The script waits for the gateway it stopped, so it is gone (or reaped) by now.
  const bool gatewayGone = gateway <= 0 || (::kill(gateway, 0) != 0 && errno == ESRCH);
  // True only when the script exited before the deadline and the gateway is gone.
  return ended && gatewayGone;
}

}  // namespace e2e
