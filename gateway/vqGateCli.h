#pragma once
// The gateway client: a bidirectional binary channel to the account gateway over two long-lived
// HTTP streams (IN: responses carry the gateway's frames; OUT: request bodies carry ours), with
// the two-step login, reconnection and gateway rotation, the receive path that cuts frames and
// reassembles multi-part packages, and the dispatch of its notifications to handlers on the
// right thread.
//
// Threads: the IN and OUT connections' worker threads, a 100 ms supervision timer, the UI thread
// (property writes, synchronous handlers through vq::CurrentUiDispatcher()). `CS` guards every
// stream field and is never held while a handler runs, a request is posted or data is written.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/vqGateConst.h"
#include "platform/HttpClient.h"
#include "platform/JobWorker.h"
#include "platform/PeriodicTimer.h"
#include "platform/RtcCrypt.h"
#include "platform/RtcHugeByteArray.h"
#include "platform/RtcTypes.h"
#include "platform/ZlibHelpers.h"

// The connection status of the object model (its full definition lives with the connection
// records); the values are fixed: offline 0, connecting 1, connection error 2, online 3,
// destroying 4.
enum TGateConnectionStatus : int32_t;

namespace vq::gcs {
inline constexpr TGateConnectionStatus Offline = static_cast<TGateConnectionStatus>(0);
inline constexpr TGateConnectionStatus Connecting = static_cast<TGateConnectionStatus>(1);
inline constexpr TGateConnectionStatus ConnectionError = static_cast<TGateConnectionStatus>(2);
inline constexpr TGateConnectionStatus Online = static_cast<TGateConnectionStatus>(3);
inline constexpr TGateConnectionStatus Destroying = static_cast<TGateConnectionStatus>(4);
}  // namespace vq::gcs

enum TvqGateLoginStatus : int32_t { gls_Offline, gls_Retry, gls_Relogin, gls_Login, gls_Connect, gls_Active };
enum TvqGateClientInState : int32_t { ins_Closed, ins_Connecting, ins_Prepare, ins_Start, ins_Idle, ins_Recv, ins_Done };
enum TvqGateClientOutState : int32_t {
  outs_Closed, outs_Connecting, outs_Prepare, outs_Start, outs_Idle, outs_Send, outs_Done
};
enum TGateModuleManagerCliStatus : int32_t {
  manager_NotReady, manager_Connecting, manager_Login, manager_Starting, manager_Online,
  manager_Disconnected, manager_ConnectionError, manager_Error
};

// Errors of the transport; caught at event boundaries where they become a stream reset.
class ERtcGateClient : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TGateConnection = vq::HttpClientConnection;

struct RtcGateClientStateInfo {
  bool LoggedIn = false;
  bool InputReady = false;
  bool OutputReady = false;
  int64_t OutputResetTime = 0;
  int64_t InputResetAt = 0;
  int64_t LastInput = 0;
  int64_t LastOutput = 0;
  int64_t LastPing = 0;
  int64_t InputResetTime = 0;
  int64_t LastContact = 0;
  int64_t OutputResetAt = 0;
  int64_t TotalReceived = 0;
  int64_t TotalSent = 0;
  int PingInCnt = 0;
  int PingOutCnt = 0;
  uint32_t LeftToSend = 0;
  bool ReadyToSend = false;
  TvqGateClientInState InputState = ins_Closed;
  TvqGateClientOutState OutputState = outs_Closed;
  uint32_t MyUID = 0;
};

// "uid@addr:port", the port left out when it is 80; the address alone while the UID is 0.
std::string GateMyAddr(uint32_t uid, const std::string& addr, uint16_t port);

class TvqGateClientStateInfo {
 public:
  RtcGateClientStateInfo F;
  std::string FGateAddr;
  uint16_t FGatePort = 0;
  std::string FLastError;
  void CopyFrom(const TvqGateClientStateInfo& other) {
    F = other.F;
    FGateAddr = other.FGateAddr;
    FGatePort = other.FGatePort;
    FLastError = other.FLastError;
  }
  const std::string& GateAddr() const { return FGateAddr; }
  uint16_t GatePort() const { return FGatePort; }
  const std::string& LastError() const { return FLastError; }
  std::string MyAddr() const { return GateMyAddr(F.MyUID, FGateAddr, FGatePort); }
};

class TGateClientDataPackage : public TGateBaseDataPackage {
 public:
  std::string FGateAddr;
  uint16_t FGatePort = 0;
  uint32_t FMyUID = 0;
  void CopyFrom(const TGateBaseDataPackage* aPackage) override;
};

// Reassembly buffer of one package sent in several frames.
class TRtcHugeByteArrayForClient : public TRtcHugeByteArray {
 public:
  uint16_t InternalCommand = 0;
  uint16_t Command = 0;
  uint32_t ModuleID = 0, ModuleItemID = 0, UIDSender = 0, UIDReceiver = 0;
  int64_t TotalSize = 0;
};

class TvqHttpGateClient;

// Handler shapes (the client is always the owner of the sending connection).
using TvqGateClientFilterEvent = std::function<void(TvqHttpGateClient*, TGateClientDataPackage*, bool& wanted)>;
using TGateClientDataPackageEvent =
    std::function<void(TvqHttpGateClient*, TGateClientDataPackage*, bool& wantGUI, bool& wantBackThread)>;
using TvqGateClientStateEvent =
    std::function<void(TvqHttpGateClient*, TvqGateClientStateInfo*, bool& wantGUI, bool& wantBackThread)>;
using TvqGateClientGUIDataEvent = std::function<void(TvqHttpGateClient*, TGateClientDataPackage*)>;
using TvqGateClientGUIStateEvent = std::function<void(TvqHttpGateClient*, TvqGateClientStateInfo*)>;
using TvqGateClientBTDataEvent = std::function<void(TvqHttpGateClient*, TGateClientDataPackage*, bool& wantGUI)>;
using TvqGateClientBTStateEvent = std::function<void(TvqHttpGateClient*, TvqGateClientStateInfo*, bool& wantGUI)>;
using TvqGateClientEvent = std::function<void(TvqHttpGateClient*, bool& handled)>;
using TvqGateClientStatusEvent = std::function<void(TvqHttpGateClient*, TGateConnectionStatus)>;

// The anonymous-function forms are the same shapes held by shared pointer, so that the
// identity of a function (the pointer) can key its container.
template <class Fn>
using TvqGateAnon = std::shared_ptr<Fn>;

namespace vq {

// What the client needs of its own connection description (the connection object of the object
// model, which sits above this library and plugs in through an adapter).
class IGateClientInfo {
 public:
  virtual ~IGateClientInfo() = default;
  virtual std::string RealServerCode() const = 0;
  virtual uint32_t SessionUID() const = 0;
  virtual void SetSessionUID(uint32_t uid) = 0;
  virtual void SetAppVersion(const std::string& version) = 0;
  virtual void Refresh() = 0;
  virtual void SetDeviceIsLocalNetwork(bool value) = 0;
  // The login description sent in step 2.
  virtual RtcByteArray toLoginDataEx() = 0;
  // Loads the connection record the gateway answered (throws on malformed input).
  virtual void SetAsCode(const std::string& code) = 0;
  virtual uint32_t UID() const = 0;
  virtual void SetOnline(bool value) = 0;
  // Takes this machine's device facts again; returns the byte forms (AsCodeEx) of the device
  // and of the session when they changed, and clears the changed flags.
  virtual void DeviceInfoChanged(std::optional<RtcByteArray>& device, std::optional<RtcByteArray>& session) = 0;
  // Texts the connection-list filter looks in (display text, UID, device and session fields,
  // application version) and the adapters' addresses; an empty optional for a deleted entry.
  virtual std::optional<std::vector<std::string>> FilterTexts() const { return std::vector<std::string>{}; }
};

// The seam the client calls on its module manager. Server data messages arrive already cut into
// their fields; the manager applies them to its request lists and modules, ignoring unknown ids.
class IGateModuleManagerCli {
 public:
  virtual ~IGateModuleManagerCli() = default;
  virtual void SetClient(TvqHttpGateClient* client) = 0;
  // Asked in step 2 of the login; false holds the login.
  virtual bool LoginCheck() { return true; }
  virtual void LoggedIn() {}
  virtual TGateModuleManagerCliStatus ConnectionStatus() const = 0;
  virtual void SetConnectionStatus(TGateModuleManagerCliStatus status) = 0;
  virtual TZCompressionLevel CompressionLevel() const { return zcDefault; }
  virtual void SetCompressionLevel(TZCompressionLevel) {}
  // Module packages (data types 3 to 6), in the IN connection's thread.
  virtual void ProcessData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) = 0;
  // Server data messages, on the UI thread.
  virtual void ReceivedGUIRequest(const RtcByteArray& /*code*/) {}                      // 20
  virtual void RequestAccepted(uint32_t /*localId*/, uint32_t /*gatewayId*/) {}            // 21
  virtual void RequestResponse(uint32_t /*gatewayId*/, uint32_t /*status*/, uint32_t /*errorCode*/,
                               const RtcByteArray& /*response*/) {}                     // 22
  virtual void ModuleData(uint32_t /*moduleId*/, uint32_t /*a*/, uint32_t /*b*/, const RtcByteArray& /*data*/) {}  // 30
  virtual void FreeModuleItem(uint32_t /*moduleId*/, uint32_t /*itemId*/) {}                // 31
  virtual void AddItemConnection(uint32_t /*moduleId*/, uint32_t /*itemId*/, const RtcByteArray& /*code*/) {}  // 32
  virtual void FreeItemConnection(uint32_t /*moduleId*/, uint32_t /*itemId*/, uint32_t /*uid*/) {}            // 33
  virtual void SetItemConnectionState(uint32_t /*moduleId*/, uint32_t /*itemId*/, uint32_t /*uid*/, uint8_t /*status*/,
                                      uint8_t /*uiStatus*/, bool /*paused*/) {}             // 34
};

}  // namespace vq

class TRtcGCThread;

// Calling machinery and the eight notification slots.
class TvqAbsGateClient {
 public:
  virtual ~TvqAbsGateClient() = default;
  bool Filter(const TvqGateClientFilterEvent& bt, TGateConnection* sender);
  bool Call(const TGateClientDataPackageEvent& bt, const TvqGateClientGUIDataEvent& gui, TGateConnection* sender);
  bool Call(const TvqGateClientStateEvent& bt, const TvqGateClientGUIStateEvent& gui, TGateConnection* sender);
  bool Call(const TGateClientDataPackageEvent& bt, TGateConnection* sender);
  bool Call(const TvqGateClientStateEvent& bt, TGateConnection* sender);
  bool CallGUI(const TvqGateClientGUIDataEvent& gui, TGateConnection* sender);
  bool CallGUI(const TvqGateClientGUIStateEvent& gui, TGateConnection* sender);

  // One handler per anonymous function (any of the seven shapes): the same function always
  // yields the same handler; a null function a null handler.
  template <class Fn>
  Fn Anon(const TvqGateAnon<Fn>& fn) {
    return AnonOf(fn);
  }

  bool Destroying() const { return FDestroying.load(); }

 protected:
  virtual void DoBeforeLogIn(TGateConnection*) {}
  virtual void DoAfterLoggedIn(TGateConnection*) {}
  virtual void DoAfterLoginFail(TGateConnection*) {}
  virtual void DoAfterLogOut(TGateConnection*) {}
  virtual void DoDataReceived(TGateConnection*) {}
  virtual void DoReadyToSend(TGateConnection*) {}
  virtual void DoReadyAfterReset(TGateConnection*) {}
  virtual void DoStreamReset(TGateConnection*) {}
  // The client whose data and state the handlers receive (null for the background component).
  virtual TvqHttpGateClient* AsGateClient() { return nullptr; }

  std::atomic<bool> FDestroying{false};

 private:
  // One handler per function identity, living as long as the component.
  template <class Fn>
  Fn AnonOf(const TvqGateAnon<Fn>& fn) {
    if (!fn || !*fn) return nullptr;
    std::lock_guard guard(FAnonLock);
    auto it = FAnonContainers.find(fn.get());
    if (it == FAnonContainers.end()) it = FAnonContainers.emplace(fn.get(), fn).first;
    auto held = std::static_pointer_cast<Fn>(it->second);
    return [held](auto&&... args) { (*held)(std::forward<decltype(args)>(args)...); };
  }
  std::mutex FAnonLock;
  std::map<const void*, std::shared_ptr<void>> FAnonContainers;
};

// Background component: its own worker thread gets copies of the package or state.
class TvqAbsGateClientThread : public TvqAbsGateClient {
 public:
  TvqAbsGateClientThread();
  ~TvqAbsGateClientThread() override;
  void Post(const TvqGateClientBTDataEvent& bt, const TvqGateClientGUIDataEvent& gui, TvqHttpGateClient* client,
            const TGateClientDataPackage* data);
  void Post(const TvqGateClientBTStateEvent& bt, const TvqGateClientGUIStateEvent& gui, TvqHttpGateClient* client,
            const TvqGateClientStateInfo* state);
  bool EventRunning() const;
  int EventsInQueue() const;
  int EventsTotal() const { return FEventsTotal.load(); }
  bool InsideThread() const;
  bool InBackThread() const { return InsideThread(); }
  bool InMainThread() const;
  void StopThread();
  vq::JobWorker* Thread() const { return FThr.get(); }

 private:
  mutable std::mutex FThrLock;
  std::unique_ptr<vq::JobWorker> FThr;
  std::atomic<int> FEventsTotal{0};
};

class TRtcGCThread : public TvqAbsGateClientThread {
 public:
  TvqGateClientBTStateEvent BeforeLogIn, AfterLoggedIn, AfterLoginFail, AfterLogOut, OnReadyToSend,
      OnReadyAfterReset, OnStreamReset;
  TvqGateClientBTDataEvent OnDataReceived;
  TvqGateClientGUIStateEvent BeforeLogInGUI, AfterLoggedInGUI, AfterLoginFailGUI, AfterLogOutGUI, OnReadyToSendGUI,
      OnReadyAfterResetGUI, OnStreamResetGUI;
  TvqGateClientGUIDataEvent OnDataReceivedGUI;

  void Post_BeforeLogIn(TvqHttpGateClient* c, const TvqGateClientStateInfo* s) { Post(BeforeLogIn, BeforeLogInGUI, c, s); }
  void Post_AfterLoggedIn(TvqHttpGateClient* c, const TvqGateClientStateInfo* s) { Post(AfterLoggedIn, AfterLoggedInGUI, c, s); }
  void Post_AfterLoginFail(TvqHttpGateClient* c, const TvqGateClientStateInfo* s) { Post(AfterLoginFail, AfterLoginFailGUI, c, s); }
  void Post_AfterLogOut(TvqHttpGateClient* c, const TvqGateClientStateInfo* s) { Post(AfterLogOut, AfterLogOutGUI, c, s); }
  void Post_ReadyToSend(TvqHttpGateClient* c, const TvqGateClientStateInfo* s) { Post(OnReadyToSend, OnReadyToSendGUI, c, s); }
  void Post_ReadyAfterReset(TvqHttpGateClient* c, const TvqGateClientStateInfo* s) {
    Post(OnReadyAfterReset, OnReadyAfterResetGUI, c, s);
  }
  void Post_StreamReset(TvqHttpGateClient* c, const TvqGateClientStateInfo* s) { Post(OnStreamReset, OnStreamResetGUI, c, s); }
  void Post_DataReceived(TvqHttpGateClient* c, const TGateClientDataPackage* d) { Post(OnDataReceived, OnDataReceivedGUI, c, d); }
};

// Candidate gateway addresses and ports, walked through when connecting keeps failing.
class TvqGatewayList {
 public:
  void AddAddress(const std::string& addr);
  void AddPort(uint16_t port);
  void RemoveAddress(const std::string& addr);
  void RemovePort(uint16_t port);
  void Clear() { FIPList.clear(), FPortList.clear(); }
  void ClearAddressList() { FIPList.clear(); }
  void ClearPortList() { FPortList.clear(); }
  void Reset() { FCurrentAddr.clear(), FCurrentPort = 0; }
  bool GetNext();
  bool IsLocalAddr(const std::string& addr) const;

  const std::string& RemoteAddr() const { return FRemoteAddr; }
  void SetRemoteAddr(const std::string& addr) { FRemoteAddr = addr; }
  const std::string& CurrentAddr() const { return FCurrentAddr; }
  uint16_t CurrentPort() const { return FCurrentPort; }
  bool CurrentIsLocal() const { return FCurrentIsLocal; }

 private:
  int IndexOfAddr(const std::string& addr) const;
  int IndexOfPort(uint16_t port) const;
  std::vector<std::string> FIPList;
  std::vector<std::string> FPortList;
  std::string FCurrentAddr;
  uint16_t FCurrentPort = 0;
  bool FCurrentIsLocal = true;
  std::string FRemoteAddr;
};


class TvqHttpGateClient : public TvqAbsGateClient {
 public:
  static constexpr size_t kMaxWrite = 64240;               // one write / one read at most
  static constexpr int64_t kDefaultBlockSize = 2000000000;  // stream request length
  static constexpr uint32_t kMaxUID = 999999;

  // info: this client's own connection description (owned).
  explicit TvqHttpGateClient(std::unique_ptr<vq::IGateClientInfo> info);
  ~TvqHttpGateClient() override;

  // --- properties ---
  bool Active() const { return FLoginStatus.load() != gls_Offline; }
  void SetActive(bool value);
  bool AutoLogin() const { return FAutoRelogin.load(); }
  void SetAutoLogin(bool value);
  TZCompressionLevel CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(TZCompressionLevel value);
  TvqGatewayList& Gateways() { return FGateways; }
  std::string GateAddr();
  void SetGateAddr(const std::string& value);
  uint16_t GatePort();
  void SetGatePort(uint16_t value);
  std::string GateCode() const { return FInfo->RealServerCode(); }
  const std::string& GateFileName() const { return FGateFileName; }
  void SetGateFileName(const std::string& value);
  std::string GatePrimaryKey() const;
  void SetGatePrimaryKey(const std::string& value);
  std::string GateSecondaryKey() const;
  void SetGateSecondaryKey(const std::string& value);
  bool UseBlocking = false, UseProxy = false, UseWinHTTP = false, UseSSL = false, UseCryptPlugin = false;
  uint32_t StreamBlockSizeIn = 0, StreamBlockSizeOut = 0;
  uint32_t StreamSpeedLimit() const { return FWriteLimit; }
  void SetStreamSpeedLimit(uint32_t kbits) { FWriteLimit = kbits; }
  TGateConnectionStatus Status() const { return FStatus.load(); }
  TRtcGCThread* BackThread = nullptr;
  TvqGateClientStatusEvent OnStatus;
  TvqGateClientEvent OnLoadConnectionUID, OnSaveConnectionUID;
  uint32_t ConnectionTry() const { return FConnectionTry.load(); }
  std::string MyIP() const;
  std::string MyKey() const;
  uint32_t MyUID() const { return FMyUID.load(); }
  std::string MyAddr();
  // A copy of the state, taken under the lock.
  TvqGateClientStateInfo State() const;
  vq::IGateClientInfo& Info() { return *FInfo; }
  bool Ready() const { return FLoginStatus.load() == gls_Active; }
  TvqGateLoginStatus LoginStatus() const { return FLoginStatus.load(); }
  vq::IGateModuleManagerCli* ModuleManager() const { return FModuleManager; }
  void SetModuleManager(vq::IGateModuleManagerCli* manager);
  const std::string& TargetPing() const { return FGATEURI_PING; }
  const std::string& TargetLogin() const { return FGATEURI_LOGIN; }
  const std::string& TargetInput() const { return FGATEURI_INPUT; }
  const std::string& TargetOutput() const { return FGATEURI_OUTPUT; }
  const std::string& TargetInputReset() const { return FGATEURI_INPUTRESET; }
  const std::string& TargetOutputReset() const { return FGATEURI_OUTPUTRESET; }

  // Handler slots (connection-thread and UI-thread forms).
  TvqGateClientFilterEvent FOnDataFilter;
  TGateClientDataPackageEvent FConDataReceived;
  TvqGateClientStateEvent FConAfterLogOut, FConReadyToSend, FConAfterLoginFail, FConAfterLoggedIn,
      FConReadyAfterReset, FConBeforeLogIn, FConStreamReset;
  TvqGateClientGUIDataEvent FGuiDataReceived;
  TvqGateClientGUIStateEvent FGuiAfterLogOut, FGuiReadyToSend, FGuiAfterLoginFail, FGuiAfterLoggedIn,
      FGuiReadyAfterReset, FGuiBeforeLogIn, FGuiStreamReset;

  // --- methods ---
  bool SendData(uint16_t command);
  bool SendData(uint16_t command, const RtcByteArray& data);
  bool SendData(uint32_t moduleID, uint32_t targetUID, uint16_t command);
  bool SendData(uint32_t moduleID, uint32_t targetUID, uint16_t command, const RtcByteArray& data);
  bool SendData(uint32_t moduleID, uint32_t moduleItemID, uint32_t targetUID, uint16_t command);
  bool SendData(uint32_t moduleID, uint32_t moduleItemID, uint32_t targetUID, uint16_t command,
                const RtcByteArray& data);
  bool PingConnection(uint32_t connectionID);
  void ResetStreams(bool hardReset);
  int ReceiveBufferLen() const;
  void ClearRequests();
  // Compares the normalised code with the current one; a change has no further effect.
  bool ChangeGatewayCode(const std::string& newGateCode) const;
  static bool CheckAccessOutbound(const vq::IGateClientInfo* conn, const std::string& findText);
  void DeviceInfoChanged();
  void SetClientStatus(TGateConnectionStatus status);
  // The UI handler of received server data.
  void DispatchServerData(TvqHttpGateClient* client, TGateClientDataPackage* data);

  // The "u" query value for a UID and address; also the base-64 form of numbers.
  static std::string UIDCode(uint32_t uid, const std::string& myIP);
  static std::string Base64Number(uint32_t value);

  // Receive path, public for the fuzz target: parses FBuffIn, returns the next read limit or -1.
  int64_t ProcessInput(TGateConnection* conn);
  // Feeds deciphered bytes as the IN stream would (tests and fuzzing).
  void InjectInput(const RtcByteArray& bytes);
  // Puts the receive path in its streaming state with the given UID, input emptied (tests).
  void ResetReceiveForTest(uint32_t uid);
  uint32_t ReceivedPackageCount() const { return FReceivedPackageCount.load(); }

  // Supervision, one tick (normally run by the 100 ms timer).
  void CheckConnection();

 protected:
  void DoBeforeLogIn(TGateConnection* sender) override;
  void DoAfterLoggedIn(TGateConnection* sender) override;
  void DoAfterLoginFail(TGateConnection* sender) override;
  void DoAfterLogOut(TGateConnection* sender) override;
  void DoDataReceived(TGateConnection* sender) override;
  void DoReadyToSend(TGateConnection* sender) override;
  void DoReadyAfterReset(TGateConnection* sender) override;
  void DoStreamReset(TGateConnection* sender) override;
  virtual void DoWriteThrottle(int64_t count);
  TvqHttpGateClient* AsGateClient() override { return this; }

 private:
  friend class TvqAbsGateClient;
  // Counts a running event so that the destructor can wait until none runs.
  struct TEventScope {
    explicit TEventScope(TvqHttpGateClient* c) : Client(c) { ++Client->FInsideEvents; }
    ~TEventScope() { --Client->FInsideEvents; }
    TvqHttpGateClient* Client;
  };
  // login and streams
  void BeginLogin(TGateConnection* sender);
  void ConfigureConnection(TGateConnection& conn, bool keepWhenEqual);
  void Login1Begin(vq::HttpDataRequest& rq);
  void Login1Received(vq::HttpDataRequest& rq);
  void Login2Begin(vq::HttpDataRequest& rq);
  void Login2Received(vq::HttpDataRequest& rq);
  void OutBegin(vq::HttpDataRequest& rq);
  void OutSent(vq::HttpDataRequest& rq);
  void OutReceived(vq::HttpDataRequest& rq);
  void InBegin(vq::HttpDataRequest& rq);
  void InReceived(vq::HttpDataRequest& rq);
  void Touch(bool input);
  bool SendOutput();
  void PostSendOutput();
  bool Queue(const RtcByteArray& head, const RtcByteArray* data);
  void StreamLost(TGateConnection* sender);
  void CloseConnection(TGateConnection* sender);
  void RecordLoss(TGateConnection* sender);
  void StopConnections();
  void ResetInputStream();
  void ResetOutputStream();
  void AfterActivation(TGateConnection* sender, bool firstTime);
  TGateConnection* CurrentConnection();
  TGateConnection* SenderOrDummy(TGateConnection* sender) { return sender ? sender : FClientDummy.get(); }
  void SetLoginStatus(TvqGateLoginStatus status) { FLoginStatus.store(status); }
  // Requests are posted with the current stream generation; stopping the connections starts a
  // new one, so the aborts that our own stop causes are told from real losses.
  std::atomic<uint64_t>& GenOf(const vq::HttpDataRequest& rq);
  void PostRequest(vq::HttpDataRequest& rq, const char* method, const std::string& target);
  void SkipRequest(vq::HttpDataRequest& rq);
  std::string& StatusTextOf(const TGateConnection* conn) { return conn == ClientIN.get() ? FInStatusText : FOutStatusText; }
  // receive path
  bool ReadPackage(const RtcByteArray& buf, int64_t len, int64_t& pos, int extra, int64_t& result);
  void ServerCommand(TGateConnection* conn);
  // timer and reconnect
  void StartPingTimer();
  void StopPingTimer();
  void Reconnect();
  bool ReconnectConnection(TGateConnection& conn);
  uint32_t Tick32() const { return static_cast<uint32_t>(GateTickCount64()); }
  void CopyGateToState();
  void Notify(const TvqGateClientStateEvent& bt, const TvqGateClientGUIStateEvent& gui, TGateConnection* sender,
              void (TRtcGCThread::*post)(TvqHttpGateClient*, const TvqGateClientStateInfo*));

  std::unique_ptr<vq::IGateClientInfo> FInfo;
  std::atomic<uint32_t> LastGatewayChange{0};
  std::atomic<uint32_t> FConnectionTry{0};
  int64_t FWriteTime = 0, FWriteDelta = 0, FWriteSpeed = 0, FWriteMax = 0, FWriteCount = 0;
  std::atomic<uint32_t> FWriteLimit{0};
  std::string FGateFileName;
  std::string FGATEURI_PING, FGATEURI_LOGIN, FGATEURI_INPUT, FGATEURI_OUTPUT, FGATEURI_INPUTRESET,
      FGATEURI_OUTPUTRESET;
  std::string FGATE_PRIMARY_KEY, FGATE_SECONDARY_KEY;
  int FAutoRetry = -1;
  bool FNeedLogin = false;
  std::atomic<bool> FAutoRelogin{false};
  std::unique_ptr<TGateClientDataPackage> FData;
  std::atomic<bool> FWasReset{false};
  std::atomic<bool> FBlocking{false};
  std::string LastServerCode;
  uint32_t LastConnectionUID = 0;
  std::atomic<vq::IGateModuleManagerCli*> FModuleManager{nullptr};
  TvqGatewayList FGateways;
  std::string FGateAddr;
  uint16_t FGatePort = 0;
  TZCompressionLevel FCompressionLevel = zcDefault;
  mutable std::recursive_mutex CS;
  mutable std::mutex ECS;  // gateway address and list, connection settings
  std::mutex FEVLock;
  std::condition_variable FEVWake;
  bool FEV = false;
  void SetEV();
  void ResetEV();
  bool WaitEV(int ms);
  std::mutex FTimerLock;
  std::atomic<bool> FTimerEnabled{false};
  std::unique_ptr<vq::PeriodicTimer> FPingTimer;
  std::map<uint32_t, std::unique_ptr<TRtcHugeByteArrayForClient>> FBuffRcv;
  std::string FMyIP, FMyKey;
  // Nonces of the login (ours, then ours and the gateway's) and the reset counters of the two
  // streams: together they give every key stream its own key.
  std::string FLoginNonce, FSessionNonce;
  uint32_t FInResetNo = 0, FOutResetNo = 0;
  std::atomic<uint32_t> FMyUID{0};
  TRtcCrypt FCryIn, FCryOut;
  TRtcHugeByteArray FBuffIn, FBuffOut;
  std::atomic<TvqGateLoginStatus> FLoginStatus{gls_Offline};
  int64_t FReqToSend = 0;
  int64_t FNeedInput = 0;
  bool FNeedOutput = false;
  int FInputReset = 0, FOutputReset = 0;
  bool FDataWaiting = false, FSpaceToSend = false, FNowSending = false;
  bool FInputWasLost = false, FOutputWasLost = false;
  std::atomic<int> FInsideEvents{0};
  std::atomic<uint64_t> FStreamGen{1};
  std::atomic<uint64_t> FGenLogin1{0}, FGenLogin2{0}, FGenIN{0}, FGenOUT{0};
  std::string FInStatusText, FOutStatusText;  // response status texts, for the loss record
  int64_t FInReqBytes = 0, FOutReqBytes = 0;   // bytes of the current IN response / OUT request
  TvqGateClientStateInfo FState;
  std::atomic<TGateConnectionStatus> FStatus;
  std::atomic<int64_t> FStatusTime{0};
  std::atomic<uint32_t> FReceivedPackageCount{0};
  // Connections last: destroyed first, so no event runs into a freed member.
  std::unique_ptr<TGateConnection> FClientDummy, ClientIN, ClientOUT;
  std::unique_ptr<vq::HttpDataRequest> DataLogin1, DataLogin2, DataIN, DataOUT;
};
