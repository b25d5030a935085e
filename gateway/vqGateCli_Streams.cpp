// The OUT and IN streams, sending of queued output, and the two ways a session breaks: a lost
// stream (retry under the same UID) and a closed connection (offline, or a new login).
#include <algorithm>

#include "gateway/vqGateCli.h"

namespace {
// This is the time since last contact, in GateTime units, after which a lost stream ends the
// session instead of retrying.
constexpr int64_t kContactLost = 180000;
std::string BodyText(vq::HttpDataRequest& rq) {
  // ReadLimit 0 before Read takes the whole body, as in the login steps.
  rq.ReadLimit = 0;
  const RtcByteArray body = rq.Read();
  return std::string(body.begin(), body.end());
}
}  // namespace

void TvqHttpGateClient::Touch(bool input) {
  // Marks activity on one stream. The contact time is updated either way.
  std::lock_guard guard(CS);
  const int64_t now = GateTime();
  (input ? FState.F.LastInput : FState.F.LastOutput) = now;
  FState.F.LastContact = now;
}

// ---- OUT ------------------------------------------------------------------------------------------

void TvqHttpGateClient::OutBegin(vq::HttpDataRequest& rq) {
  {
    std::lock_guard guard(CS);
    const TvqGateLoginStatus status = FLoginStatus.load();
    // OUT requests only run while connecting or active, and anything else cancels the request.
    if (status != gls_Connect && status != gls_Active) {
      SkipRequest(rq);
      return;
    }
    FOutStatusText.clear();
    FOutReqBytes = 0;
    rq.Query = {{"u", UIDCode(FMyUID.load(), FMyIP)}};
    // The declared length is this request's send budget. It is a default block when
    // StreamBlockSizeOut is 0, and otherwise everything queued plus one block plus 6. With 1000
    // bytes queued and a block of 4096 that is 5102, and SendOutput never writes more than
    // FReqToSend.
    const int64_t length = StreamBlockSizeOut == 0
                               ? kDefaultBlockSize
                               : int64_t{FState.F.LeftToSend} + int64_t{StreamBlockSizeOut} + 6;
    rq.ContentLength = length;
    FReqToSend = length;
    FSpaceToSend = length > 0;
    // Only the reset URI restarts and rekeys the stream, with the next counter sent as "n". Plain
    // FGATEURI_INPUT requests continue the current key stream.
    if (rq.FileName == FGATEURI_INPUTRESET) {
      ResetOutputStream();
      // Each reset gets a new counter, and with it a key stream of its own.
      FCryOut.SetKey(vq::GateUseKey(FMyKey, vq::TGateKeyUse::ClientToGate, FSessionNonce, ++FOutResetNo));
      rq.Query.emplace_back("n", std::to_string(FOutResetNo));
    }
    FState.F.OutputState = outs_Prepare;
    FNowSending = true;
  }
  // If writing the header fails, OutSent does not run.
  if (!rq.WriteHeader()) return;
  // The header alone counts as sent: that is what opens the stream.
  OutSent(rq);
}

void TvqHttpGateClient::OutSent(vq::HttpDataRequest& rq) {
  TGateConnection* conn = &rq.Connection();
  bool activated = false, first = false, complete = false;
  {
    std::lock_guard guard(CS);
    const TvqGateLoginStatus status = FLoginStatus.load();
    if (status != gls_Connect && status != gls_Active) return;
    // In gls_Connect, or when logged in, a sent OUT header marks output ready, and with input
    // ready too the session becomes gls_Active. first is true only while LoggedIn was false, so a
    // retry after StreamLost, which keeps LoggedIn, does not repeat DoAfterLoggedIn.
    if (FState.F.LoggedIn || status == gls_Connect) {
      FState.F.LastOutput = FState.F.LastContact = GateTime();
      FState.F.OutputReady = true;
      FOutputWasLost = false;
      FOutputReset = 0;
      FNowSending = false;
      if (FState.F.InputReady && status == gls_Connect) {
        FNeedOutput = true;
        first = !FState.F.LoggedIn;
        FState.F.LoggedIn = true;
        SetLoginStatus(gls_Active);
        activated = true;
      }
    }
    // Once ContentLength bytes have been written the request is finished, and OutReceived posts
    // the next one.
    complete = FOutReqBytes >= rq.ContentLength;
    if (complete) {
      FState.F.OutputReady = false;
      FState.F.OutputState = outs_Done;
    }
  }
  // AfterActivation runs outside CS, since it calls application callbacks.
  if (activated) AfterActivation(conn, first);
  if (complete || FDestroying || FLoginStatus.load() <= gls_Login) return;
  {
    std::lock_guard guard(CS);
    FState.F.OutputState = FOutReqBytes > 0 ? outs_Start : outs_Idle;
  }
  // If nothing could be sent, the event is awaited. Blocking mode waits in WaitEV(100) steps until
  // the event fires, destruction starts or the status falls to gls_Login; otherwise it checks
  // once.
  if (SendOutput()) return;
  bool ev;
  if (FBlocking) {
    while (!(ev = WaitEV(100)) && !FDestroying && FLoginStatus.load() > gls_Login) {
    }
  } else {
    ev = WaitEV(0);
  }
  if (ev) SendOutput();
}

void TvqHttpGateClient::OutReceived(vq::HttpDataRequest& rq) {
  TGateConnection* conn = &rq.Connection();
  const int code = rq.StatusCode();
  {
    std::lock_guard guard(CS);
    FOutStatusText = rq.StatusText();
  }
  // A finished OUT request is answered with an empty 200. Any body up to 1024 bytes is a bad
  // response and closes the session.
  if (code == 200 && rq.ReceivedSoFar() <= 1024) {
    if (rq.ReceivedSoFar() > 0) {
      {
        std::lock_guard guard(CS);
        FOutStatusText = "Bad Response";
      }
      CloseConnection(conn);
    } else if (rq.Done()) {
      {
        std::lock_guard guard(CS);
        FState.F.OutputState = outs_Done;
      }
      // The next OUT request uses FGATEURI_INPUT, keeping the current key stream.
      if (!FDestroying && FLoginStatus.load() > gls_Login) PostRequest(*DataOUT, "POST", FGATEURI_INPUT);
    }
    return;
  }
  {
    std::lock_guard guard(CS);
    // For other answers, a 409 or 412 body becomes the status text. A too-long 200 or a 409
    // retries through StreamLost, while any other code, 412 included, closes the session.
    if (rq.Done() && (code == 409 || code == 412)) {
      const std::string body = BodyText(rq);
      if (!body.empty()) FOutStatusText = body;
    } else if (code == 200) {
      FOutStatusText = "Bad Response";
    }
  }
  if (code == 200 || code == 409)
    StreamLost(conn);
  else
    CloseConnection(conn);
}

bool TvqHttpGateClient::SendOutput() {
  if (FDestroying) return false;
  // Sending needs an active logged-in session, a ready OUT stream, budget left and no write in
  // progress. It is checked twice, because DoReadyToSend runs unlocked between the checks.
  auto canSend = [this] {
    return FState.F.LoggedIn && FLoginStatus.load() == gls_Active && FState.F.OutputReady && FSpaceToSend &&
           !FNowSending;
  };
  bool empty;
  {
    std::lock_guard guard(CS);
    if (!canSend()) return false;
    empty = FState.F.LeftToSend == 0;
  }
  // With an empty queue, the application gets a chance to queue data before the second check.
  if (empty) DoReadyToSend(ClientOUT.get());
  RtcByteArray chunk;
  {
    std::lock_guard guard(CS);
    if (!canSend() || FState.F.LeftToSend == 0) return false;
    // A chunk is the smallest of the queued bytes, the remaining budget and kMaxWrite. With 3000
    // queued and a budget of 5102, all 3000 go (kMaxWrite permitting), and the budget drops to
    // 2102 with space still left.
    const int64_t n = std::min<int64_t>({int64_t{FState.F.LeftToSend}, FReqToSend, int64_t{kMaxWrite}});
    chunk = FBuffOut.TakeStart(static_cast<size_t>(n));
    // Enciphering under CS, in queue order, keeps the key stream in step with the bytes the
    // gateway receives.
    FCryOut.Crypt(chunk);
    const auto len = static_cast<int64_t>(chunk.size());
    // FNowSending blocks further sends until OutSent clears it for this write.
    FNowSending = true;
    FSpaceToSend = len < FReqToSend;
    FReqToSend -= len;
    FState.F.TotalSent += len;
    FState.F.LeftToSend -= static_cast<uint32_t>(len);
    FDataWaiting = FState.F.LeftToSend > 0;
    FState.F.OutputState = outs_Send;
    FState.F.LastOutput = GateTime();
    FOutReqBytes += len;
    // An emptied queue resets the event, so waiters in OutSent block until new output is
    // signalled.
    if (FState.F.LeftToSend == 0) ResetEV();
  }
  if (chunk.empty()) return false;
  // The write itself happens outside CS, after throttling.
  DoWriteThrottle(static_cast<int64_t>(chunk.size()));
  DataOUT->Write(chunk.data(), chunk.size());
  return true;
}

void TvqHttpGateClient::PostSendOutput() {
  // SendOutput runs later, as an event posted to the OUT connection.
  ClientOUT->PostEvent([this] {
    TEventScope scope(this);
    SendOutput();
  });
}

void TvqHttpGateClient::AfterActivation(TGateConnection* sender, bool firstTime) {
  // Acts only on an active session, and calls DoAfterLoggedIn only on the first activation.
  if (FLoginStatus.load() != gls_Active) return;
  if (firstTime) DoAfterLoggedIn(sender);
  bool queued;
  {
    std::lock_guard guard(CS);
    queued = FState.F.LeftToSend > 0;
  }
  // With nothing queued, the application is asked for data. Queued data gets a posted send only in
  // non-blocking mode.
  if (!queued)
    DoReadyToSend(sender);
  else if (!FBlocking)
    PostSendOutput();
}

// ---- IN -------------------------------------------------------------------------------------------

void TvqHttpGateClient::InBegin(vq::HttpDataRequest& rq) {
  std::string body;
  {
    std::lock_guard guard(CS);
    const TvqGateLoginStatus status = FLoginStatus.load();
    if (status != gls_Connect && status != gls_Active) {
      SkipRequest(rq);
      return;
    }
    FInStatusText.clear();
    FInReqBytes = 0;
    rq.Query = {{"u", UIDCode(FMyUID.load(), FMyIP)}};
    // The body is the wanted block size written with Base64Number, so a block of 4096 is sent as
    // "100". With StreamBlockSizeIn 0, the default block size is asked for.
    body = Base64Number(StreamBlockSizeIn == 0 ? static_cast<uint32_t>(kDefaultBlockSize) : StreamBlockSizeIn);
    // As for OUT, only the reset URI restarts and rekeys the input stream with the next counter,
    // sent as "n".
    if (rq.FileName == FGATEURI_OUTPUTRESET) {
      ResetInputStream();
      FCryIn.SetKey(vq::GateUseKey(FMyKey, vq::TGateKeyUse::GateToClient, FSessionNonce, ++FInResetNo));
      rq.Query.emplace_back("n", std::to_string(FInResetNo));
    }
    FState.F.InputState = ins_Prepare;
  }
  // Buffered bytes may already hold frames, and the read limit is whatever ProcessInput says
  // completes the next one. A negative result means the stream was lost, and no body is written.
  const int64_t n = ProcessInput(&rq.Connection());
  if (n < 0) return;
  rq.ReadLimit = static_cast<size_t>(n);
  rq.ContentLength = static_cast<int64_t>(body.size());
  rq.Write(body);
}

void TvqHttpGateClient::InReceived(vq::HttpDataRequest& rq) {
  TGateConnection* conn = &rq.Connection();
  const TvqGateLoginStatus status0 = FLoginStatus.load();
  if (status0 != gls_Connect && status0 != gls_Active) {
    SkipRequest(rq);
    return;
  }
  const int code = rq.StatusCode();
  if (code != 200) {
    // Errors wait for the complete answer unless more than 1024 bytes came. A 409 retries through
    // StreamLost, and any other code closes the session.
    if (!rq.Done() && rq.ReceivedSoFar() <= 1024) return;
    {
      std::lock_guard guard(CS);
      FInStatusText = rq.StatusText();
      if (rq.Done() && (code == 409 || code == 412)) {
        const std::string body = BodyText(rq);
        if (!body.empty()) FInStatusText = body;
      }
    }
    code == 409 ? StreamLost(conn) : CloseConnection(conn);
    return;
  }
  for (;;) {
    RtcByteArray s = rq.Read();
    // taken is what has been consumed so far, and remaining is what is left of the declared
    // length, or a default block when none was given.
    const int64_t taken = static_cast<int64_t>(rq.ReceivedSoFar() - rq.Pending());
    const int64_t remaining =
        rq.HasContentLength() ? static_cast<int64_t>(rq.ResponseContentLength()) - taken : kDefaultBlockSize;
    if (!s.empty()) {
      bool activated = false, first = false;
      {
        std::lock_guard guard(CS);
        FInStatusText = rq.StatusText();
        const TvqGateLoginStatus status = FLoginStatus.load();
        // Data on the IN stream marks input ready, and with output ready too it activates the
        // session, mirroring OutSent.
        if (FState.F.LoggedIn || status == gls_Connect) {
          FState.F.InputState = ins_Start;
          FState.F.InputReady = true;
          if (FState.F.OutputReady && status == gls_Connect) {
            FNeedOutput = true;
            first = !FState.F.LoggedIn;
            FState.F.LoggedIn = true;
            SetLoginStatus(gls_Active);
            activated = true;
          }
        } else {
          FState.F.InputState = ins_Recv;
        }
        FState.F.LastInput = FState.F.LastContact = GateTime();
        FState.F.TotalReceived += static_cast<int64_t>(s.size());
        FInReqBytes += static_cast<int64_t>(s.size());
        // Bytes are deciphered under CS in arrival order. The key stream restarts only with a
        // reset request, so no chunk may be skipped or deciphered twice.
        FCryIn.DeCrypt(s);
        FBuffIn.Add(s);
        // FNeedInput counts down, never below 0, so ProcessInput parses again once the missing
        // bytes are in.
        FNeedInput = std::max<int64_t>(0, FNeedInput - static_cast<int64_t>(s.size()));
      }
      if (activated) AfterActivation(conn, first);
    }
    // The next read is capped at what is left of this response.
    const int64_t n = std::min(ProcessInput(conn), remaining);
    if (n < 0) return;
    rq.ReadLimit = static_cast<size_t>(n);
    // When the response is finished, a plain FGATEURI_OUTPUT request follows, keeping the current
    // key stream.
    if (remaining <= 0) {
      if (FDestroying || FLoginStatus.load() <= gls_Login) return;
      {
        std::lock_guard guard(CS);
        FState.F.InputReady = false;
        FState.F.InputState = ins_Done;
      }
      PostRequest(*DataIN, "POST", FGATEURI_OUTPUT);
      return;
    }
    // Bytes that arrived beyond the last read raise no further event: read them now.
    if (n == 0 || rq.Pending() < static_cast<size_t>(n)) return;
  }
}

void TvqHttpGateClient::InjectInput(const RtcByteArray& bytes) {
  std::lock_guard guard(CS);
  // The bytes go into FBuffIn as they are, without deciphering, and count toward FNeedInput the
  // same way received data does.
  FBuffIn.Add(bytes);
  FNeedInput = std::max<int64_t>(0, FNeedInput - static_cast<int64_t>(bytes.size()));
}

// ---- losses ---------------------------------------------------------------------------------------

void TvqHttpGateClient::RecordLoss(TGateConnection* sender) {
  // StreamLost and CloseConnection call this with CS held. Only the stream that broke records how
  // far its request got, and the other reset position stays 0. The times record how long each
  // stream had been silent.
  const int64_t now = GateTime();
  FState.F.InputResetAt = FState.F.OutputResetAt = 0;
  if (sender == ClientIN.get()) FState.F.InputResetAt = FInReqBytes;
  if (sender == ClientOUT.get()) FState.F.OutputResetAt = FOutReqBytes;
  if (FState.F.LastInput) FState.F.InputResetTime = now - FState.F.LastInput;
  if (FState.F.LastOutput) FState.F.OutputResetTime = now - FState.F.LastOutput;
  FState.F.InputReady = FState.F.OutputReady = false;
  if (sender == ClientIN.get() || sender == ClientOUT.get()) {
    const std::string& text = StatusTextOf(sender);
    // Only a status text that is neither empty nor "OK" becomes the last error, prefixed with the
    // stream name.
    if (!text.empty() && text != "OK") FState.FLastError = (sender == ClientIN.get() ? "#IN " : "#OUT ") + text;
  }
}

void TvqHttpGateClient::StreamLost(TGateConnection* sender) {
  if (FDestroying) return;
  int64_t lastContact;
  {
    std::lock_guard guard(CS);
    // An offline client has no stream to lose (late aborts of a closed session end here).
    if (FLoginStatus.load() == gls_Offline) return;
    lastContact = FState.F.LastContact;
  }
  // With no contact for kContactLost, a loss ends the session instead of retrying.
  if (GateTime() > lastContact + kContactLost) {
    CloseConnection(sender);
    return;
  }
  {
    std::lock_guard guard(CS);
    // Only the first loss moves the status to gls_Retry. Further losses while retrying or offline
    // are ignored.
    if (FLoginStatus.load() == gls_Retry || FLoginStatus.load() == gls_Offline) return;
    SetLoginStatus(gls_Retry);
    FAutoRetry = -1;
    FNeedLogin = !FState.F.LoggedIn;
    RecordLoss(sender);
    // A loss on IN counts for input, a loss on OUT for output, and one from any other sender for
    // both. A repeated loss raises that stream's reset count, and OutSent clears FOutputWasLost
    // once output works again.
    const bool in = sender == ClientIN.get(), out = sender == ClientOUT.get();
    if (in || !out) {
      if (FInputWasLost) ++FInputReset;
      FInputWasLost = true;
    }
    if (out || !in) {
      if (FOutputWasLost) ++FOutputReset;
      FOutputWasLost = true;
    }
  }
  StopConnections();
  SetEV();
  {
    std::lock_guard guard(CS);
    ResetInputStream();
    ResetOutputStream();
  }
  DoStreamReset(SenderOrDummy(sender));
  std::lock_guard guard(CS);
  // FAutoRetry stays -1 until the streams are reset and DoStreamReset has run. It then becomes 1
  // plus the resets, capped at 4, so one input reset gives 2.
  if (FLoginStatus.load() == gls_Retry) FAutoRetry = std::min(3, FInputReset + FOutputReset) + 1;
}

void TvqHttpGateClient::CloseConnection(TGateConnection* sender) {
  if (FDestroying) return;
  bool wasLoggedIn;
  int resets;
  {
    std::lock_guard guard(CS);
    // Only the first close acts. Once offline, further calls return at once.
    if (FLoginStatus.load() == gls_Offline) return;
    SetLoginStatus(gls_Offline);
    FAutoRetry = -1;
    wasLoggedIn = FState.F.LoggedIn;
    FState.F.LoggedIn = false;
    RecordLoss(sender);
    // The reset count is taken before the counters are cleared, and it sets FAutoRetry for an
    // automatic relogin below.
    resets = FInputReset + FOutputReset;
  }
  StopConnections();
  SetEV();
  {
    std::lock_guard guard(CS);
    FInputWasLost = FOutputWasLost = false;
    FInputReset = FOutputReset = 0;
    FState.F.InputState = ins_Closed;
    FState.F.OutputState = outs_Closed;
    FState.F.PingInCnt = FState.F.PingOutCnt = 0;
    ResetInputStream();
    ResetOutputStream();
  }
  ClearRequests();
  // DoAfterLogOut runs if the session had been logged in, and DoAfterLoginFail runs otherwise.
  wasLoggedIn ? DoAfterLogOut(SenderOrDummy(sender)) : DoAfterLoginFail(SenderOrDummy(sender));
  bool relogin = false;
  {
    std::lock_guard guard(CS);
    // The callbacks may have changed things, so a relogin happens only with auto relogin on, the
    // status still offline, both clients present and no destroy started. Otherwise the address,
    // key and UID are forgotten.
    if (FAutoRelogin && FLoginStatus.load() == gls_Offline && ClientIN && ClientOUT && !FDestroying) {
      FAutoRetry = std::min(3, resets) + 1;
      SetLoginStatus(gls_Relogin);
      relogin = true;
    } else {
      FMyIP.clear();
      FMyKey.clear();
      FMyUID = 0;
      FData->FMyUID = FState.F.MyUID = 0;
    }
  }
  if (relogin) StartPingTimer();
}

void TvqHttpGateClient::ResetInputStream() {
  // Callers such as OutBegin and StreamLost already hold CS here, so CS must allow the same thread
  // to lock it again.
  std::lock_guard guard(CS);
  FState.F.InputReady = false;
  // The package being parsed belongs to the IN thread; it starts clean at its next frame anyway.
  if (ClientIN && ClientIN->InsideThread()) FData->ClearData();
  // The input cipher is restarted, and all buffered bytes, partial packages and the pending need
  // are dropped.
  FCryIn.Restart();
  FBuffIn.Clear();
  FBuffRcv.clear();
  FNeedInput = 0;
  // While offline, the state set by the caller is kept, such as the ins_Closed set by
  // CloseConnection just before.
  if (FLoginStatus.load() != gls_Offline) FState.F.InputState = ins_Connecting;
  FState.F.PingInCnt = 0;
  FState.F.LastInput = GateTime();
}

void TvqHttpGateClient::ResetOutputStream() {
  std::lock_guard guard(CS);
  // Clears the output queue, its readiness flags and the output cipher. As with input, outs_Closed
  // is kept while offline or destroying.
  FDataWaiting = FNeedOutput = false;
  FState.F.OutputReady = FState.F.ReadyToSend = false;
  FState.F.LeftToSend = 0;
  if (FLoginStatus.load() != gls_Offline && !FDestroying) FState.F.OutputState = outs_Connecting;
  FState.F.PingOutCnt = 0;
  FState.F.LastOutput = FState.F.LastPing = GateTime();
  FCryOut.Restart();
  FBuffOut.Clear();
}
