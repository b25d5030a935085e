/*
 * Implements the shared fixtures. Sandbox makes a unique temporary folder with mkdtemp, builds
 * root, home/Desktop, tmp and run beneath it, and redirects environment variables there. It
 * records each variable's earlier value the first time it is touched, so the destructor can
 * restore or unset it before deleting the tree. WaitFor polls a predicate against a steady-clock
 * deadline, and the file helpers read and write whole files in binary mode. FreePorts probes
 * loopback ports by binding and releasing them, first from a fixed band and then from ports the
 * kernel picks.
 */
#include "VqTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace vqtest {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  // mkdtemp replaces the six X characters in place, which is why the writable buffer of pattern is
  // passed and then taken as the folder.
  std::string pattern = (fs::temp_directory_path() / "vqtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FDir = pattern;
  fs::create_directories(Root());
  fs::create_directories(Home() / "Desktop");
  fs::create_directories(FDir / "tmp");
  fs::create_directories(FDir / "run");
  // Goes through SetEnv rather than setenv so that each earlier value is recorded for the
  // destructor.
  SetEnv("VELQUIN_ROOT", Root().string());
  SetEnv("HOME", Home().string());
  SetEnv("TMPDIR", (FDir / "tmp").string());
  SetEnv("XDG_CONFIG_HOME", (Home() / ".config").string());
  SetEnv("XDG_DATA_HOME", (Home() / ".local/share").string());
  SetEnv("XDG_RUNTIME_DIR", (FDir / "run").string());
  SetEnv("XDG_DESKTOP_DIR", (Home() / "Desktop").string());
}

Sandbox::~Sandbox() {
  // Each touched variable gets its pre-sandbox value back, or is unset if it had none.
  for (const auto& [name, value] : FSaved) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(FDir, ec);
}

void Sandbox::SetEnv(const std::string& name, const std::string& value) {
  // Only the first change of a name is saved. For example, SetEnv("HOME", "a") followed by
  // SetEnv("HOME", "b") still restores the value HOME had before the sandbox.
  if (!FSaved.count(name)) {
    const char* old = std::getenv(name.c_str());
    FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

void Sandbox::UnsetEnv(const std::string& name) {
  if (!FSaved.count(name)) {
    const char* old = std::getenv(name.c_str());
    FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  unsetenv(name.c_str());
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // One last check after the deadline, so a condition that became true during the final 5 ms
    // sleep is not reported as a timeout.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file yields an empty string, because the stream fails and the iterator
  // range is empty.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  // Parent folders are created as needed, and trunc replaces any earlier contents.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {
// Binds port on loopback and lets it go again; port 0 is replaced by the one the kernel chose.
bool CanBind(uint16_t& port) {
  // SOCK_CLOEXEC keeps the probe socket from being inherited by processes started concurrently.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  // getsockname reads the bound port back, which for a requested port 0 is the one the kernel
  // assigned.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (ok) port = ntohs(addr.sin_port);
  ::close(fd);
  return ok;
}
}  // namespace

std::vector<uint16_t> FreePorts(int count) {
  // Static, so successive calls continue one random sequence instead of reseeding.
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> below(20000, 32767);
  std::vector<uint16_t> ports;
  // Below the ephemeral range first; then whatever the kernel chooses, as a last resort.
  for (int tries = 0; static_cast<int>(ports.size()) < count && tries < 100 * count; ++tries) {
    auto port = tries < 50 * count ? static_cast<uint16_t>(below(random)) : uint16_t{0};
    if (CanBind(port) && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

uint16_t FreePort() {
  const std::vector<uint16_t> one = FreePorts(1);
  // 0 signals that no port could be found.
  return one.empty() ? 0 : one.front();
}

}  // namespace vqtest
