// The two-step login: the address the gateway sees (step 1), then the enciphered connection
// description answered by the connection record with our UID (step 2).
#include <thread>

#include "app/vqUtils.h"
#include "gateway/vqGateCli.h"
#include "platform/TextBytes.h"

namespace {

// Bytes taken as one character each.
std::string BytesAsText(const RtcByteArray& bytes) {
  // Each byte becomes the character with that code: bytes below 0x80 pass through, and higher
  // bytes become their two-byte UTF-8 form. For example, 0xE9 gives 0xC3 0xA9 (0xC0|3, then
  // 0x80|0x29). An empty array gives an empty string.
  std::string text;
  for (uint8_t b : bytes) {
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

// The data is taken by value, so the copy is enciphered with a cipher keyed by keyBytes and
// returned, and the caller's string is left untouched.
std::string CryptWithKey(std::string data, std::string_view keyBytes) {
  TRtcCrypt crypt;
  crypt.SetKey(keyBytes);
  crypt.Crypt(data);
  return data;
}

// A proxy wins over the alternative system transport, which wins over the blocking/async choice.
// With proxy and winHttp both set, the result is SystemProxy.
vq::HttpTransport TransportOf(bool blocking, bool proxy, bool winHttp) {
  if (proxy) return vq::HttpTransport::SystemProxy;
  if (winHttp) return vq::HttpTransport::SystemProxyAlt;
  return blocking ? vq::HttpTransport::Blocking : vq::HttpTransport::Async;
}

}  // namespace

// Writes value in base 64, most significant digit first, using the digits in kDigits. For example,
// 100 = 1*64+36 gives "1A", and 4096 gives "100". Zero gives an empty string, since the loop never
// runs.
std::string TvqHttpGateClient::Base64Number(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@$";
  std::string text;
  for (; value; value /= 64) text.insert(text.begin(), kDigits[value % 64]);
  return text;
}

// The UID is capped at GateCheckedIntMax, turned into bytes, enciphered with a key made from our
// gateway-seen address, read back as an integer and written with Base64Number. OutBegin and
// InBegin send the result as the "u" query value.
std::string TvqHttpGateClient::UIDCode(uint32_t uid, const std::string& myIP) {
  RtcByteArray b = crcInt2Bytes(std::min<uint32_t>(uid, GateCheckedIntMax));
  TRtcCrypt crypt;
  crypt.SetKeyText(myIP);
  crypt.Crypt(b);
  return Base64Number(Bytes2Int(b, 0));
}

// Each of the three named requests has its own generation counter, and any other request maps to
// FGenOUT.
std::atomic<uint64_t>& TvqHttpGateClient::GenOf(const vq::HttpDataRequest& rq) {
  if (&rq == DataLogin1.get()) return FGenLogin1;
  if (&rq == DataLogin2.get()) return FGenLogin2;
  if (&rq == DataIN.get()) return FGenIN;
  return FGenOUT;
}

// The request is stamped with the current stream generation before posting. StopConnections raises
// FStreamGen, so a request posted before a stop keeps an older stamp than one posted after it.
void TvqHttpGateClient::PostRequest(vq::HttpDataRequest& rq, const char* method, const std::string& target) {
  rq.Method = method;
  rq.FileName = target;
  GenOf(rq) = FStreamGen.load();
  rq.Post();
}

// The request's generation is set to 0 before every request on its connection is cancelled.
void TvqHttpGateClient::SkipRequest(vq::HttpDataRequest& rq) {
  GenOf(rq) = 0;
  rq.Connection().CancelRequests();
}

// Timeouts are set on every call, converted from seconds to milliseconds (2.5 s becomes 2500).
// With keepWhenEqual, an unchanged address, port and transport keeps the current provider. Any
// change releases the provider before the new settings are applied.
void TvqHttpGateClient::ConfigureConnection(TGateConnection& conn, bool keepWhenEqual) {
  TGateTimeouts t;
  ApplyGateTimeouts(t);
  vq::HttpTimeouts timeouts;
  timeouts.ResolveMs = static_cast<int>(t.ResolveTimeout * 1000);
  timeouts.ConnectMs = static_cast<int>(t.ConnectTimeout * 1000);
  timeouts.SendMs = static_cast<int>(t.SendTimeout * 1000);
  timeouts.ReceiveMs = static_cast<int>(t.ReceiveTimeout * 1000);
  timeouts.ResponseMs = static_cast<int>(t.ResponseTimeout * 1000);
  conn.SetTimeouts(timeouts);
  const std::string addr = GateAddr();
  const std::string port = std::to_string(GatePort());
  const vq::HttpTransport transport = TransportOf(UseBlocking, UseProxy, UseWinHTTP);
  if (keepWhenEqual && conn.ServerAddr() == addr && conn.ServerPort() == port && conn.Transport() == transport) return;
  conn.ReleaseProvider();
  conn.SetServerAddr(addr);
  conn.SetServerPort(port);
  conn.SetTransport(transport);
}

// The generation is raised first, so requests still in flight carry an older stamp than anything
// posted afterwards. Both streams are then cancelled and disconnected.
void TvqHttpGateClient::StopConnections() {
  ++FStreamGen;
  for (auto* conn : {ClientIN.get(), ClientOUT.get()}) {
    conn->CancelRequests();
    conn->Disconnect();
  }
}

void TvqHttpGateClient::BeginLogin(TGateConnection* sender) {
  TEventScope scope(this);
  // Returns at once while destroying or when already logged in. Otherwise all session state is
  // cleared under CS, so no UID, key, address or buffered data from the last session survives into
  // the new login.
  if (FDestroying) return;
  {
    std::lock_guard guard(CS);
    if (FState.F.LoggedIn) return;
    FAutoRetry = -1;
    FInputWasLost = FOutputWasLost = false;
    FInputReset = FOutputReset = 0;
    FMyIP.clear();
    FMyKey.clear();
    FMyUID = 0;
    FData->FMyUID = FState.F.MyUID = 0;
    FState.F.OutputState = outs_Connecting;
    FState.F.InputState = ins_Connecting;
    FState.F.PingInCnt = FState.F.PingOutCnt = 0;
    const int64_t now = GateTime();
    FState.F.LastInput = FState.F.LastContact = FState.F.LastOutput = FState.F.LastPing = now;
    FState.F.TotalSent = FState.F.TotalReceived = 0;
    FState.F.OutputReady = FState.F.InputReady = false;
    ResetInputStream();
    ResetOutputStream();
    SetLoginStatus(gls_Relogin);
  }
  // With the status at gls_Relogin, the streams are stopped and the application callbacks run
  // outside CS.
  StopConnections();
  SetEV();
  CopyGateToState();
  DoBeforeLogIn(SenderOrDummy(sender));
  ConfigureConnection(*ClientIN, true);
  ConfigureConnection(*ClientOUT, true);
  // Blocking mode applies to proxy, SSL or WinHTTP transports unless the crypt plugin is used. In
  // blocking mode, OutSent waits for the event in a loop instead of checking it once.
  FBlocking = !UseCryptPlugin && (UseProxy || UseSSL || UseWinHTTP);
  {
    std::lock_guard guard(CS);
    // DoBeforeLogIn and the other unlocked steps may have changed the status or started
    // destruction. The login goes on only if the status is still gls_Relogin.
    if (FDestroying || FLoginStatus.load() != gls_Relogin) return;
    SetLoginStatus(gls_Login);
  }
  ClientIN->SkipRequests();
  ClientOUT->SkipRequests();
  // The event is set and then reset after 1 ms, so waiters in OutSent wake and see the status
  // change before the first login request goes out.
  SetEV();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ResetEV();
  // Step 1 is a GET of the ping URI. Login1Received reads the address the gateway sees from its
  // answer.
  if (FLoginStatus.load() == gls_Login) PostRequest(*DataLogin1, "GET", FGATEURI_PING);
}

void TvqHttpGateClient::Login1Begin(vq::HttpDataRequest& rq) {
  std::lock_guard guard(CS);
  FInStatusText.clear();
  // A login abandoned before this request began cancels the request.
  if (FLoginStatus.load() != gls_Login) SkipRequest(rq);
}

void TvqHttpGateClient::Login1Received(vq::HttpDataRequest& rq) {
  TGateConnection* conn = &rq.Connection();
  if (FLoginStatus.load() != gls_Login) {
    SkipRequest(rq);
    return;
  }
  {
    std::lock_guard guard(CS);
    FInStatusText = rq.StatusText();
  }
  // A 200 answer of at most 1024 bytes carries the address, and it is only read once complete.
  if (rq.StatusCode() == 200 && rq.ReceivedSoFar() <= 1024) {
    if (!rq.Done()) return;
    // ReadLimit 0 before Read takes the whole body. Over 256 bytes ends the session, 3 to 256
    // bytes are kept as FMyIP before step 2 is posted, and fewer than 3 counts as a lost stream,
    // which retries.
    rq.ReadLimit = 0;
    const RtcByteArray body = rq.Read();
    if (body.size() > 256) {
      {
        std::lock_guard guard(CS);
        FInStatusText = "Bad Response from Gateway";
      }
      CloseConnection(conn);
    } else if (body.size() >= 3) {
      bool go;
      {
        std::lock_guard guard(CS);
        FMyIP = BytesAsText(body);
        // The status is checked again under CS, because it may have changed while the body was
        // read.
        go = FLoginStatus.load() == gls_Login;
      }
      if (go) PostRequest(*DataLogin2, "POST", FGATEURI_LOGIN);
    } else {
      StreamLost(conn);
    }
    return;
  }
  // Any other answer is awaited until complete, unless more than 1024 bytes already came. A 409 or
  // 412 body becomes the status text, a too-long 200 gets a bad-response text, and the connection
  // is closed.
  if (!rq.Done() && rq.ReceivedSoFar() <= 1024) return;
  {
    std::lock_guard guard(CS);
    if (rq.StatusCode() == 409 || rq.StatusCode() == 412) {
      rq.ReadLimit = 0;
      const RtcByteArray body = rq.Read();
      if (!body.empty()) FInStatusText = BytesAsText(body);
    } else if (rq.StatusCode() == 200) {
      FInStatusText = "Bad Response from Gateway";
    }
  }
  CloseConnection(conn);
}

void TvqHttpGateClient::Login2Begin(vq::HttpDataRequest& rq) {
  std::string k1, myIP, bodyKey;
  {
    std::lock_guard guard(CS);
    FOutStatusText.clear();
    if (FLoginStatus.load() != gls_Login) {
      SkipRequest(rq);
      return;
    }
    myIP = FMyIP;
    // K1 is the primary key enciphered under our address. FMyKey is K1, further enciphered under
    // the secondary key when one is set. The login body uses K1, while the answer and both streams
    // use FMyKey.
    k1 = CryptWithKey(vq::LowBytes(FGATE_PRIMARY_KEY), vq::LowBytes(myIP));
    FMyKey = k1;
    if (!FGATE_SECONDARY_KEY.empty()) FMyKey = CryptWithKey(FMyKey, vq::LowBytes(FGATE_SECONDARY_KEY));
    // A fresh nonce per attempt: K1 depends only on the seed and the address, so every login
    // body would otherwise be enciphered with the same key stream.
    FLoginNonce = vq::GateRandomNonce();
    bodyKey = vq::GateUseKey(k1, vq::TGateKeyUse::LoginBody, FLoginNonce);
    // The nonce travels as the "n" query value.
    rq.Query = {{"n", vq::GateNonceText(FLoginNonce)}};
  }
  // When the server changed or no session UID is known, the cached connection UID is cleared and
  // the handler may load one. Its exceptions are swallowed, so a throwing handler does not stop
  // the login.
  if (LastServerCode != FInfo->RealServerCode() || FInfo->SessionUID() == 0) {
    LastServerCode = FInfo->RealServerCode();
    LastConnectionUID = 0;
    FInfo->SetSessionUID(0);
    if (OnLoadConnectionUID) {
      bool handled = false;
      try {
        OnLoadConnectionUID(this, handled);
      } catch (...) {
      }
    }
  }
  // A module manager that refuses the login cancels the request before anything is written.
  if (auto* m = FModuleManager.load(); m && !m->LoginCheck()) {
    SkipRequest(rq);
    return;
  }
  FInfo->SetAppVersion(GetFileVersionFull(vq::ProgramFileName()));
  FInfo->Refresh();
  FInfo->SetDeviceIsLocalNetwork(FGateways.IsLocalAddr(GateAddr()));
  // The body is the login record followed by its length in crcInt2Bytes form (lengths above
  // 0xFFFFFFFF are clamped). It is all enciphered with the nonce-derived body key, and
  // ContentLength is set before the single write.
  const RtcByteArray login = FInfo->toLoginDataEx();
  std::string body(login.begin(), login.end());
  RtcByteArray size = crcInt2Bytes(static_cast<uint32_t>(std::min<size_t>(login.size(), 0xFFFFFFFFu)));
  body.append(size.begin(), size.end());
  body = CryptWithKey(std::move(body), bodyKey);
  rq.ContentLength = static_cast<int64_t>(body.size());
  rq.Write(body);
}

void TvqHttpGateClient::Login2Received(vq::HttpDataRequest& rq) {
  TGateConnection* conn = &rq.Connection();
  if (FLoginStatus.load() != gls_Login) {
    SkipRequest(rq);
    return;
  }
  // Only a complete answer is handled. A non-200 answer closes the session, with a 409 or 412 body
  // as the status text.
  if (!rq.Done()) return;
  rq.ReadLimit = 0;
  RtcByteArray body = rq.Read();
  {
    std::lock_guard guard(CS);
    FOutStatusText = rq.StatusText();
  }
  if (rq.StatusCode() != 200) {
    {
      std::lock_guard guard(CS);
      if ((rq.StatusCode() == 409 || rq.StatusCode() == 412) && !body.empty()) FOutStatusText = BytesAsText(body);
    }
    CloseConnection(conn);
    return;
  }
  // The gateway's nonce in front of the enciphered record.
  if (body.size() < vq::GateNonceSize + 4) {
    // A body too short for the gateway nonce plus four bytes counts as a lost stream.
    StreamLost(conn);
    return;
  }
  bool accepted = false;
  const bool isLocal = FGateways.IsLocalAddr(GateAddr());
  {
    std::lock_guard guard(CS);
    // The session nonce is our login nonce followed by the gateway's. Together with FMyKey it keys
    // this answer and, with a reset counter, each stream. Both counters restart at 0, so the first
    // reset of each stream uses 1.
    FSessionNonce = FLoginNonce + std::string(body.begin(), body.begin() + vq::GateNonceSize);
    body.erase(body.begin(), body.begin() + vq::GateNonceSize);
    FInResetNo = FOutResetNo = 0;
    TRtcCrypt crypt;
    crypt.SetKey(vq::GateUseKey(FMyKey, vq::TGateKeyUse::LoginAnswer, FSessionNonce));
    crypt.DeCrypt(body);
    uint32_t uid = 0;
    try {
      FInfo->Refresh();
      FInfo->SetDeviceIsLocalNetwork(isLocal);
      FInfo->SetAsCode(std::string(body.begin(), body.end()));
      uid = FInfo->UID();
    } catch (...) {
      uid = 0;  // an unreadable record counts as a refusal
    }
    // Only a UID from 1 to kMaxUID is kept. The session moves to gls_Connect only if the status is
    // still gls_Login; otherwise the UID is stored but nothing is posted.
    if (uid >= 1 && uid <= kMaxUID) {
      FMyUID = uid;
      if (FLoginStatus.load() == gls_Login) {
        SetLoginStatus(gls_Connect);
        FData->FMyUID = FState.F.MyUID = uid;
        accepted = true;
      }
    } else {
      FMyUID = 0;
    }
  }
  // A refused login goes through StreamLost rather than straight to CloseConnection.
  if (FMyUID.load() == 0) {
    StreamLost(conn);
    return;
  }
  if (!accepted) return;
  // Both streams open with their reset URIs, so OutBegin and InBegin key their ciphers with a
  // fresh counter.
  PostRequest(*DataIN, "POST", FGATEURI_OUTPUTRESET);
  PostRequest(*DataOUT, "POST", FGATEURI_INPUTRESET);
}
