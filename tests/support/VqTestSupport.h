#pragma once
// Shared test fixtures: a sandbox that points every system and per-user location into a fresh
// temporary tree (restored when it goes away), and a deadline-based wait.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace vqtest {

// Sets VELQUIN_ROOT, HOME, TMPDIR, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and
// XDG_DESKTOP_DIR into a new temporary folder; the old values come back on destruction.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& Dir() const { return FDir; }
  std::filesystem::path Root() const { return FDir / "root"; }
  std::filesystem::path Home() const { return FDir / "home"; }
  // Sets an environment variable for the sandbox's lifetime.
  void SetEnv(const std::string& name, const std::string& value);
  void UnsetEnv(const std::string& name);

 private:
  std::filesystem::path FDir;
  std::map<std::string, std::optional<std::string>> FSaved;
};

// Polls the condition every few milliseconds until it holds or the timeout passes.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whole-file helpers for fixtures.
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// Distinct loopback ports that a server started later may take, chosen below the kernel's
// ephemeral range: an ephemeral port that was free a moment ago may become the local port of an
// outgoing connection (of a test running in parallel) before the server binds it.
std::vector<uint16_t> FreePorts(int count);
uint16_t FreePort();

}  // namespace vqtest
