#pragma once
// A small loopback gateway for the client's tests: one session at a time, one thread per
// connection, with switches for the faults the client must survive. It follows the client's
// wire contract: step 1 answers the caller's address, step 2 our nonce and the session record
// (here "uid=" and the UID in decimal) enciphered with the answer key, every stream reset keys its
// direction for the counter it names, and every IN stream response starts with a ping frame
// carrying the client's UID.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/RtcCrypt.h"
#include "platform/RtcTypes.h"

namespace vqtest {

struct TReceivedFrame {
  uint8_t DataType = 0;
  uint16_t Command = 0;  // header command field
  uint32_t ID = 0;
  RtcByteArray Rest;     // bytes after the header
};

class FakeGateway {
 public:
  explicit FakeGateway(std::string primaryKey);
  ~FakeGateway();
  uint16_t Port() const { return FPort; }

  // Faults, each used once by the next matching request.
  void SetNextPingBody(std::string body) { std::lock_guard g(FLock); FNextPingBody = std::move(body); }
  void SetNextUID(uint32_t uid) { std::lock_guard g(FLock); FNextUID = uid; }
  void SetNextInStatus(int code) { std::lock_guard g(FLock); FNextInStatus = code; }
  std::atomic<bool> HoldInStream{false};    // answer IN streams without sending anything
  std::atomic<bool> PauseOutRead{false};

  // Closes both stream connections (the client sees a lost stream).
  void DropStreams();
  // Writes bytes enciphered onto the IN stream.
  bool SendRaw(const RtcByteArray& plain);

  int Logins() const { return FLogins.load(); }
  int PingRequests() const { return FPingRequests.load(); }
  int InStreams() const { return FInStreams.load(); }
  int OutStreams() const { return FOutStreams.load(); }
  int KeepAlivePings() const { return FKeepAlive.load(); }
  uint32_t UID() const { return FUID.load(); }
  std::vector<TReceivedFrame> Frames() const;
  std::string LastLoginBody() const;
  // The counters "n" of the IN stream's reset requests, in order (refused ones too).
  std::vector<uint32_t> InResetCounters() const;

 private:
  struct TConn {
    int Fd = -1;
    std::thread Thread;
  };
  void AcceptLoop();
  void Serve(int fd);
  void ServeLogin(int fd, const std::string& target, const std::string& body);
  bool ServeIn(int fd, const std::string& target);
  void ServeOut(int fd, const std::string& target, uint64_t length);
  void ParseOut(std::string& pending);
  bool CheckU(const std::string& target);

  std::optional<std::string> FNextPingBody;  // step 1 body
  std::optional<uint32_t> FNextUID;          // step 2 UID
  std::optional<int> FNextInStatus;          // status of the next IN stream request
  std::string FPrimaryKey;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FAccept;
  mutable std::mutex FLock;
  std::vector<TConn> FConns;
  std::mutex FInLock;  // the IN socket and its cipher
  int FInFd = -1, FOutFd = -1;
  TRtcCrypt FCryOut, FCryIn;
  std::string FKey;
  std::string FSessionNonce;  // the client's login nonce and ours
  std::atomic<uint32_t> FUID{0};
  std::atomic<uint32_t> FNextFree{1};
  std::atomic<int> FLogins{0}, FPingRequests{0}, FInStreams{0}, FOutStreams{0}, FKeepAlive{0};
  std::vector<TReceivedFrame> FFrames;
  std::vector<uint32_t> FInResets;
  std::string FLastLogin;
};

}  // namespace vqtest
