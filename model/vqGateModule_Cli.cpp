/*
 * Implements the client-side module and module item. The module creates GUI requests in the
 * manager's RequestsSended list and passes them, and module data, to the manager for sending. The
 * item reports its own connection and its pause and remove requests to the gateway through the
 * manager's SendDataToServer. When there is no manager, each send returns false or null, or aborts
 * the request. The item destructor runs its body once: it drops uiObj, reports a visible window as
 * closed, then stops.
 */
#include "model/vqGateModule_Cli.h"

#include "gateway/vqGateConst.h"

// ---- client module ------------------------------------------------------------------------------

TGateCli_BaseModule::TGateCli_BaseModule(TGateModuleManagerBaseCli* aModuleManager, uint32_t aModuleId,
                                         const std::string& aName)
    : TGateBaseModule(aModuleManager, aModuleId, aName) {}

// Differs from GUIRequestCreateModuleItem only in the leading flag passed to Add, the caller's
// item id and command, and the missing online check.
TGateCli_ModuleGUIRequest* TGateCli_BaseModule::GUIRequestCreate(uint32_t aModuleItemID, const std::string& aRequestName,
                                                                 TGatewayObjectConnection* conn, uint16_t cmd) {
  if (!ModuleManager()) return nullptr;
  return ModuleManager()->RequestsSended().Add(false, ModuleID(), aModuleItemID, aRequestName, conn, cmd);
}

TGateCli_ModuleGUIRequest* TGateCli_BaseModule::GUIRequestCreateModuleItem(const std::string& aModuleItemName,
                                                                           TGatewayObjectConnection* conn) {
  if (!conn || !conn->Online() || !ModuleManager()) return nullptr;
  // Item id 0 is sent here, so the name is the only thing that identifies the item.
  return ModuleManager()->RequestsSended().Add(true, ModuleID(), 0, aModuleItemName, conn, 30);
}

// The status is set before the delete. A request that is already being destroyed is not deleted
// again, so an Abort reached during its own destruction does not free it twice. Exceptions from
// the delete are swallowed.
void TGateCli_BaseModule::Abort(TGateCli_ModuleGUIRequest* request) {
  request->SetStatus(guiRequestAborted);
  if (!request->DestroyingRequest()) {
    try {
      delete request;
    } catch (...) {
    }
  }
}

void TGateCli_BaseModule::GUIRequestSend(TGateCli_ModuleGUIRequest* request) {
  if (!request) return;
  // The request may be freed here, so the caller must not use the pointer afterwards.
  if (!ModuleManager()) return Abort(request);
  ModuleManager()->GUIRequestSend(request);
}

void TGateCli_BaseModule::GUIRequestSendResponse(TGateCli_ModuleGUIRequest* request, TGateGUIRequestStatus status) {
  if (!request) return;
  if (!ModuleManager()) return Abort(request);
  ModuleManager()->GUIRequestSendResponse(request, status);
}

bool TGateCli_BaseModule::SendData(uint32_t connectionID, uint16_t command, const RtcByteArray& data) {
  return ModuleManager() && ModuleManager()->SendModuleData(ModuleID(), connectionID, command, data);
}

TGateCli_BaseModuleItem* TGateCli_BaseModule::FindCliItemFromID(uint32_t id) const {
  // Null both when no item has this id and when the item found is not a client item.
  return dynamic_cast<TGateCli_BaseModuleItem*>(FindModuleItemFromID(id));
}

// ---- client module item -------------------------------------------------------------------------

TGateCli_BaseModuleItem::TGateCli_BaseModuleItem(TGateCli_BaseModule* aModule, const std::string& aItemName)
    : TGateBaseModuleItem(aModule, aItemName) {}

TGateCli_BaseModuleItem::~TGateCli_BaseModuleItem() {
  // FDestroyed keeps a second run of this body from sending the closed status or stopping twice.
  if (FDestroyed) return;
  FDestroyed = true;
  FStartingDestroy = true;
  // uiObj is released before the status message and DoStop run.
  uiObj.reset();
  // The other side's window of this item must learn that ours is gone.
  if (FUIStatus != modItemConnUI_Hidden) {
    try {
      // SetUIStatus sends nothing while an UpdateBegin bracket is open, so in that case Closed is
      // only stored.
      SetUIStatus(modItemConnUI_Closed);
    } catch (...) {
    }
  }
  try {
    // Called directly rather than through Stop, so it runs whether or not the item was started.
    DoStop();
  } catch (...) {
  }
}

bool TGateCli_BaseModuleItem::SendServer(uint16_t command, const RtcByteArray& payload) {
  auto* m = ModuleManager();
  return m && m->SendDataToServer(command, payload);
}

void TGateCli_BaseModuleItem::SetUIStatus(TGateModuleItemConnectionUIStatus value) {
  if (value == FUIStatus) return;
  FUIStatus = value;
  // UpdateEnd does not send, so a status stored inside a bracket travels with the next command 34.
  if (FUpdateCount == 0) SendMyConnectionStatus();
}

bool TGateCli_BaseModuleItem::SendData(uint16_t command, const RtcByteArray& data) {
  auto* m = ModuleManager();
  return m && m->SendModuleItemData(ModuleID(), ModuleItemID(), ModuleItemID(), command, data);
}

bool TGateCli_BaseModuleItem::SendDataToConnection(TGateModuleItemConnection* ic, uint16_t command,
                                                   const RtcByteArray& data, bool, bool) {
  auto* m = ModuleManager();
  // The connection's UID takes the target slot that SendData fills with the item id.
  return ic && m && m->SendModuleItemData(ModuleID(), ModuleItemID(), ic->ConnUID, command, data);
}

bool TGateCli_BaseModuleItem::SendMyConnectionStatus() {
  TGateModuleItemConnection* my = MyConnection();
  // MyConnection exists only when one of the item's connections carries the manager's own UID;
  // without it nothing is sent.
  if (!my || !Module()) return false;
  // Int2Bytes(value) starts the buffer and Int2Bytes(value, p) appends to it, so the fields go out
  // in this order.
  RtcByteArray p = Int2Bytes(ModuleID());
  Int2Bytes(ModuleItemID(), p);
  Int2Bytes(my->ConnUID, p);
  p.push_back(static_cast<uint8_t>(my->Status()));
  p.push_back(static_cast<uint8_t>(FUIStatus));
  return SendServer(34, p);
}

bool TGateCli_BaseModuleItem::SendConnectionPaused(TGateModuleItemConnection* ic, bool isPaused) {
  if (!ic || !Module()) return false;
  // The gateway's answer (34) sets the real state; until then the connection is not held back.
  ic->SetPaused(false);
  RtcByteArray p = Int2Bytes(ModuleID());
  Int2Bytes(ModuleItemID(), p);
  Int2Bytes(ic->ConnUID, p);
  p.push_back(isPaused ? 1 : 0);
  return SendServer(35, p);
}

bool TGateCli_BaseModuleItem::SendConnectionRemove(TGateModuleItemConnection* ic) {
  if (!ic || !Module()) return false;
  RtcByteArray p = Int2Bytes(ModuleID());
  Int2Bytes(ModuleItemID(), p);
  Int2Bytes(ic->ConnUID, p);
  return SendServer(33, p);
}

void TGateCli_BaseModuleItem::DoStart() {
  // SetStatus notifies the item before the status is sent. Without MyConnection the send below
  // just returns false.
  if (auto* my = MyConnection()) my->SetStatus(gcs_Online);
  SendMyConnectionStatus();
}

void TGateCli_BaseModuleItem::ItemConnectionNotify(TGateModuleItemConnection* ic, TGateModuleItemConnectionAction action) {
  // FUIStatus is assigned directly instead of through SetUIStatus, so no command 34 is triggered.
  if (ic && ic == MyConnection() && action == modItemConnAct_UIStatus) FUIStatus = ic->UIStatus();
}
