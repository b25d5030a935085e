#pragma once
// The demo's peers as scripts/demo brings them up (--peers-only): gateway with the account
// service and the vendor web server, a demo account with two servers, signed stand-ins, and the
// settings file that points the wizard at them. The script runs in its own process group.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

class DemoPeers {
 public:
  // Starts the script with its demo folder in `dir` and waits until it reports ready.
  DemoPeers(const std::filesystem::path& dir, const std::vector<uint16_t>& serverPorts,
            std::chrono::seconds timeout = std::chrono::seconds(120));
  ~DemoPeers();
  DemoPeers(const DemoPeers&) = delete;
  DemoPeers& operator=(const DemoPeers&) = delete;

  bool Ready() const { return FReady; }
  // A value the script printed ("root", "home", "settings", "email", "password", "tools", ...).
  std::string Value(const std::string& name) const;
  // What the script wrote to its error output, for failure messages.
  std::string Log() const;
  // Asks the script to stop everything it started; true when it and the gateway ended in time.
  bool Stop(std::chrono::seconds timeout = std::chrono::seconds(60));

 private:
  std::filesystem::path FLog;
  pid_t FPid = -1;
  bool FReady = false;
  std::map<std::string, std::string> FValues;
};

}  // namespace e2e
