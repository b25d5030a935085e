#include "VqTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace vqtest {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "vqtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FDir = pattern;
  fs::create_directories(Root());
  fs::create_directories(Home() / "Desktop");
  fs::create_directories(FDir / "tmp");
  fs::create_directories(FDir / "run");
  SetEnv("VELQUIN_ROOT", Root().string());
  SetEnv("HOME", Home().string());
  SetEnv("TMPDIR", (FDir / "tmp").string());
  SetEnv("XDG_CONFIG_HOME", (Home() / ".config").string());
  SetEnv("XDG_DATA_HOME", (Home() / ".local/share").string());
  SetEnv("XDG_RUNTIME_DIR", (FDir / "run").string());
  SetEnv("XDG_DESKTOP_DIR", (Home() / "Desktop").string());
}

Sandbox::~Sandbox() {
  for (const auto& [name, value] : FSaved) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::error_code ec;
  fs::remove_all(FDir, ec);
}

void Sandbox::SetEnv(const std::string& name, const std::string& value) {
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
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vqtest
