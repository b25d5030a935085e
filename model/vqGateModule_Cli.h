#pragma once
// Client side of modules and module items: a module's requests and data to other connections,
// and an item's messages to the gateway about its connections (internal server commands 33
// remove, 34 own status, 35 pause). UI thread, like the manager.
#include <memory>
#include <string>

#include "model/vqGateModule.h"

class TGateCli_BaseModuleItem;

class TGateCli_BaseModule : public TGateBaseModule {
 public:
  TGateCli_BaseModule(TGateModuleManagerBaseCli* aModuleManager, uint32_t aModuleId, const std::string& aName);

  // A request of this module about `conn` (target), listed in the manager's RequestsSended.
  // Null without a manager.
  TGateCli_ModuleGUIRequest* GUIRequestCreate(uint32_t aModuleItemID, const std::string& aRequestName,
                                              TGatewayObjectConnection* conn, uint16_t cmd);
  // The internal request (command 30) that opens an item with an online connection; null when
  // the connection is not online.
  TGateCli_ModuleGUIRequest* GUIRequestCreateModuleItem(const std::string& aModuleItemName,
                                                        TGatewayObjectConnection* conn);
  // Both end the request guiRequestAborted (and free it) when the module has no manager.
  void GUIRequestSend(TGateCli_ModuleGUIRequest* request);
  void GUIRequestSendResponse(TGateCli_ModuleGUIRequest* request, TGateGUIRequestStatus status);
  // Module data to one connection.
  bool SendData(uint32_t connectionID, uint16_t command, const RtcByteArray& data = {});
  TGateCli_BaseModuleItem* FindCliItemFromID(uint32_t id) const;

  // Module data received for this module (IN connection thread).
  virtual bool ProcessData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) = 0;

 private:
  void Abort(TGateCli_ModuleGUIRequest* request);
};

class TGateCli_BaseModuleItem : public TGateBaseModuleItem {
 public:
  TGateCli_BaseModuleItem(TGateCli_BaseModule* aModule, const std::string& aItemName);
  // Once: a visible item tells the gateway that its window closed, then stops.
  ~TGateCli_BaseModuleItem() override;

  TGateCli_BaseModule* CliModule() const { return static_cast<TGateCli_BaseModule*>(Module()); }
  TGateModuleManagerBaseCli* ModuleManager() const { return Module() ? Module()->ModuleManager() : nullptr; }

  TGateConnectionStatus Status = gcs_Offline;
  TGateModuleItemConnectionUIStatus UIStatus() const { return FUIStatus; }
  // A different value is sent (command 34) unless inside an update bracket.
  void SetUIStatus(TGateModuleItemConnectionUIStatus value);
  void UpdateBegin() { ++FUpdateCount; }
  void UpdateEnd() {
    if (FUpdateCount > 0) --FUpdateCount;
  }

  std::shared_ptr<void> uiObj;  // owned, freed before the item

  // Item data for the item itself (the item id is also the target).
  bool SendData(uint16_t command, const RtcByteArray& data = {});
  // Item data to one item connection; the two flags are kept for callers and not looked at.
  bool SendDataToConnection(TGateModuleItemConnection* ic, uint16_t command, const RtcByteArray& data,
                            bool includePausedConnections = false, bool ignoreItemConnStatus = false);
  // 34: module id, item id, UID of MyConnection, its status (byte), the item's UI status (byte).
  bool SendMyConnectionStatus();
  // 35: module id, item id, connection UID, isPaused (byte); the local flag is cleared first.
  bool SendConnectionPaused(TGateModuleItemConnection* ic, bool isPaused);
  // 33: module id, item id, connection UID.
  bool SendConnectionRemove(TGateModuleItemConnection* ic);
  void StartDestroying() { FStartingDestroy = true; }
  bool StartingDestroy() const { return FStartingDestroy; }

  // Item data received (IN connection thread).
  virtual bool ProcessData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) = 0;

 protected:
  // Starting: MyConnection becomes online and the gateway hears of it.
  void DoStart() override;
  // MyConnection's UI status, set by the gateway, becomes the item's (without sending it back).
  void ItemConnectionNotify(TGateModuleItemConnection* ic, TGateModuleItemConnectionAction action) override;

 private:
  bool SendServer(uint16_t command, const RtcByteArray& payload);
  TGateModuleItemConnectionUIStatus FUIStatus = modItemConnUI_Hidden;
  int FUpdateCount = 0;
  bool FStartingDestroy = false;
  bool FDestroyed = false;
};
