// Gateway candidates, the 100 ms supervision tick and the reconnect after a lost stream.
#include <algorithm>
#include <strings.h>
#include <thread>

#include "gateway/vqGateCli.h"

namespace {
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Idle limits for CheckConnection, in GateTime units. kSwitchInterval is compared against Tick32
// values in Reconnect.
constexpr int64_t kBothIdle = 35000, kMaxIdle = 45000, kKeepAlive = 10000, kOpeningIdle = 60000,
                  kContactLost = 180000;
constexpr uint32_t kSwitchInterval = 10000;
}  // namespace

// ---- TvqGatewayList -----------------------------------------------------------------------------

int TvqGatewayList::IndexOfAddr(const std::string& addr) const {
  for (size_t i = 0; i < FIPList.size(); ++i)
    if (SameText(FIPList[i], addr)) return static_cast<int>(i);
  return -1;
}
int TvqGatewayList::IndexOfPort(uint16_t port) const {
  // Ports are stored as decimal text, so lookup compares the formatted number.
  const auto it = std::find(FPortList.begin(), FPortList.end(), std::to_string(port));
  return it == FPortList.end() ? -1 : static_cast<int>(it - FPortList.begin());
}

void TvqGatewayList::AddAddress(const std::string& addr) {
  const std::string a = Trim(addr);
  // Addresses are trimmed and deduplicated case-insensitively. The first one added becomes
  // current.
  if (a.empty() || IndexOfAddr(a) >= 0) return;
  FIPList.push_back(a);
  if (FCurrentAddr.empty()) FCurrentAddr = a;
}

void TvqGatewayList::AddPort(uint16_t port) {
  if (port == 0 || IndexOfPort(port) >= 0) return;
  FPortList.push_back(std::to_string(port));
  if (FCurrentPort == 0) FCurrentPort = port;
}

void TvqGatewayList::RemoveAddress(const std::string& addr) {
  const int i = IndexOfAddr(addr);
  if (i > 0) FIPList.erase(FIPList.begin() + i);
}
void TvqGatewayList::RemovePort(uint16_t port) {
  const int i = IndexOfPort(port);
  if (i > 0) FPortList.erase(FPortList.begin() + i);
}

bool TvqGatewayList::IsLocalAddr(const std::string& addr) const { return IndexOfAddr(addr) >= 0; }

bool TvqGatewayList::GetNext() {
  const int ports = static_cast<int>(FPortList.size());
  const int addrs = static_cast<int>(FIPList.size());
  // A current port missing from the list gives index -1, so the search restarts at the first port.
  int n = FCurrentPort != 0 ? IndexOfPort(FCurrentPort) + 1 : 0;
  // Once every port has been tried, the next local address is taken. After the last one comes
  // FRemoteAddr, and from the remote address the search wraps back to the first local address.
  if (n >= ports) {
    int a = 0;
    if (!FCurrentAddr.empty() && FCurrentIsLocal) a = IndexOfAddr(FCurrentAddr) + 1;
    FCurrentIsLocal = a < addrs;
    FCurrentAddr = a < addrs ? FIPList[a] : FRemoteAddr;
    n = 0;
  }
  // With ports {80,443} and local {A,B}, while A is marked local: A:443, then B:80, B:443, then
  // the remote address on 80 and 443, then back to A.
  if (n < ports) FCurrentPort = static_cast<uint16_t>(std::stoi(FPortList[n]));
  if (FCurrentAddr.empty()) {
    FCurrentIsLocal = addrs > 0;
    FCurrentAddr = addrs > 0 ? FIPList[0] : FRemoteAddr;
  }
  // False when no address or no port is known, which leaves the caller's address or port
  // unchanged.
  return !FCurrentAddr.empty() && FCurrentPort != 0;
}

// ---- client: address, timer, supervision ---------------------------------------------------------

std::string TvqHttpGateClient::GateAddr() {
  std::lock_guard guard(ECS);
  // Lazily picks the gateway list's current entry, and advances the list only if that entry is
  // incomplete.
  if (FGateAddr.empty()) {
    if (!FGateways.CurrentAddr().empty() && FGateways.CurrentPort() != 0)
      FGateAddr = FGateways.CurrentAddr();
    else if (FGateways.GetNext())
      FGateAddr = Trim(FGateways.CurrentAddr());
  }
  return FGateAddr;
}

void TvqHttpGateClient::SetGateAddr(const std::string& value) {
  std::lock_guard guard(ECS);
  FGateAddr = Trim(value);
}

uint16_t TvqHttpGateClient::GatePort() {
  std::lock_guard guard(ECS);
  if (FGatePort == 0) {
    if (!FGateways.CurrentAddr().empty() && FGateways.CurrentPort() != 0)
      FGatePort = FGateways.CurrentPort();
    else if (FGateways.GetNext())
      FGatePort = FGateways.CurrentPort();
  }
  return FGatePort;
}

void TvqHttpGateClient::SetGatePort(uint16_t value) {
  std::lock_guard guard(ECS);
  FGatePort = value;
}

// Disabling never waits for a tick in progress: a tick may be waiting for the UI thread, which
// may be the one disabling. A disabled timer keeps ticking idly until the client goes.
void TvqHttpGateClient::StartPingTimer() {
  // FTimerEnabled is set before the lock, so a timer already running resumes supervision without
  // being restarted.
  if (FDestroying) return;
  FTimerEnabled = true;
  std::lock_guard guard(FTimerLock);
  // The timer is created once and kept; later starts only flip the flag.
  if (!FPingTimer) FPingTimer = std::make_unique<vq::PeriodicTimer>();
  if (!FPingTimer->Running())
    FPingTimer->Start(std::chrono::milliseconds(100), [this] {
      if (FTimerEnabled) CheckConnection();
    });
}

void TvqHttpGateClient::StopPingTimer() { FTimerEnabled = false; }

void TvqHttpGateClient::CheckConnection() {
  TEventScope scope(this);
  if (FDestroying || FLoginStatus.load() == gls_Offline) return;
  const int64_t now = GateTime();
  const TvqGateLoginStatus status = FLoginStatus.load();
  // In Retry and Relogin, FAutoRetry counts ticks. A value of 30 fires once on the 30th tick,
  // about 3 s at 100 ms, then becomes -1 so it never fires again. The status is rechecked under CS
  // in case it changed.
  if (status == gls_Retry || status == gls_Relogin) {
    bool ended = false;
    {
      std::lock_guard guard(CS);
      if (FAutoRetry > 0 && FLoginStatus.load() == status) {
        if (FAutoRetry == 1) {
          FAutoRetry = -1;
          ended = true;
        } else {
          --FAutoRetry;
        }
      }
    }
    if (ended) status == gls_Retry ? Reconnect() : BeginLogin(nullptr);
    return;
  }
  RtcGateClientStateInfo st;
  bool busy;
  {
    std::lock_guard guard(CS);
    st = FState.F;
    busy = FNowSending || FDataWaiting || FOutputWasLost || FInputWasLost || FNeedOutput;
  }
  if (status == gls_Active) {
    // Resets when both directions have been idle past kBothIdle, or either one past kMaxIdle.
    if ((now > st.LastInput + kBothIdle && now > st.LastOutput + kBothIdle) || now > st.LastInput + kMaxIdle ||
        now > st.LastOutput + kMaxIdle) {
      ResetStreams(false);
      return;
    }
    // A keep-alive ping is queued only when nothing is in flight and neither output nor a ping
    // happened within kKeepAlive.
    if (busy || now <= st.LastOutput + kKeepAlive || now <= st.LastPing + kKeepAlive) return;
    bool queued = false;
    {
      std::lock_guard guard(CS);
      // Busy is rechecked under the lock, because output may have been queued since the snapshot
      // above.
      if (!(FNowSending || FDataWaiting || FOutputWasLost || FInputWasLost || FNeedOutput)) {
        FState.F.LastPing = now;
        // The ping targets the client's own UID and is counted as 7 bytes of pending output.
        // PingOutCnt cycles through 0 to 3.
        FState.F.PingOutCnt = (FState.F.PingOutCnt + 1) % 4;
        FBuffOut.Add(PackageHeader2Bytes(gatePackageServerCommand, 1, FMyUID.load()));
        FState.F.LeftToSend += 7;
        FNeedOutput = FDataWaiting = true;
        queued = true;
      }
    }
    if (queued) {
      SetEV();
      if (FLoginStatus.load() == gls_Active && !FBlocking) PostSendOutput();
    }
  } else if (status == gls_Login || status == gls_Connect) {
    // While opening, either direction may stay silent up to kOpeningIdle before a soft reset.
    if (now > st.LastInput + kOpeningIdle || now > st.LastOutput + kOpeningIdle) ResetStreams(false);
  }
}

bool TvqHttpGateClient::ReconnectConnection(TGateConnection& conn) {
  conn.Disconnect();
  conn.SkipRequests();
  return true;
}

void TvqHttpGateClient::Reconnect() {
  if (FDestroying) return;
  int64_t lastContact;
  {
    std::lock_guard guard(CS);
    lastContact = FState.F.LastContact;
  }
  // After kContactLost without contact, a hard reset replaces the reconnect.
  if (GateTime() > lastContact + kContactLost) {
    ResetStreams(true);
    return;
  }
  ReconnectConnection(*ClientIN);
  if (LastGatewayChange.load() == 0) LastGatewayChange = Tick32();
  {
    std::lock_guard guard(ECS);
    const uint32_t tick = Tick32();
    // Switches gateway on every fourth try (0, 4, 8…), once kSwitchInterval has passed since the
    // last switch, or when no address or port is set.
    if (FConnectionTry.load() % 4 == 0 || tick > LastGatewayChange.load() + kSwitchInterval || FGateAddr.empty() ||
        FGatePort == 0) {
      LastGatewayChange = tick;
      if (FGateways.GetNext()) {
        FGateAddr = Trim(FGateways.CurrentAddr());
        FGatePort = FGateways.CurrentPort();
      }
    }
  }
  // The same every-fourth-try rule has ConfigureConnection rebuild both connections instead of
  // reusing them.
  const bool rebuild = FConnectionTry.load() % 4 == 0;
  ConfigureConnection(*ClientIN, !rebuild);
  ReconnectConnection(*ClientOUT);
  ConfigureConnection(*ClientOUT, !rebuild);
  SetEV();
  if (FDestroying) return;
  CopyGateToState();
  // Proxy, SSL or WinHTTP transports without the crypt plugin are driven in blocking mode, which
  // Queue and CheckConnection respect.
  FBlocking = !UseCryptPlugin && (UseProxy || UseSSL || UseWinHTTP);
  TvqGateLoginStatus next;
  {
    std::lock_guard guard(CS);
    if (FDestroying) return;
    next = FNeedLogin ? gls_Login : gls_Connect;
    SetLoginStatus(next);
  }
  ClientIN->SkipRequests();
  ClientOUT->SkipRequests();
  SetEV();
  // Setting, pausing and resetting the event gives threads waiting in WaitEV a short wake-up
  // without leaving the flag set.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ResetEV();
  if (FDestroying) return;
  // A login starts with a GET of the ping URI on the first login request. Otherwise both streams
  // are reopened with POSTs to the reset URIs.
  if (next == gls_Login) {
    {
      std::lock_guard guard(CS);
      FState.F.InputState = ins_Connecting;
      FState.F.OutputState = outs_Connecting;
      FState.F.PingOutCnt = FState.F.PingInCnt = 0;
      FState.F.InputReady = FState.F.OutputReady = false;
    }
    DataLogin1->Method = "GET";
    DataLogin1->FileName = FGATEURI_PING;
    DataLogin1->Post();
  } else {
    DataIN->Method = "POST";
    DataIN->FileName = FGATEURI_OUTPUTRESET;
    DataOUT->Method = "POST";
    DataOUT->FileName = FGATEURI_INPUTRESET;
    DataIN->Post();
    DataOUT->Post();
  }
}

void TvqHttpGateClient::CopyGateToState() {
  // Address and port are read before CS is taken, since each takes ECS and may move through the
  // gateway list.
  const std::string addr = GateAddr();
  const uint16_t port = GatePort();
  std::lock_guard guard(CS);
  FData->FGateAddr = FState.FGateAddr = addr;
  FData->FGatePort = FState.FGatePort = port;
  FClientDummy->SetServerAddr(addr);
  FClientDummy->SetServerPort(std::to_string(port));
}
