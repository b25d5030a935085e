#pragma once
// One logged-in client on the gateway: its UID, address and session key, the ciphers and state
// of its two streams and its output queue. The HTTP connections that carry the streams come and
// go (a client reopens them after a loss); the session outlives them until it is silent for the
// expiry time or logs in anew. All members are guarded by the session's own lock; callbacks
// handed in (abort, wake) are always called after the lock is released.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RtcCrypt.h"
#include "server/GateFrames.h"
#include "server/GateModuleService.h"

namespace vq {

class TGateSession {
 public:
  // Result of opening one direction's stream.
  enum class TOpen {
    Ok,
    Conflict,  // a continuation that cannot continue the key stream (answered with 409)
    Closed,    // the session is gone (answered with 412)
  };
  enum class TTake { Data, Wait, Gone };

  // sessionNonce: the client's and the gateway's login nonces; with the session key and a
  // stream's reset counter it gives that stream its key.
  TGateSession(TGateSessionInfo info, std::string sessionKey, std::string sessionNonce, int64_t now,
               size_t outputLimit);
  TGateSession(const TGateSession&) = delete;
  TGateSession& operator=(const TGateSession&) = delete;

  uint32_t UID() const { return FInfo.UID; }
  const std::string& Address() const { return FInfo.Address; }
  const TGateSessionInfo& Info() const { return FInfo; }

  // The client was heard from (a request or input bytes).
  void Touch(int64_t now) { FLastActivity.store(now, std::memory_order_relaxed); }
  int64_t LastActivity() const { return FLastActivity.load(std::memory_order_relaxed); }

  // --- the gateway's output (the client's IN stream) ---
  // reset: the "or" target, which keys the output cipher anew for its counter and drops the rest
  // of a frame (and of a split package) that the lost stream had begun. A reset whose counter
  // does not exceed every earlier one of this direction would repeat a key stream: Conflict.
  // `abort` closes the carrying connection.
  TOpen BeginOutput(bool reset, uint32_t counter, std::function<void()> abort, uint64_t& generation);
  // Up to maxBytes of enciphered output for the stream `generation`. Wait: nothing queued, and
  // `wake` is called once when something is. Gone: the stream was replaced or the session closed.
  TTake TakeOutput(uint64_t generation, size_t maxBytes, std::function<void()> wake, RtcByteArray& chunk);
  // complete: the response carried its whole block, so a continuation may follow.
  void EndOutput(uint64_t generation, bool complete);
  // Queues the frames of one package together (parts of a split package never interleave with
  // other frames). False when the session is closed or the queue would pass its limit.
  bool Enqueue(std::vector<TGateOutFrame>&& frames);
  size_t QueuedBytes() const;

  // --- the gateway's input (the client's OUT stream) ---
  TOpen BeginInput(bool reset, uint32_t counter, std::function<void()> abort, uint64_t& generation);
  // Deciphers the bytes in place and returns the frames completed by them. False when the stream
  // is stale or its bytes cannot be framed; the caller then drops the connection.
  bool ReceiveInput(uint64_t generation, uint8_t* data, size_t length, std::vector<TGateInFrame>& frames);
  void EndInput(uint64_t generation, bool complete);

  // Cuts the connections of both streams; the session stays and the client reopens them.
  void DropStreams();
  // Closes both streams; every later call sees a closed session. Returns false when it already was.
  bool Close();
  bool Closed() const;

 private:
  enum class TStream { None, Active, Idle, Broken };
  struct TDirection {
    TStream State = TStream::None;
    uint64_t Generation = 0;
    uint32_t LastReset = 0;  // highest reset counter accepted
    std::function<void()> Abort;
  };
  TOpen Begin(TDirection& dir, bool reset, uint32_t counter, std::function<void()> abort, uint64_t& generation,
              std::function<void()>& oldAbort);
  void DropBrokenOutput();

  const TGateSessionInfo FInfo;
  const std::string FKey;
  const std::string FNonce;
  std::atomic<int64_t> FLastActivity;
  const size_t FOutputLimit;

  mutable std::mutex FLock;
  bool FClosed = false;
  TDirection FOut;
  TDirection FIn;
  TRtcCrypt FCryOut;
  TRtcCrypt FCryIn;
  std::deque<TGateOutFrame> FQueue;
  size_t FFrontSent = 0;  // bytes of the front frame already sent
  size_t FQueued = 0;     // bytes queued, not yet sent
  std::function<void()> FWake;
  TGateFrameReader FReader;
};

}  // namespace vq
