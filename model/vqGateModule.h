#pragma once
// Module framework above the gateway transport: GUI requests (created, sent, acknowledged and
// answered through the gateway), the manager's connection status and the routing of received
// packages. Everything here runs on the UI thread unless a method says otherwise; request lists
// and the request id counter are therefore not locked.
//
// Ownership: a manager owns its two request lists; a request registers itself in its list on
// creation and leaves it when deleted. The framework deletes a request right after the status
// event that made it final (status above guiRequestWorking), so a status handler must not keep
// the pointer after a final status.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/vqGateCli.h"
#include "model/vqGateObjects.h"
#include "platform/RtcValue.h"
#include "platform/ZlibHelpers.h"

enum TGateGUIRequestStatus : int32_t {
  guiRequestPreparing,
  guiRequestWaitingForSend,
  guiRequestSending,
  guiRequestWaitingForResponse,
  guiRequestWaitingForTimedAccept,
  guiRequestWaitingForTimedReject,
  guiRequestWorking,
  guiRequestAccepted,
  guiRequestTimedAccepted,
  guiRequestAborted,
  guiRequestCancelled,
  guiRequestRejected,
  guiRequestTimedRejected
};

inline bool GUIRequestStatusFinal(TGateGUIRequestStatus s) { return s > guiRequestWorking; }

// CRC-16/ARC (reflected 0xA001, init 0, no final XOR) over the low byte of each character.
uint16_t ModuleItemCRC16(const std::string& itemName);

class TGateCli_ModuleGUIRequests;
class TGateModuleManagerBaseCli;
class TGateAccessManager;

// The request record and its wire form.
class TGateBase_ModuleGUIRequest {
 public:
  TGateBase_ModuleGUIRequest();
  virtual ~TGateBase_ModuleGUIRequest() = default;
  TGateBase_ModuleGUIRequest(const TGateBase_ModuleGUIRequest&) = delete;
  TGateBase_ModuleGUIRequest& operator=(const TGateBase_ModuleGUIRequest&) = delete;

  void* HandlerObj = nullptr;  // free for the user of the request; not owned

  uint32_t Id() const { return FId; }
  uint32_t IdGateway() const { return FIdGateway; }
  void SetIdGateway(uint32_t v) { FIdGateway = v; }
  bool InternalRequest() const { return FInternalRequest; }
  const std::string& RequestName() const { return FRequestName; }
  TGatewayBaseObject* Target() const { return FTarget; }
  const std::string& TargetClassName() const { return FTargetClassName; }
  uint32_t TargetId() const { return FTargetId; }
  uint16_t Cmd() const { return FCmd; }
  int32_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t v) { FErrorCode = v; }
  TRtcRecord& Data() { return FData; }
  const TRtcRecord& Data() const { return FData; }
  TRtcRecord& ResponseData() { return FResponseData; }
  const TRtcRecord& ResponseData() const { return FResponseData; }
  uint32_t ModuleId() const { return FModuleId; }
  uint32_t ModuleItemId() const { return FModuleItemId; }
  TGateGUIRequestStatus Status() const { return FStatus; }
  uint32_t SenderConnUID() const { return FSenderConnUID; }

  // Record form: writes "ig" (when set), "i", "m", "mi", "g", "n", "tc", "ti", "c", "d".
  void toRtcRecord(TRtcRecord& rec);
  // Reads "ig", "i", "m", "mi", "g", "n", "c", "d", "e", "r", "tc", "ti", "si".
  bool fromRtcRecord(const TRtcRecord& rec);
  RtcByteArray AsCodeEx();
  // Throws ERtcCodeFormError on bytes that are no record.
  void SetAsCodeEx(const RtcByteArray& code);
  // Response record from code bytes; an empty record when they cannot be decoded.
  void SetResponse(const RtcByteArray& codeEx);

 protected:
  friend class TGateCli_ModuleGUIRequests;
  uint32_t FId = 0;
  uint32_t FIdGateway = 0;
  bool FInternalRequest = false;
  std::string FRequestName;
  TGatewayBaseObject* FTarget = nullptr;
  std::string FTargetClassName;
  uint32_t FTargetId = 0;
  uint16_t FCmd = 0;
  int32_t FErrorCode = 0;
  TRtcRecord FData;
  uint32_t FModuleId = 0;
  uint32_t FModuleItemId = 0;
  TRtcRecord FResponseData;
  TGateGUIRequestStatus FStatus = guiRequestPreparing;
  uint32_t FSenderConnUID = 0;
};

class TGateCli_ModuleGUIRequest : public TGateBase_ModuleGUIRequest {
 public:
  using TNotifyEvent = std::function<void(TGateCli_ModuleGUIRequest* sender)>;

  explicit TGateCli_ModuleGUIRequest(TGateCli_ModuleGUIRequests* owner);
  // An unfinished request reports guiRequestCancelled first, then leaves its list.
  ~TGateCli_ModuleGUIRequest() override;

  std::shared_ptr<void> uiObj;  // owned, freed with the request
  TGateCli_ModuleGUIRequests* Owner() const { return FOwner; }
  bool isReceived() const { return FIsReceived; }
  TGatewayObjectConnection* SenderConn() const;
  TNotifyEvent OnStatus;
  // Fires OnStatus (its exceptions are swallowed) on every change.
  void SetStatus(TGateGUIRequestStatus value);
  bool DestroyingRequest() const { return FDestroying; }

 private:
  friend class TGateCli_ModuleGUIRequests;
  TGateCli_ModuleGUIRequests* FOwner;
  bool FIsReceived = false;
  bool FDestroying = false;
};

class TGateCli_ModuleGUIRequests {
 public:
  explicit TGateCli_ModuleGUIRequests(TGateModuleManagerBaseCli* manager) : FManager(manager) {}
  ~TGateCli_ModuleGUIRequests() { Clear(); }
  TGateCli_ModuleGUIRequests(const TGateCli_ModuleGUIRequests&) = delete;
  TGateCli_ModuleGUIRequests& operator=(const TGateCli_ModuleGUIRequests&) = delete;

  TGateModuleManagerBaseCli* Manager() const { return FManager; }
  size_t Count() const { return FItems.size(); }
  TGateCli_ModuleGUIRequest* Item(size_t i) const { return i < FItems.size() ? FItems[i] : nullptr; }

  // A request with the same non-empty name and keys is returned instead of a new one; an empty
  // name draws a fresh "gui_request_%d".
  TGateCli_ModuleGUIRequest* Add(bool aInternalRequest, uint32_t aModuleId, uint32_t aModuleItemId,
                                 const std::string& aRequestName, TGatewayBaseObject* aTarget, uint16_t aCmd);
  // A request that arrived from the gateway; null when the bytes are no request record.
  TGateCli_ModuleGUIRequest* Add(const RtcByteArray& aCodeEx);

  TGateCli_ModuleGUIRequest* FindFromId(uint32_t id) const;
  TGateCli_ModuleGUIRequest* FindFromIdGateway(uint32_t idGateway) const;
  bool Contains(const TGateCli_ModuleGUIRequest* r) const;
  void Remove(TGateCli_ModuleGUIRequest* r);
  void Clear();

  // The process-wide id counter (shared by every list).
  static uint32_t NextId();

 private:
  friend class TGateCli_ModuleGUIRequest;
  void Attach(TGateCli_ModuleGUIRequest* r) { FItems.push_back(r); }
  void Detach(TGateCli_ModuleGUIRequest* r);
  bool NameUsed(const std::string& lowerName) const;
  TGateModuleManagerBaseCli* FManager;
  std::vector<TGateCli_ModuleGUIRequest*> FItems;
};

enum TGateModuleItemConnectionAction : int32_t {
  modItemConnAct_Add, modItemConnAct_Remove, modItemConnAct_Pause, modItemConnAct_Resume, modItemConnAct_Status,
  modItemConnAct_UIStatus
};
enum TGateModuleItemConnectionType : int32_t { modItemConnTyp_Host, modItemConnTyp_Listener, modItemConnTyp_Both };
enum TGateModuleItemConnectionUIStatus : int32_t {
  modItemConnUI_Hidden, modItemConnUI_Focused, modItemConnUI_Opened, modItemConnUI_Closed
};

class TGateBaseModuleItem;
class TGateBaseModule;

// One connection taking part in a module item; owned by the item.
class TGateModuleItemConnection {
 public:
  explicit TGateModuleItemConnection(TGateBaseModuleItem* item);
  ~TGateModuleItemConnection();
  TGateBaseModuleItem* ModuleItem() const { return FItem; }
  TGateModuleItemConnectionType ConnType = modItemConnTyp_Listener;
  uint32_t ConnUID = 0;
  bool Paused() const { return FPaused; }
  void SetPaused(bool v);
  TGateConnectionStatus Status() const { return FStatus; }
  void SetStatus(TGateConnectionStatus v);
  int StatusCount() const { return FStatusCount; }
  TGateModuleItemConnectionUIStatus UIStatus() const { return FUIStatus; }
  void SetUIStatus(TGateModuleItemConnectionUIStatus v);
  void* HelperObj = nullptr;      // free for the item's user; not owned
  void* ConnectionObj = nullptr;  // free for the item's user; not owned
  // The manager's connection with ConnUID, looked up on first use and again after ConnUID changed.
  TGatewayObjectConnection* Conn();
  // The connection's display text, or the decimal UID while the connection is unknown.
  std::string DisplayText();
  std::string ObjImageName() const;
  int64_t TotalDownload() const { return FTotalDownload; }
  int64_t TotalUpload() const { return FTotalUpload; }
  // A different value grows the item's total by the difference.
  void SetTotalDownload(int64_t v);
  void SetTotalUpload(int64_t v);
  // Record "t", "c", "p", "s", "u"; reading sets the fields without events.
  void toRtcRecord(TRtcRecord& rec) const;
  void fromRtcRecord(const TRtcRecord& rec);

 private:
  TGateBaseModuleItem* FItem;
  bool FPaused = true;
  TGateConnectionStatus FStatus = gcs_Offline;
  int FStatusCount = 0;
  TGateModuleItemConnectionUIStatus FUIStatus = modItemConnUI_Hidden;
  TGatewayObjectConnection* FConn = nullptr;
  uint32_t FConnForUID = 0;
  int64_t FTotalDownload = 0, FTotalUpload = 0;
};

// A module item: a named activity of a module with its connections (id = CRC-16/ARC of the name).
class TGateBaseModuleItem {
 public:
  using TItemConnEvent =
      std::function<void(TGateBaseModuleItem*, TGateModuleItemConnection*, TGateModuleItemConnectionAction)>;
  TGateBaseModuleItem(TGateBaseModule* aModule, const std::string& aItemName);
  virtual ~TGateBaseModuleItem();
  const std::string& ModuleItemName() const { return FName; }
  uint32_t ModuleItemID() const { return FId; }
  TGateBaseModule* Module() const { return FModule; }
  // The module's id; throws without a module (a programming error).
  uint32_t ModuleID() const;
  size_t ConnectionCount() const;
  int CountOnline() const;
  // Bytes of all its connections (32-bit, wrapping).
  uint32_t TotalDownload = 0, TotalUpload = 0;
  TGateModuleItemConnection* HostConnection() const { return FHost; }
  TGateModuleItemConnection* MyConnection() const { return FMy; }
  TGateModuleItemConnection* GetFromUID(uint32_t uid) const;
  TGateModuleItemConnection* AddConnection(uint32_t uid, TGateModuleItemConnectionType type);
  // The listed item connection of a connection, or a new one of type both, host or listener;
  // AddHost also makes it the host. Null for a null connection.
  TGateModuleItemConnection* AddConnection(TGatewayObjectConnection* conn);
  TGateModuleItemConnection* AddHost(TGatewayObjectConnection* conn);
  TGateModuleItemConnection* AddListener(TGatewayObjectConnection* conn);
  void Remove(TGatewayObjectConnection* conn);
  // Item connections whose UI status is not closed.
  int CountUIActive() const;
  // Merges an item-connection record (by UID).
  TGateModuleItemConnection* Add(const TRtcRecord& rec);
  void Remove(TGateModuleItemConnection* ic);
  void RemoveAll();
  TItemConnEvent OnItemConnection;
  std::function<void(TGateBaseModuleItem*)> OnShowGUI;
  // Called by item connections: OnItemConnection, then ItemConnectionNotify.
  void Notify(TGateModuleItemConnection* ic, TGateModuleItemConnectionAction action);

  // Once: DoStart, then OnItemConnection for every connection with Add and then with Status.
  void Start();
  // When started: DoStop.
  void Stop();
  bool Started() const { return FStarted; }
  void ShowGUI() {
    if (OnShowGUI) OnShowGUI(this);
  }
  // A connection of the manager logged in (its item connection, unless online, is connecting)
  // or out (offline).
  virtual void Session_Login(uint32_t connUID);
  virtual void Session_Logout(uint32_t connUID);
  // Record "i", "n", "c" (array of item-connection records).
  void toRtcRecord(TRtcRecord& rec) const;

 protected:
  virtual void ItemConnectionNotify(TGateModuleItemConnection*, TGateModuleItemConnectionAction) {}
  virtual void DoStart() {}
  virtual void DoStop() {}

 private:
  friend class TGateBaseModule;
  bool FStarted = false;
  TGateBaseModule* FModule;
  std::string FName;
  uint32_t FId;
  mutable std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TGateModuleItemConnection>> FConns;
  TGateModuleItemConnection* FHost = nullptr;
  TGateModuleItemConnection* FMy = nullptr;
};

// A module of a manager; registers itself with the manager and owns its items.
class TGateBaseModule {
 public:
  TGateBaseModule(TGateModuleManagerBaseCli* aManager, uint32_t aModuleId, const std::string& aName);
  virtual ~TGateBaseModule();
  uint32_t ModuleID() const { return FId; }
  const std::string& ModuleName() const { return FName; }
  TGateModuleManagerBaseCli* ModuleManager() const { return FManager; }
  TGateBaseModuleItem* AddItem(const std::string& aItemName);
  // Takes over an item made by a derived module (unless one with its id is listed: then null).
  TGateBaseModuleItem* ModuleItemAdd(std::unique_ptr<TGateBaseModuleItem> item);
  TGateBaseModuleItem* FindModuleItemFromID(uint32_t id) const;
  TGateBaseModuleItem* FindModuleItemFromName(const std::string& name) const;
  void FreeItem(TGateBaseModuleItem* item);
  size_t ModuleItemCount() const { return FItems.size(); }
  void Clear();
  virtual void RequestReceived(TGateCli_ModuleGUIRequest*) {}
  virtual void ResponseReceived(TGateCli_ModuleGUIRequest*) {}
  virtual void ProcessItemRequest(uint32_t, uint32_t, const RtcByteArray&) {}
  virtual void StatusChanged(TGateModuleManagerCliStatus) {}
  virtual void ConnectionLogin(TGatewayObjectConnection*) {}
  virtual void ConnectionLogout(TGatewayObjectConnection*) {}
  // The module's ConnectionLogin/ConnectionLogout, then every item's Session_Login/Session_Logout.
  void Session_Login(TGatewayObjectConnection* conn);
  void Session_Logout(TGatewayObjectConnection* conn);
  // Items in list order (a copy: an item may be freed while the caller walks them).
  std::vector<TGateBaseModuleItem*> Items() const;

 private:
  TGateModuleManagerBaseCli* FManager;
  uint32_t FId;
  std::string FName;
  mutable std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TGateBaseModuleItem>> FItems;
};

// Base of every client module manager. Plugs into the gateway client through its module-manager
// seam; received server data (requests, acknowledgements, responses) arrives on the UI thread.
class TGateModuleManagerBaseCli : public vq::IGateModuleManagerCli {
 public:
  TGateModuleManagerBaseCli();
  ~TGateModuleManagerBaseCli() override;

  // --- properties ---
  TvqHttpGateClient* Client() const { return FClient; }
  // Detaches from the old client and attaches to the new one; takes its compression level.
  virtual void SetClientPtr(TvqHttpGateClient* value);
  TGateModuleManagerCliStatus ConnStatus() const { return FConnStatus; }
  bool Online() const { return FOnline; }
  int ConnectionTry() const { return FConnectionTry; }
  bool StartingDestroy() const { return FStartingDestroy; }
  // The gateway client's own connection UID; 0 without a client.
  virtual uint32_t ConnectionUID() const;
  TGatewayObjects& GatewayObjects() { return *FGatewayObjects; }
  TGatewayListConnections* Connections() const { return FGatewayObjects->Connections(); }
  TGatewayListUsers* Users() const { return FGatewayObjects->Users(); }
  TGateCli_ModuleGUIRequests& RequestsSended() { return *FRequestsSended; }
  TGateCli_ModuleGUIRequests& RequestsReceived() { return *FRequestsReceived; }
  TZCompressionLevel GetCompressionLevel() const { return FCompressionLevel; }
  // Owned; none unless a derived manager gives one.
  TGateAccessManager* AccessManager() const { return FAccessManager.get(); }
  void SetAccessManager(std::unique_ptr<TGateAccessManager> value);

  // --- requests ---
  TGateCli_ModuleGUIRequest* GUIRequestCreate(const std::string& requestName, uint16_t cmd);
  void GUIRequestSend(TGateCli_ModuleGUIRequest* request);
  void GUIRequestSendResponse(TGateCli_ModuleGUIRequest* request, TGateGUIRequestStatus responseStatus);

  // --- sending: false without sending when no client or not in Login/Starting/Online ---
  bool SendDataToServer(uint16_t command, const RtcByteArray& data = {});
  bool SendModuleData(uint32_t moduleID, uint32_t targetUID, uint16_t command, const RtcByteArray& data = {});
  bool SendModuleItemData(uint32_t moduleID, uint32_t moduleItemID, uint32_t targetUID, uint16_t command,
                          const RtcByteArray& data = {});

  virtual void SetConnStatus(TGateModuleManagerCliStatus aStatus);

  // --- vq::IGateModuleManagerCli ---
  void SetClient(TvqHttpGateClient* client) override;
  bool LoginCheck() override { return CanLogin(); }
  void LoggedIn() override { LoggedInNotify(); }
  TGateModuleManagerCliStatus ConnectionStatus() const override { return FConnStatus; }
  void SetConnectionStatus(TGateModuleManagerCliStatus status) override { SetConnStatus(status); }
  TZCompressionLevel CompressionLevel() const override { return FCompressionLevel; }
  void SetCompressionLevel(TZCompressionLevel level) override { FCompressionLevel = level; }
  // IN connection thread: module id and receiver both set -> module data, else server data.
  void ProcessData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) override;
  void ReceivedGUIRequest(const RtcByteArray& code) override;
  void RequestAccepted(uint32_t localId, uint32_t gatewayId) override;
  void RequestResponse(uint32_t gatewayId, uint32_t status, uint32_t errorCode, const RtcByteArray& response) override;
  void ModuleData(uint32_t moduleId, uint32_t a, uint32_t b, const RtcByteArray& data) override;
  void FreeModuleItem(uint32_t moduleId, uint32_t itemId) override;
  void AddItemConnection(uint32_t moduleId, uint32_t itemId, const RtcByteArray& code) override;
  void FreeItemConnection(uint32_t moduleId, uint32_t itemId, uint32_t uid) override;
  void SetItemConnectionState(uint32_t moduleId, uint32_t itemId, uint32_t uid, uint8_t status, uint8_t uiStatus,
                              bool paused) override;

  // --- modules (not owned; a module registers itself) ---
  void ModuleAdd(TGateBaseModule* m);
  void ModuleRemove(TGateBaseModule* m);
  size_t ModuleCount() const { return FModules.size(); }
  TGateBaseModule* FindModuleFromID(uint32_t id) const;
  void ClearModuleItems();
  // Reports every connection of the container to the module (login when online, else logout),
  // then the module's StatusChanged.
  virtual void ModuleStatusUpdate(TGateBaseModule* module, TGateModuleManagerCliStatus aStatus);

 protected:
  virtual bool CanLogin() = 0;
  virtual void LoggedInNotify() = 0;
  virtual void ConnStatusChanged() = 0;
  virtual bool ProcessServerData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) = 0;
  virtual bool ProcessModuleData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) = 0;
  // Raw sends, the seam tests replace; the defaults go through the attached client.
  virtual bool DoSendServer(uint16_t command, const RtcByteArray& data);
  virtual bool DoSendModule(uint32_t moduleID, uint32_t moduleItemID, bool withItem, uint32_t targetUID,
                            uint16_t command, const RtcByteArray& data);
  // Own connection record merged into the container at every status change (empty: none).
  virtual RtcByteArray OwnConnectionCode() const { return {}; }
  bool CanSend() const;
  // Deletes a request that reached a final status (its exceptions swallowed).
  void FreeIfFinal(TGateCli_ModuleGUIRequest* request);

  bool FStartingDestroy = false;
  TvqHttpGateClient* FClient = nullptr;
  TGateModuleManagerCliStatus FConnStatus = manager_NotReady;
  bool FOnline = false;
  bool FPrevOnline = false;
  int FConnectionTry = 0;
  TZCompressionLevel FCompressionLevel = zcDefault;
  std::unique_ptr<TGatewayObjects> FGatewayObjects;
  std::unique_ptr<TGateCli_ModuleGUIRequests> FRequestsSended;
  std::unique_ptr<TGateCli_ModuleGUIRequests> FRequestsReceived;
  std::vector<TGateBaseModule*> FModules;
  std::unique_ptr<TGateAccessManager> FAccessManager;
};
