/*
 * Keeps one client session's two stream directions and its output queue under FLock. Begin opens a
 * direction and bumps its generation; every later Take, Receive or End call passes that generation
 * and gets Gone, false or no effect once a newer stream or Close has replaced it. Enqueue fills
 * the output queue, and TakeOutput enciphers bytes as it hands them out; ReceiveInput deciphers
 * input bytes and cuts them into frames. Abort and wake callbacks are moved out under the lock and
 * called after it is released.
 */
#include "server/GateSession.h"

#include <algorithm>

#include "gateway/vqGateConst.h"

namespace vq {

TGateSession::TGateSession(TGateSessionInfo info, std::string sessionKey, std::string sessionNonce, int64_t now,
                           size_t outputLimit)
    : FInfo(std::move(info)),
      FKey(std::move(sessionKey)),
      FNonce(std::move(sessionNonce)),
      FLastActivity(now),
      FOutputLimit(outputLimit) {}

// A continuation (reset false) opens only when the direction is Idle, that is after a complete
// response; from None or Broken only a reset works. A reset needs a counter above LastReset: with
// LastReset 5, counter 5 gives Conflict and 6 is accepted.
TGateSession::TOpen TGateSession::Begin(TDirection& dir, bool reset, uint32_t counter, std::function<void()> abort,
                                        uint64_t& generation, std::function<void()>& oldAbort) {
  if (FClosed) return TOpen::Closed;
  if (!reset && dir.State != TStream::Idle) return TOpen::Conflict;
  if (reset) {
    if (counter <= dir.LastReset) return TOpen::Conflict;
    dir.LastReset = counter;
  }
  // A reset replaces a stream that may still look alive: its connection is probably dead.
  oldAbort = std::move(dir.Abort);
  dir.Abort = std::move(abort);
  dir.State = TStream::Active;
  // Callers still holding the previous generation now get Gone or false, or their call has no
  // effect.
  generation = ++dir.Generation;
  return TOpen::Ok;
}

TGateSession::TOpen TGateSession::BeginOutput(bool reset, uint32_t counter, std::function<void()> abort,
                                              uint64_t& generation) {
  std::function<void()> oldAbort;
  std::function<void()> oldWake;
  TOpen result;
  {
    std::lock_guard lock(FLock);
    result = Begin(FOut, reset, counter, std::move(abort), generation, oldAbort);
    if (result == TOpen::Ok) {
      // A connection waiting for output on the old stream is woken, so its next TakeOutput returns
      // Gone.
      oldWake = std::move(FWake);
      FWake = nullptr;
      if (reset) {
        // Each reset keys the cipher afresh for its counter; a continuation leaves the cipher
        // where the last response stopped.
        FCryOut.SetKey(GateUseKey(FKey, TGateKeyUse::GateToClient, FNonce, counter));
        DropBrokenOutput();
      }
    }
  }
  if (oldAbort) oldAbort();
  if (oldWake) oldWake();
  return result;
}

void TGateSession::DropBrokenOutput() {
  // The client threw away the piece of a frame it got; the rest of that frame, and the later
  // parts of a package whose first part is lost, would only confuse its parser.
  if (FFrontSent > 0 && !FQueue.empty()) {
    // Example: for a 100-byte front frame of which 40 bytes went out, FQueued drops by the unsent
    // 60, and any following Continuation frames are dropped whole.
    FQueued -= FQueue.front().Bytes.size() - FFrontSent;
    FQueue.pop_front();
    FFrontSent = 0;
    while (!FQueue.empty() && FQueue.front().Continuation) {
      FQueued -= FQueue.front().Bytes.size();
      FQueue.pop_front();
    }
  }
}

TGateSession::TTake TGateSession::TakeOutput(uint64_t generation, size_t maxBytes, std::function<void()> wake,
                                             RtcByteArray& chunk) {
  chunk.clear();
  std::lock_guard lock(FLock);
  if (FClosed || FOut.Generation != generation || FOut.State != TStream::Active) return TTake::Gone;
  if (FQueue.empty()) {
    FWake = std::move(wake);
    return TTake::Wait;
  }
  // Taking can span frames and stop mid-frame: with maxBytes 1000 and frames of 600 and 700, all
  // of the first and 400 of the second go out, leaving FFrontSent at 400.
  const size_t n = std::min(maxBytes, FQueued);
  chunk.reserve(n);
  while (chunk.size() < n) {
    const RtcByteArray& front = FQueue.front().Bytes;
    const size_t part = std::min(n - chunk.size(), front.size() - FFrontSent);
    chunk.insert(chunk.end(), front.begin() + static_cast<ptrdiff_t>(FFrontSent),
                 front.begin() + static_cast<ptrdiff_t>(FFrontSent + part));
    FFrontSent += part;
    if (FFrontSent == front.size()) {
      FQueue.pop_front();
      FFrontSent = 0;
    }
  }
  FQueued -= n;
  // Enciphering here, in the order bytes leave the queue, keeps the cipher's position in step with
  // what the client receives.
  FCryOut.Crypt(chunk);
  return TTake::Data;
}

void TGateSession::EndOutput(uint64_t generation, bool complete) {
  std::lock_guard lock(FLock);
  if (FOut.Generation != generation) return;
  // Only a complete response leaves the direction Idle for a plain continuation; otherwise the
  // client must reset.
  FOut.State = complete ? TStream::Idle : TStream::Broken;
  FOut.Abort = nullptr;
  FWake = nullptr;
}

bool TGateSession::Enqueue(std::vector<TGateOutFrame>&& frames) {
  std::function<void()> wake;
  {
    std::lock_guard lock(FLock);
    if (FClosed) return false;
    size_t bytes = 0;
    for (const TGateOutFrame& f : frames) bytes += f.Bytes.size();
    // All or nothing: a package that would pass the limit is refused whole, so no split package is
    // ever partly queued.
    if (FQueued + bytes > FOutputLimit) return false;
    for (TGateOutFrame& f : frames) FQueue.push_back(std::move(f));
    FQueued += bytes;
    wake = std::move(FWake);
    FWake = nullptr;
  }
  if (wake) wake();
  return true;
}

size_t TGateSession::QueuedBytes() const {
  std::lock_guard lock(FLock);
  return FQueued;
}

TGateSession::TOpen TGateSession::BeginInput(bool reset, uint32_t counter, std::function<void()> abort,
                                             uint64_t& generation) {
  std::function<void()> oldAbort;
  TOpen result;
  {
    std::lock_guard lock(FLock);
    result = Begin(FIn, reset, counter, std::move(abort), generation, oldAbort);
    if (result == TOpen::Ok && reset) {
      FCryIn.SetKey(GateUseKey(FKey, TGateKeyUse::ClientToGate, FNonce, counter));
      FReader.Reset();
    }
  }
  if (oldAbort) oldAbort();
  return result;
}

bool TGateSession::ReceiveInput(uint64_t generation, uint8_t* data, size_t length,
                                std::vector<TGateInFrame>& frames) {
  std::lock_guard lock(FLock);
  if (FClosed || FIn.Generation != generation || FIn.State != TStream::Active) return false;
  FCryIn.DeCrypt(data, length);
  // The reader keeps partial frames between calls; a reset in BeginInput clears it.
  FReader.Feed(data, length);
  for (;;) {
    TGateInFrame frame;
    switch (FReader.Next(frame)) {
      case TGateReadResult::Ok: frames.push_back(std::move(frame)); break;
      case TGateReadResult::NeedMore: return true;
      // Frames completed before the malformed one are already in `frames` when false is returned.
      case TGateReadResult::Malformed: return false;
    }
  }
}

void TGateSession::EndInput(uint64_t generation, bool complete) {
  std::lock_guard lock(FLock);
  if (FIn.Generation != generation) return;
  FIn.State = complete ? TStream::Idle : TStream::Broken;
  FIn.Abort = nullptr;
}

void TGateSession::DropStreams() {
  std::function<void()> abortIn, abortOut;
  {
    std::lock_guard lock(FLock);
    // Copied, not moved: the aborts stay set until the streams end, so a later DropStreams or
    // Close can still cut the same connections.
    abortIn = FIn.Abort;
    abortOut = FOut.Abort;
  }
  if (abortIn) abortIn();
  if (abortOut) abortOut();
}

bool TGateSession::Close() {
  std::function<void()> abortIn, abortOut, wake;
  {
    std::lock_guard lock(FLock);
    if (FClosed) return false;
    FClosed = true;
    abortIn = std::move(FIn.Abort);
    abortOut = std::move(FOut.Abort);
    wake = std::move(FWake);
    // The queue is emptied, so the woken connection's next TakeOutput returns Gone.
    FQueue.clear();
    FQueued = 0;
    FFrontSent = 0;
  }
  if (abortIn) abortIn();
  if (abortOut) abortOut();
  if (wake) wake();
  return true;
}

bool TGateSession::Closed() const {
  std::lock_guard lock(FLock);
  return FClosed;
}

}  // namespace vq
