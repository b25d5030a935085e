#pragma once
// A loopback HTTP server for tests and benchmarks: serves files from memory on 127.0.0.1 at a
// random port, and can be told to misbehave on the next requests for a path.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vqtest {

enum class Fault {
  None,
  NoContentLength,  // 200, body ends with the connection
  NotFound,         // 404
  ServerError,      // 500
  CloseMidBody,     // announced length, half the body, then the connection closes
  Stall,            // header and a little body, then nothing until the client goes away
  Trickle,          // the body in small pieces with pauses
  WrongLength,      // announces more than it sends, then closes
};

struct RecordedRequest {
  std::string Method, Target;
  std::map<std::string, std::string> Headers;  // names lower-cased
  std::string Body;                             // first 1 MiB
  uint64_t BodySize = 0;
};

class FaultHttpServer {
 public:
  FaultHttpServer();
  ~FaultHttpServer();

  uint16_t Port() const { return FPort; }
  std::string Url(const std::string& path) const;

  void AddFile(const std::string& path, std::string content);
  void AddFile(const std::string& path, std::shared_ptr<const std::string> content);
  // The next requests for path get these faults, one each, then normal answers.
  void SetFaults(const std::string& path, std::vector<Fault> faults);
  void SetTrickle(size_t pieceBytes, std::chrono::milliseconds pause);

  int RequestCount(const std::string& path) const;
  std::vector<std::string> Targets() const;  // every request target in arrival order
  std::vector<RecordedRequest> Requests() const;
  int OpenConnections() const { return FOpen; }

 private:
  void AcceptLoop();
  void Serve(int fd);
  void Answer(int fd, const RecordedRequest& rq, bool& keepOpen);
  bool SendAll(int fd, const char* data, size_t length);
  bool Sleep(std::chrono::milliseconds duration);  // false when stopping

  int FListen = -1;
  uint16_t FPort = 0;
  std::thread FAcceptor;
  mutable std::mutex FLock;
  std::condition_variable FStopWake;
  bool FStopping = false;
  std::vector<std::thread> FWorkers;
  std::vector<int> FClients;
  std::map<std::string, std::shared_ptr<const std::string>> FFiles;
  std::map<std::string, std::vector<Fault>> FFaults;
  std::map<std::string, int> FCounts;
  std::vector<RecordedRequest> FRequests;
  size_t FTricklePiece = 1024;
  std::chrono::milliseconds FTricklePause{5};
  std::atomic<int> FOpen{0};
};

}  // namespace vqtest
