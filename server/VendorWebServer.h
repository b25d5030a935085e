#pragma once
// The vendor web server: serves the signed programs of one folder under "/tools/NAME" over
// HTTP/1.1 (GET and HEAD, keep-alive, one byte range per request). Only regular files directly
// in the folder are served; names with a slash, hidden names, links and anything else get 404.
//
// Threads: Start() runs `Threads` pool threads of its own; each connection runs on its strand.
// Start/Stop and Port are meant for the owning thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace vq {

struct TVendorWebConfig {
  std::string Folder;                 // the tools folder
  std::string Address = "127.0.0.1";  // numeric IPv4 or IPv6 address
  uint16_t Port = 0;                  // 0: any free port (see Port())
  int Threads = 2;
  int64_t IdleTimeoutMs = 30000;   // waiting for a request on a kept-alive connection
  int64_t WriteTimeoutMs = 60000;  // one chunk of an answer to the client
};

// The file name a request target names inside the tools folder ("/tools/NAME", percent-decoded,
// query dropped), or nothing when the target names no such plain file name.
std::optional<std::string> VendorToolName(std::string_view target);

// A "Range" header against a file of `size` bytes. Nothing: the whole file (no header, several
// ranges or one that does not parse). An empty range (First > Last) is unsatisfiable.
struct TByteRange {
  uint64_t First = 0;
  uint64_t Last = 0;  // inclusive
  bool Satisfiable() const { return First <= Last; }
};
std::optional<TByteRange> ParseByteRange(std::string_view header, uint64_t size);

// The listen address of a "host[:port]" text (the vendor web host of the settings): its numeric
// address when it is one, else the loopback address; port 80 when none is given.
bool VendorListenOf(const std::string& hostPort, std::string& address, uint16_t& port);

class TVendorWebServer {
 public:
  explicit TVendorWebServer(TVendorWebConfig config);
  ~TVendorWebServer();
  TVendorWebServer(const TVendorWebServer&) = delete;
  TVendorWebServer& operator=(const TVendorWebServer&) = delete;

  // Opens the folder, binds and starts the pool; false with a message otherwise.
  bool Start(std::string& error);
  // Closes the listener and every connection and joins the pool. Called by the destructor.
  void Stop();
  uint16_t Port() const { return FPort; }
  const TVendorWebConfig& Config() const { return FConfig; }

 private:
  class TListener;
  TVendorWebConfig FConfig;
  boost::asio::io_context FIoc;
  std::shared_ptr<TListener> FListener;
  std::vector<std::thread> FThreads;
  int FFolderFd = -1;
  uint16_t FPort = 0;
};

}  // namespace vq
