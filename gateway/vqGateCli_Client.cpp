// The gateway client object: construction and teardown, properties, queueing of output, the
// notification slots and the status that the UI handlers keep.
#include <algorithm>
#include <cctype>
#include <thread>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "gateway/vqGateCli.h"
#include "platform/UiDispatcher.h"

// Each handler below is reached with the client pointer and a state or data object, so the lambdas
// capture nothing. Data goes to DispatchServerData, and each state event maps to one client
// status.
TvqHttpGateClient::TvqHttpGateClient(std::unique_ptr<vq::IGateClientInfo> info)
    : FInfo(std::move(info)), FData(std::make_unique<TGateClientDataPackage>()), FStatus(vq::gcs::Offline) {
  FGuiDataReceived = [](TvqHttpGateClient* c, TGateClientDataPackage* d) { c->DispatchServerData(c, d); };
  FGuiAfterLogOut = [](TvqHttpGateClient* c, TvqGateClientStateInfo*) { c->SetClientStatus(vq::gcs::Offline); };
  FGuiAfterLoginFail = [](TvqHttpGateClient* c, TvqGateClientStateInfo*) {
    c->SetClientStatus(vq::gcs::ConnectionError);
  };
  FGuiAfterLoggedIn = [](TvqHttpGateClient* c, TvqGateClientStateInfo*) { c->SetClientStatus(vq::gcs::Online); };
  FGuiBeforeLogIn = [](TvqHttpGateClient* c, TvqGateClientStateInfo*) { c->SetClientStatus(vq::gcs::Connecting); };
  FGuiStreamReset = [](TvqHttpGateClient* c, TvqGateClientStateInfo*) {
    c->SetClientStatus(vq::gcs::ConnectionError);
  };
  // Requests are bound to a connection by reference, so the connections are created first and
  // freed last in the destructor.
  FClientDummy = std::make_unique<TGateConnection>();
  ClientIN = std::make_unique<TGateConnection>();
  ClientOUT = std::make_unique<TGateConnection>();
  DataLogin1 = std::make_unique<vq::HttpDataRequest>(*ClientIN);
  DataLogin2 = std::make_unique<vq::HttpDataRequest>(*ClientOUT);
  DataIN = std::make_unique<vq::HttpDataRequest>(*ClientIN);
  DataOUT = std::make_unique<vq::HttpDataRequest>(*ClientOUT);
  // Wraps a member handler so it runs inside a TEventScope and is skipped once FDestroying is set;
  // the destructor waits on FInsideEvents before freeing anything.
  auto guarded = [this](void (TvqHttpGateClient::*fn)(vq::HttpDataRequest&)) {
    return [this, fn](vq::HttpDataRequest& rq) {
      TEventScope scope(this);
      if (!FDestroying) (this->*fn)(rq);
    };
  };
  DataLogin1->OnBeginRequest = guarded(&TvqHttpGateClient::Login1Begin);
  DataLogin1->OnDataReceived = guarded(&TvqHttpGateClient::Login1Received);
  DataLogin2->OnBeginRequest = guarded(&TvqHttpGateClient::Login2Begin);
  DataLogin2->OnDataReceived = guarded(&TvqHttpGateClient::Login2Received);
  DataOUT->OnBeginRequest = guarded(&TvqHttpGateClient::OutBegin);
  DataOUT->OnDataSent = guarded(&TvqHttpGateClient::OutSent);
  DataOUT->OnDataReceived = guarded(&TvqHttpGateClient::OutReceived);
  DataIN->OnBeginRequest = guarded(&TvqHttpGateClient::InBegin);
  DataIN->OnDataReceived = guarded(&TvqHttpGateClient::InReceived);
  // Every request gets the same abort handling. Its traffic callbacks call Touch with true for
  // requests on ClientIN (login 1 and input) and false for those on ClientOUT.
  for (auto* rq : {DataLogin1.get(), DataLogin2.get(), DataIN.get(), DataOUT.get()}) {
    const bool input = &rq->Connection() == ClientIN.get();
    rq->OnResponseAbort = [this](vq::HttpDataRequest& r) {
      TEventScope scope(this);
      if (!FDestroying) StreamLost(&r.Connection());
    };
    rq->OnDataIn = rq->OnDataOut = [this, input](vq::HttpDataRequest&, uint64_t) { Touch(input); };
  }
  // Seeds a value that differs from "vq", so the equality check in SetGateFileName does not skip
  // building the URIs.
  FGateFileName = "-";
  SetGateFileName("vq");
}

TvqHttpGateClient::~TvqHttpGateClient() {
  // FDestroying is set first so that handlers, the timer and Queue stop doing work before anything
  // is torn down.
  FDestroying = true;
  FAutoRelogin = false;
  StopPingTimer();
  FStatus = vq::gcs::Destroying;
  SetModuleManager(nullptr);
  // Skipping and then cancelling pending requests lets the waits below end, instead of running out
  // the full 30 seconds.
  for (auto* conn : {ClientIN.get(), ClientOUT.get()}) {
    conn->SkipRequests();
    conn->CancelRequests();
  }
  // Events already running finish first; on the UI thread they may be waiting for it.
  auto idle = [this] { return FInsideEvents.load() == 0; };
  auto ui = vq::CurrentUiDispatcher();
  if (ui && ui->IsMainThread()) {
    // On the UI thread the wait goes through the dispatcher, because running handlers may be
    // blocked in Invoke waiting for this thread. Elsewhere it polls every 10 ms, up to 3000 times,
    // which is also about 30 seconds.
    ui->WaitFor(idle, std::chrono::seconds(30));
  } else {
    for (int i = 0; i < 3000 && !idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The cancelled requests must have finished on their threads before they are freed.
  ClientIN->WaitForCompletion(std::chrono::seconds(30));
  ClientOUT->WaitForCompletion(std::chrono::seconds(30));
  {
    // The timer is freed under FTimerLock, the same lock StartPingTimer uses to create it.
    std::lock_guard guard(FTimerLock);
    FPingTimer.reset();
  }
  // Requests are freed before the connections they reference.
  DataLogin1.reset();
  DataLogin2.reset();
  DataIN.reset();
  DataOUT.reset();
  ClientIN.reset();
  ClientOUT.reset();
  FClientDummy.reset();
}

// ---- properties ----------------------------------------------------------------------------------

TGateConnection* TvqHttpGateClient::CurrentConnection() {
  // Returns the connection whose own thread is calling, or null when called from any other thread.
  if (ClientIN && ClientIN->InsideThread()) return ClientIN.get();
  if (ClientOUT && ClientOUT->InsideThread()) return ClientOUT.get();
  return nullptr;
}

// Does nothing when the state already matches. Deactivating clears the try counter and the
// gateway-change stamp, so the next login starts gateway rotation afresh.
void TvqHttpGateClient::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    BeginLogin(CurrentConnection());
  } else {
    CloseConnection(CurrentConnection());
    FConnectionTry = 0;
    LastGatewayChange = 0;
  }
}

void TvqHttpGateClient::SetAutoLogin(bool value) {
  // exchange returns the previous value, so a repeated set with the same value does nothing.
  if (FAutoRelogin.exchange(value) == value) return;
  if (!FDestroying) SetActive(value);
}

void TvqHttpGateClient::SetCompressionLevel(TZCompressionLevel value) {
  FCompressionLevel = value;
  // The level is stored even with no manager attached, so a manager attached later can be given
  // it.
  if (auto* m = FModuleManager.load()) m->SetCompressionLevel(value);
}

void TvqHttpGateClient::SetGateFileName(const std::string& value) {
  if (value == FGateFileName) return;
  FGateFileName = value;
  // Forces one leading and one trailing slash: "vq" becomes "/vq/", so the ping URI is "/vq/p" and
  // input reset is "/vq/ir". An empty name becomes "/", which gets no second slash, so ping is
  // "/p".
  std::string name = value;
  if (name.empty() || name.front() != '/') name.insert(0, "/");
  if (name.size() > 1 && name.back() != '/') name += '/';
  FGATEURI_PING = name + "p";
  FGATEURI_LOGIN = name + "l";
  FGATEURI_INPUT = name + "i";
  FGATEURI_OUTPUT = name + "o";
  FGATEURI_INPUTRESET = name + "ir";
  FGATEURI_OUTPUTRESET = name + "or";
}

std::string TvqHttpGateClient::GatePrimaryKey() const {
  std::lock_guard guard(CS);
  return FGATE_PRIMARY_KEY;
}
void TvqHttpGateClient::SetGatePrimaryKey(const std::string& value) {
  std::lock_guard guard(CS);
  FGATE_PRIMARY_KEY = value;
}
std::string TvqHttpGateClient::GateSecondaryKey() const {
  std::lock_guard guard(CS);
  return FGATE_SECONDARY_KEY;
}
void TvqHttpGateClient::SetGateSecondaryKey(const std::string& value) {
  std::lock_guard guard(CS);
  FGATE_SECONDARY_KEY = value;
}
std::string TvqHttpGateClient::MyIP() const {
  std::lock_guard guard(CS);
  return FMyIP;
}
std::string TvqHttpGateClient::MyKey() const {
  std::lock_guard guard(CS);
  return FMyKey;
}
// GateAddr is read first, and on its own, because both it and GatePort take ECS and may pick a
// gateway if none is set yet.
std::string TvqHttpGateClient::MyAddr() {
  const std::string addr = GateAddr();
  return GateMyAddr(FMyUID.load(), addr, GatePort());
}
TvqGateClientStateInfo TvqHttpGateClient::State() const {
  std::lock_guard guard(CS);
  // Hands out a copy taken under CS, so callers never hold a reference into the live state.
  TvqGateClientStateInfo copy;
  copy.CopyFrom(FState);
  return copy;
}

void TvqHttpGateClient::SetModuleManager(vq::IGateModuleManagerCli* manager) {
  // Swapping atomically makes a repeat of the same manager a no-op. The old manager is detached
  // before the new one is told its client; passing null only detaches.
  vq::IGateModuleManagerCli* old = FModuleManager.exchange(manager);
  if (old == manager) return;
  if (old) old->SetClient(nullptr);
  if (manager) manager->SetClient(this);
}

int TvqHttpGateClient::ReceiveBufferLen() const {
  std::lock_guard guard(CS);
  return static_cast<int>(FBuffRcv.size());
}

void TvqHttpGateClient::ClearRequests() { std::lock_guard guard(CS); }

bool TvqHttpGateClient::ChangeGatewayCode(const std::string& newGateCode) const {
  // True when the requested code, once normalized, differs from the code the server reported.
  return NormalizeCode(newGateCode) != FInfo->RealServerCode();
}

// ---- queueing -------------------------------------------------------------------------------------

void TvqHttpGateClient::SetEV() {
  {
    // The flag is set under the lock and waiters are woken after it is released, so WaitEV's
    // predicate cannot miss the change.
    std::lock_guard guard(FEVLock);
    FEV = true;
  }
  FEVWake.notify_all();
}
void TvqHttpGateClient::ResetEV() {
  std::lock_guard guard(FEVLock);
  FEV = false;
}
bool TvqHttpGateClient::WaitEV(int ms) {
  std::unique_lock guard(FEVLock);
  // Returns true as soon as FEV is set, or false when ms passes first. The flag stays set until
  // ResetEV.
  return FEVWake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return FEV; });
}

bool TvqHttpGateClient::Queue(const RtcByteArray& head, const RtcByteArray* data) {
  // Refuses output while not ready or during teardown. Callers get false and nothing is queued.
  if (!Ready() || FDestroying) return false;
  {
    std::lock_guard guard(CS);
    FBuffOut.Add(head);
    size_t length = head.size();
    if (data && !data->empty()) {
      // The header is queued whole, but the payload is split into packs of at most kMaxWrite
      // bytes.
      FBuffOut.AddPacks(data->data(), data->size(), kMaxWrite);
      length += data->size();
    }
    // LeftToSend counts header plus payload bytes. Clearing ReadyToSend lets DoReadyToSend fire
    // again once this output has drained.
    FState.F.LeftToSend += static_cast<uint32_t>(length);
    FState.F.ReadyToSend = false;
    FDataWaiting = FNeedOutput = true;
  }
  SetEV();
  // Blocking transports are not driven from here; the EV signal above wakes the sending side
  // instead.
  if (Ready() && !FBlocking) PostSendOutput();
  return true;
}

bool TvqHttpGateClient::SendData(uint16_t command) {
  return Queue(PackageHeader2Bytes(gatePackageServerCommand, command, 0), nullptr);
}

bool TvqHttpGateClient::SendData(uint16_t command, const RtcByteArray& data) {
  RtcByteArray head = PackageHeader2Bytes(gatePackageServerData, command, 0);
  // The payload length is written as 32 bits, clamped at 0xFFFFFFFF for larger buffers.
  crcInt2Bytes(static_cast<uint32_t>(std::min<size_t>(data.size(), 0xFFFFFFFFu)), head);
  return Queue(head, &data);
}

bool TvqHttpGateClient::SendData(uint32_t moduleID, uint32_t targetUID, uint16_t command) {
  RtcByteArray head = PackageHeader2Bytes(gatePackageModuleCommand, 2, moduleID);
  Word2Bytes(command, head);
  Int2Bytes(targetUID, head);
  return Queue(head, nullptr);
}

bool TvqHttpGateClient::SendData(uint32_t moduleID, uint32_t targetUID, uint16_t command, const RtcByteArray& data) {
  // Module packets add, in order, the length (data variants only), the command and the target UID.
  // Item packets below put the item ID before the target UID.
  RtcByteArray head = PackageHeader2Bytes(gatePackageModuleData, 2, moduleID);
  crcInt2Bytes(static_cast<uint32_t>(std::min<size_t>(data.size(), 0xFFFFFFFFu)), head);
  Word2Bytes(command, head);
  Int2Bytes(targetUID, head);
  return Queue(head, &data);
}

bool TvqHttpGateClient::SendData(uint32_t moduleID, uint32_t moduleItemID, uint32_t targetUID, uint16_t command) {
  RtcByteArray head = PackageHeader2Bytes(gatePackageModuleItemCommand, 2, moduleID);
  Word2Bytes(command, head);
  Int2Bytes(moduleItemID, head);
  Int2Bytes(targetUID, head);
  return Queue(head, nullptr);
}

bool TvqHttpGateClient::SendData(uint32_t moduleID, uint32_t moduleItemID, uint32_t targetUID, uint16_t command,
                                 const RtcByteArray& data) {
  RtcByteArray head = PackageHeader2Bytes(gatePackageModuleItemData, 2, moduleID);
  crcInt2Bytes(static_cast<uint32_t>(std::min<size_t>(data.size(), 0xFFFFFFFFu)), head);
  Word2Bytes(command, head);
  Int2Bytes(moduleItemID, head);
  Int2Bytes(targetUID, head);
  return Queue(head, &data);
}

bool TvqHttpGateClient::PingConnection(uint32_t connectionID) {
  // An ID outside 1..kMaxUID is a caller error and throws. Pinging the client's own UID returns
  // false without queueing.
  if (connectionID == 0 || connectionID > kMaxUID) throw ERtcGateClient("PingConnection: ConnectionID out of range");
  if (!Ready() || FDestroying || connectionID == FMyUID.load()) return false;
  return Queue(PackageHeader2Bytes(gatePackageServerCommand, 1, connectionID), nullptr);
}

void TvqHttpGateClient::ResetStreams(bool hardReset) {
  if (FDestroying) return;
  // A hard reset closes the connection; a soft one goes through StreamLost instead.
  if (hardReset)
    CloseConnection(CurrentConnection());
  else
    StreamLost(CurrentConnection());
}

// ---- notification slots ---------------------------------------------------------------------------

// Raises one state notification; a failing handler must not leave the caller's state change
// half done, so errors stop here.
void TvqHttpGateClient::Notify(const TvqGateClientStateEvent& bt, const TvqGateClientGUIStateEvent& gui,
                               TGateConnection* sender,
                               void (TRtcGCThread::*post)(TvqHttpGateClient*, const TvqGateClientStateInfo*)) {
  try {
    // The back thread receives a snapshot taken through State(), not the live FState, and only
    // when Call returns true.
    if (Call(bt, gui, SenderOrDummy(sender)) && BackThread) {
      TvqGateClientStateInfo copy = State();
      (BackThread->*post)(this, &copy);
    }
  } catch (...) {
  }
}

void TvqHttpGateClient::DoBeforeLogIn(TGateConnection* sender) {
  TEventScope scope(this);
  if (FDestroying) return;
  // The stamp is set only on the first attempt, so Reconnect's switch interval is measured from
  // when the connection attempts began.
  if (LastGatewayChange.load() == 0) LastGatewayChange = Tick32();
  Notify(FConBeforeLogIn, FGuiBeforeLogIn, sender, &TRtcGCThread::Post_BeforeLogIn);
  StartPingTimer();
}

void TvqHttpGateClient::DoAfterLoggedIn(TGateConnection* sender) {
  TEventScope scope(this);
  if (FDestroying) return;
  // A successful login clears the retry count and the gateway-change stamp used by Reconnect's
  // rotation.
  FConnectionTry = 0;
  LastGatewayChange = 0;
  if (OnSaveConnectionUID) {
    // The handler's handled flag is not examined afterwards; its errors, like the module
    // manager's, are swallowed so the logged-in notification still goes out.
    bool handled = false;
    try {
      OnSaveConnectionUID(this, handled);
    } catch (...) {
    }
  }
  if (auto* m = FModuleManager.load()) {
    try {
      m->LoggedIn();
    } catch (...) {
    }
  }
  Notify(FConAfterLoggedIn, FGuiAfterLoggedIn, sender, &TRtcGCThread::Post_AfterLoggedIn);
}

void TvqHttpGateClient::DoAfterLoginFail(TGateConnection* sender) {
  TEventScope scope(this);
  if (FDestroying) return;
  StopPingTimer();
  // Each failed login raises FConnectionTry; Reconnect switches gateway and rebuilds connections
  // on every fourth value.
  ++FConnectionTry;
  Notify(FConAfterLoginFail, FGuiAfterLoginFail, sender, &TRtcGCThread::Post_AfterLoginFail);
}

void TvqHttpGateClient::DoAfterLogOut(TGateConnection* sender) {
  TEventScope scope(this);
  if (FDestroying) return;
  StopPingTimer();
  Notify(FConAfterLogOut, FGuiAfterLogOut, sender, &TRtcGCThread::Post_AfterLogOut);
}

// Errors here reach the receive path's guard, which resets the stream.
void TvqHttpGateClient::DoDataReceived(TGateConnection* sender) {
  TEventScope scope(this);
  if (FDestroying) return;
  sender = SenderOrDummy(sender);
  // FDestroying is checked again because the filter handler may run long enough for teardown to
  // begin.
  if (!Filter(FOnDataFilter, sender) || FDestroying) return;
  if (Call(FConDataReceived, FGuiDataReceived, sender) && BackThread) BackThread->Post_DataReceived(this, FData.get());
}

void TvqHttpGateClient::DoReadyToSend(TGateConnection* sender) {
  TEventScope scope(this);
  if (FDestroying) return;
  {
    std::lock_guard guard(CS);
    // Fires only once per drained queue. While already ready, or while bytes remain, it just
    // records whether output is still wanted.
    if (FState.F.ReadyToSend || FState.F.LeftToSend > 0) {
      FNeedOutput = FDataWaiting;
      return;
    }
    FState.F.ReadyToSend = true;
    FNeedOutput = false;
  }
  // After a stream reset, the ready-after-reset notice goes out before the ordinary ready-to-send
  // notice.
  if (FWasReset) DoReadyAfterReset(sender);
  Notify(FConReadyToSend, FGuiReadyToSend, sender, &TRtcGCThread::Post_ReadyToSend);
}

void TvqHttpGateClient::DoReadyAfterReset(TGateConnection* sender) {
  TEventScope scope(this);
  // exchange clears the flag while reading it, so one reset yields at most one notification.
  if (FDestroying || !FWasReset.exchange(false)) return;
  Notify(FConReadyAfterReset, FGuiReadyAfterReset, sender, &TRtcGCThread::Post_ReadyAfterReset);
}

void TvqHttpGateClient::DoStreamReset(TGateConnection* sender) {
  TEventScope scope(this);
  if (FDestroying) return;
  FWasReset = true;
  ++FConnectionTry;
  Notify(FConStreamReset, FGuiStreamReset, sender, &TRtcGCThread::Post_StreamReset);
}

void TvqHttpGateClient::SetClientStatus(TGateConnectionStatus status) {
  // FInfo is told about online state only when the status actually changes. OnStatus and the
  // module manager are told on every call, repeats included.
  if (status != FStatus.load()) {
    try {
      FInfo->SetOnline(status == vq::gcs::Online);
    } catch (...) {
    }
  }
  FStatus = status;
  FStatusTime = GateTime();
  if (OnStatus) {
    try {
      OnStatus(this, status);
    } catch (...) {
    }
  }
  auto* m = FModuleManager.load();
  if (!m) return;
  // Maps the numeric status values 0 to 3 onto manager states; any other value leaves the manager
  // untouched.
  switch (static_cast<int>(status)) {
    case 0: m->SetConnectionStatus(manager_Disconnected); break;
    case 1: m->SetConnectionStatus(manager_Connecting); break;
    case 2: m->SetConnectionStatus(manager_ConnectionError); break;
    case 3: m->SetConnectionStatus(manager_Login); break;
    default: break;
  }
}

void TvqHttpGateClient::DeviceInfoChanged() {
  if (FDestroying) return;
  std::optional<RtcByteArray> device, session;
  // FInfo is asked for the changed blobs even when offline. They are sent, compressed, only while
  // Online, and an empty optional sends nothing.
  FInfo->DeviceInfoChanged(device, session);
  if (FStatus.load() != vq::gcs::Online) return;
  if (device) SendData(8, vq::ZCompress(*device, FCompressionLevel));
  if (session) SendData(9, vq::ZCompress(*session, FCompressionLevel));
}

void TvqHttpGateClient::DoWriteThrottle(int64_t count) {
  const int64_t limit = FWriteLimit.load();
  // A limit of 0 disables throttling. The first write only starts the measurement window, and
  // FWriteMax is the burst allowed inside one time unit (limit 800 gives 2500).
  if (limit == 0) return;
  auto sleepFor = [&](int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The sleep is added to FWriteTime, pushing the window ahead. Writes arriving before it is
    // reached take the elapsed ≤ 0 branches and accumulate up to FWriteMax.
    FWriteTime += ms;
  };
  if (FWriteTime == 0) {
    FWriteCount = count;
    FWriteTime = GateTime();
    FWriteMax = limit * 125 / 40;
    return;
  }
  const int64_t elapsed = GateTime() - FWriteTime;
  if (elapsed > 0) {
    FWriteTime += elapsed;
    // Bytes allowed are elapsed × limit / 8. With limit 800 and 10 units elapsed, 1000 are
    // allowed; a count of 3000 leaves 2000 extra, so it sleeps 2000 × 8 / 800 = 20 ms.
    const int64_t allowed = elapsed * limit / 8;
    if (FWriteCount > allowed) {
      FWriteCount -= allowed;
      sleepFor(FWriteCount * 8 / limit);
    }
    FWriteCount = count;
  } else if (FWriteCount > FWriteMax) {
    sleepFor(FWriteCount * 8 / limit);
    FWriteCount = count;
  } else {
    FWriteCount += count;
  }
}

bool TvqHttpGateClient::CheckAccessOutbound(const vq::IGateClientInfo* conn, const std::string& findText) {
  // No connection, or no filter list, means no access.
  if (!conn) return false;
  const auto texts = conn->FilterTexts();
  if (!texts) return false;
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const auto b = findText.find_first_not_of(" \t\r\n");
  // Blank search text matches everything. Otherwise the trimmed text is looked for
  // case-insensitively inside each filter entry: " ab " matches "xAbc".
  if (b == std::string::npos) return true;
  const std::string find = upper(findText.substr(b, findText.find_last_not_of(" \t\r\n") - b + 1));
  return std::any_of(texts->begin(), texts->end(),
                     [&](const std::string& t) { return upper(t).find(find) != std::string::npos; });
}
