#pragma once
// A tiny loopback server: every connection gets one status text and is closed. Enough to show
// that a stand-in service runs and which ports it holds.
#include <cstdint>
#include <string>
#include <vector>

namespace vq::standin {

class StatusListener {
 public:
  StatusListener() = default;
  ~StatusListener();
  StatusListener(const StatusListener&) = delete;
  StatusListener& operator=(const StatusListener&) = delete;

  // Listens on 127.0.0.1 at each port (0 = any free port); false with a reason when one fails.
  bool Listen(const std::vector<uint16_t>& ports, std::string& why);
  // The ports actually bound, in the order given.
  std::vector<uint16_t> Ports() const;
  // Serves until SIGTERM or SIGINT arrives (they must be blocked in every thread).
  void ServeUntilStopSignal(const std::string& statusText);

 private:
  std::vector<int> FSockets;
};

}  // namespace vq::standin
