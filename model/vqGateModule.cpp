/*
 * Carries GUI requests between modules and a gateway client, and tells modules when the connection
 * goes on or off line. A request converts to a record with short keys and to byte code. Client
 * requests attach to a list on creation and fire OnStatus when their status changes. The manager
 * keeps separate lists for sent and received requests. It sends requests as command 20 and answers
 * as command 22, matches responses by gateway id, and deletes a request once its status is final.
 */
#include "model/vqGateModule.h"

#include "model/vqGateModule_Access.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "app/vqUtils.h"

namespace {

// Lowers only ASCII A–Z; all other bytes, including multibyte UTF-8, are left untouched.
std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One counter serves every request list, so local ids are unique across the sent and received
// lists; the first id issued is 1.
uint32_t gRequestCounter = 0;  // UI thread only

}  // namespace

// Computes a reflected CRC-16 with polynomial 0xA001 over the name's bytes, starting from 0 with
// no final xor; an empty name gives 0.
uint16_t ModuleItemCRC16(const std::string& itemName) {
  uint16_t crc = 0;
  for (unsigned char c : itemName) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// ---- request record -----------------------------------------------------------------------------

TGateBase_ModuleGUIRequest::TGateBase_ModuleGUIRequest() {
  // Auto-create lets callers write keys into the data and response records without creating them
  // first.
  FData.setAutoCreate(true);
  FResponseData.setAutoCreate(true);
}

// A set target refreshes the stored class name and id before writing. "ig" is written only once a
// gateway id is assigned, and the data goes as text code under "d". The error code, response and
// sender id are not written.
void TGateBase_ModuleGUIRequest::toRtcRecord(TRtcRecord& rec) {
  if (FTarget) {
    FTargetClassName = FTarget->ClassName();
    FTargetId = FTarget->ObjId();
  }
  rec.Clear();
  if (FIdGateway != 0) rec.setCardinal("ig", FIdGateway);
  rec.setCardinal("i", FId);
  rec.setCardinal("m", FModuleId);
  rec.setCardinal("mi", FModuleItemId);
  rec.setBoolean("g", FInternalRequest);
  rec.setString("n", FRequestName);
  rec.setString("tc", FTargetClassName);
  rec.setCardinal("ti", FTargetId);
  rec.setInteger("c", FCmd);
  rec.setWideString("d", FData.toCode());
}

// The name is lowered on read, matching how the lists store names. The gateway id, data, response
// and sender id keep their old values when their keys are absent. FromCode returns a fresh record,
// so auto-create is set again. The command is cut to 16 bits.
bool TGateBase_ModuleGUIRequest::fromRtcRecord(const TRtcRecord& rec) {
  if (!rec.isNull("ig")) FIdGateway = rec.asCardinal("ig");
  FId = rec.asCardinal("i");
  FModuleId = rec.asCardinal("m");
  FModuleItemId = rec.asCardinal("mi");
  FInternalRequest = rec.asBoolean("g");
  FRequestName = AsciiLower(rec.asString("n"));
  FCmd = static_cast<uint16_t>(rec.asInteger("c"));
  if (!rec.isNull("d")) {
    FData = TRtcRecord::FromCode(rec.asWideString("d"));
    FData.setAutoCreate(true);
  }
  FErrorCode = static_cast<int32_t>(rec.asCardinal("e"));
  if (!rec.isNull("r")) {
    FResponseData = TRtcRecord::FromCode(rec.asWideString("r"));
    FResponseData.setAutoCreate(true);
  }
  FTargetClassName = rec.asString("tc");
  FTargetId = rec.asCardinal("ti");
  if (!rec.isNull("si")) FSenderConnUID = rec.asCardinal("si");
  return true;
}

RtcByteArray TGateBase_ModuleGUIRequest::AsCodeEx() {
  TRtcRecord rec;
  toRtcRecord(rec);
  return rec.toCodeEx();
}

void TGateBase_ModuleGUIRequest::SetAsCodeEx(const RtcByteArray& code) { fromRtcRecord(TRtcRecord::FromCodeEx(code)); }

// Undecodable response bytes leave an empty record instead of throwing.
void TGateBase_ModuleGUIRequest::SetResponse(const RtcByteArray& codeEx) {
  try {
    FResponseData = TRtcRecord::FromCodeEx(codeEx);
  } catch (...) {
    FResponseData = TRtcRecord();
  }
  FResponseData.setAutoCreate(true);
}

// ---- client request -----------------------------------------------------------------------------

TGateCli_ModuleGUIRequest::TGateCli_ModuleGUIRequest(TGateCli_ModuleGUIRequests* owner) : FOwner(owner) {
  // Attaching on creation is what puts the request into the list's FItems.
  if (FOwner) FOwner->Attach(this);
}

// A request still ordered before guiRequestAccepted is marked cancelled, which fires OnStatus,
// before it leaves the owner's list. Detach ignores a request that is already gone.
TGateCli_ModuleGUIRequest::~TGateCli_ModuleGUIRequest() {
  FDestroying = true;
  if (FStatus < guiRequestAccepted) SetStatus(guiRequestCancelled);
  if (FOwner) FOwner->Detach(this);
}

TGatewayObjectConnection* TGateCli_ModuleGUIRequest::SenderConn() const {
  TGatewayObjectConnection* conn = nullptr;
  // Returns null without a sender UID, an owner or a manager, or when the connection list has no
  // match.
  if (FSenderConnUID && FOwner && FOwner->Manager()) FOwner->Manager()->Connections()->FindFromUID(FSenderConnUID, conn);
  return conn;
}

// Setting an equal value fires nothing, and handler exceptions are swallowed. The handler may
// delete the request, so callers look it up again before using it, as RequestResponse does.
void TGateCli_ModuleGUIRequest::SetStatus(TGateGUIRequestStatus value) {
  if (value == FStatus) return;
  FStatus = value;
  if (OnStatus) {
    try {
      OnStatus(this);
    } catch (...) {
    }
  }
}

// ---- request list -------------------------------------------------------------------------------

uint32_t TGateCli_ModuleGUIRequests::NextId() { return ++gRequestCounter; }

// Compares lowered names, so names that differ only in ASCII case count as used.
bool TGateCli_ModuleGUIRequests::NameUsed(const std::string& lowerName) const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [&](auto* r) { return AsciiLower(r->RequestName()) == lowerName; });
}

// A named request is reused only when module, item, internal flag, name, target and command all
// match. Otherwise a new one is made, so the same name may be listed more than once. An empty name
// gets a generated one.
TGateCli_ModuleGUIRequest* TGateCli_ModuleGUIRequests::Add(bool aInternalRequest, uint32_t aModuleId,
                                                           uint32_t aModuleItemId, const std::string& aRequestName,
                                                           TGatewayBaseObject* aTarget, uint16_t aCmd) {
  std::string name = aRequestName;
  if (!name.empty()) {
    // Names are stored lower-cased, so the given one is compared lower-cased too; otherwise a
    // name with capitals would never find its listed request.
    const std::string lname = AsciiLower(name);
    for (auto* r : FItems)
      if (r->FModuleId == aModuleId && r->FModuleItemId == aModuleItemId && r->FInternalRequest == aInternalRequest &&
          r->FRequestName == lname && r->FTarget == aTarget && r->FCmd == aCmd)
        return r;
  } else {
    // Each try reseeds from the clock XOR std::random_device and draws 0..65534, giving e.g.
    // "gui_request_417", until no listed request uses the name.
    std::mt19937 rng;
    do {
      rng.seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ std::random_device{}());
      name = "gui_request_" + std::to_string(std::uniform_int_distribution<int>(0, 65534)(rng));
    } while (NameUsed(name));
  }
  auto* r = new TGateCli_ModuleGUIRequest(this);
  r->FInternalRequest = aInternalRequest;
  r->FModuleId = aModuleId;
  r->FModuleItemId = aModuleItemId;
  r->FRequestName = AsciiLower(name);
  r->FTarget = aTarget;
  if (aTarget) {
    r->FTargetClassName = aTarget->ClassName();
    r->FTargetId = aTarget->ObjId();
  }
  r->FCmd = aCmd;
  r->FId = NextId();
  return r;
}

// Builds or updates a received request from its code; undecodable code gives null. The target is
// resolved by class name and id through the manager's gateway objects, and is null when unknown or
// when there is no manager.
TGateCli_ModuleGUIRequest* TGateCli_ModuleGUIRequests::Add(const RtcByteArray& aCodeEx) {
  TGateBase_ModuleGUIRequest temp;
  try {
    temp.SetAsCodeEx(aCodeEx);
  } catch (...) {
    return nullptr;
  }
  TGatewayBaseObject* target = nullptr;
  if (FManager) FManager->GatewayObjects().Get(target, temp.TargetClassName(), temp.TargetId());
  TGateCli_ModuleGUIRequest* found = nullptr;
  for (auto* r : FItems) {
    // Matches by a shared nonzero gateway id, or by module, item, name, target and command; the
    // internal flag is not compared here.
    if ((r->FIdGateway != 0 && r->FIdGateway == temp.IdGateway()) ||
        (r->FModuleId == temp.ModuleId() && r->FModuleItemId == temp.ModuleItemId() &&
         r->FRequestName == temp.RequestName() && r->FTarget == target && r->FCmd == temp.Cmd()))
      found = r;  // the last match wins
  }
  if (!found) {
    found = new TGateCli_ModuleGUIRequest(this);
    found->FCmd = temp.Cmd();
    found->FTarget = target;
    found->FRequestName = temp.RequestName();
    found->FModuleItemId = temp.ModuleItemId();
    found->FModuleId = temp.ModuleId();
    found->FInternalRequest = temp.InternalRequest();
    // A new request starts as awaiting a response and marked as received, with a fresh local id.
    found->FStatus = guiRequestWaitingForResponse;
    found->FIsReceived = true;
    found->FId = NextId();
  }
  // Decoding overwrites FId with the sender's "i", so the local id is saved and restored, and the
  // target is set again from the lookup. Decode errors are ignored here because the same code
  // already decoded above.
  const uint32_t localId = found->FId;
  try {
    found->SetAsCodeEx(aCodeEx);
  } catch (...) {
  }
  found->FId = localId;
  found->FTarget = target;
  return found;
}

TGateCli_ModuleGUIRequest* TGateCli_ModuleGUIRequests::FindFromId(uint32_t id) const {
  for (auto* r : FItems)
    if (r->Id() == id) return r;
  return nullptr;
}

TGateCli_ModuleGUIRequest* TGateCli_ModuleGUIRequests::FindFromIdGateway(uint32_t idGateway) const {
  // 0 means no gateway id has been assigned yet, so it never matches.
  if (idGateway == 0) return nullptr;
  for (auto* r : FItems)
    if (r->IdGateway() == idGateway) return r;
  return nullptr;
}

bool TGateCli_ModuleGUIRequests::Contains(const TGateCli_ModuleGUIRequest* r) const {
  return std::find(FItems.begin(), FItems.end(), r) != FItems.end();
}

void TGateCli_ModuleGUIRequests::Detach(TGateCli_ModuleGUIRequest* r) {
  auto it = std::find(FItems.begin(), FItems.end(), r);
  if (it != FItems.end()) FItems.erase(it);
}

void TGateCli_ModuleGUIRequests::Remove(TGateCli_ModuleGUIRequest* r) {
  // Deletes only a request that is in this list and not already being destroyed; its destructor
  // detaches it.
  if (r && Contains(r) && !r->DestroyingRequest()) delete r;
}

// Deleting normally detaches the request. The explicit Detach keeps the loop advancing even if the
// destructor threw before detaching.
void TGateCli_ModuleGUIRequests::Clear() {
  while (!FItems.empty()) {
    auto* r = FItems.back();
    try {
      delete r;
    } catch (...) {
    }
    Detach(r);
  }
}

// ---- manager base -------------------------------------------------------------------------------

TGateModuleManagerBaseCli::TGateModuleManagerBaseCli()
    : FGatewayObjects(std::make_unique<TGatewayObjects>()),
      FRequestsSended(std::make_unique<TGateCli_ModuleGUIRequests>(this)),
      FRequestsReceived(std::make_unique<TGateCli_ModuleGUIRequests>(this)) {}

// Unlinks the client only if it still points here. Then it deletes both request lists, whose
// requests get cancelled and fire OnStatus, before the access manager.
TGateModuleManagerBaseCli::~TGateModuleManagerBaseCli() {
  FStartingDestroy = true;
  if (FClient) {
    auto* c = FClient;
    FClient = nullptr;
    if (c->ModuleManager() == this) c->SetModuleManager(nullptr);
  }
  FRequestsSended.reset();
  FRequestsReceived.reset();
  FAccessManager.reset();
}

void TGateModuleManagerBaseCli::SetAccessManager(std::unique_ptr<TGateAccessManager> value) {
  FAccessManager = std::move(value);
}

void TGateModuleManagerBaseCli::SetClient(TvqHttpGateClient* client) { SetClientPtr(client); }

// Keeps client and manager linked both ways. The equality guard and the ModuleManager() checks
// stop the two setters from calling each other endlessly. The compression level is copied at
// linking time, so later changes on the client are not seen.
void TGateModuleManagerBaseCli::SetClientPtr(TvqHttpGateClient* value) {
  if (value == FClient) return;
  TvqHttpGateClient* old = FClient;
  FClient = value;
  if (old && old->ModuleManager() == this) old->SetModuleManager(nullptr);
  if (FClient) {
    if (FClient->ModuleManager() != this) FClient->SetModuleManager(this);
    FCompressionLevel = FClient->CompressionLevel();
  }
}

// Returns 0 when no client is linked.
uint32_t TGateModuleManagerBaseCli::ConnectionUID() const { return FClient ? FClient->Info().UID() : 0; }

// Only the login, starting and online states allow sending.
bool TGateModuleManagerBaseCli::CanSend() const {
  return FConnStatus == manager_Login || FConnStatus == manager_Starting || FConnStatus == manager_Online;
}

bool TGateModuleManagerBaseCli::DoSendServer(uint16_t command, const RtcByteArray& data) {
  return FClient && FClient->SendData(command, data);
}

bool TGateModuleManagerBaseCli::DoSendModule(uint32_t moduleID, uint32_t moduleItemID, bool withItem,
                                             uint32_t targetUID, uint16_t command, const RtcByteArray& data) {
  if (!FClient) return false;
  return withItem ? FClient->SendData(moduleID, moduleItemID, targetUID, command, data)
                  : FClient->SendData(moduleID, targetUID, command, data);
}

// Returns false when the state disallows sending, when no client is linked, or when the send
// throws.
bool TGateModuleManagerBaseCli::SendDataToServer(uint16_t command, const RtcByteArray& data) {
  if (!CanSend()) return false;
  try {
    return DoSendServer(command, data);
  } catch (...) {
    return false;
  }
}

bool TGateModuleManagerBaseCli::SendModuleData(uint32_t moduleID, uint32_t targetUID, uint16_t command,
                                               const RtcByteArray& data) {
  if (!CanSend()) return false;
  try {
    return DoSendModule(moduleID, 0, false, targetUID, command, data);
  } catch (...) {
    return false;
  }
}

bool TGateModuleManagerBaseCli::SendModuleItemData(uint32_t moduleID, uint32_t moduleItemID, uint32_t targetUID,
                                                   uint16_t command, const RtcByteArray& data) {
  if (!CanSend()) return false;
  try {
    return DoSendModule(moduleID, moduleItemID, true, targetUID, command, data);
  } catch (...) {
    return false;
  }
}

// Creates a plain request: not internal, with module and item 0 and no target.
TGateCli_ModuleGUIRequest* TGateModuleManagerBaseCli::GUIRequestCreate(const std::string& requestName, uint16_t cmd) {
  return FRequestsSended->Add(false, 0, 0, requestName, nullptr, cmd);
}

// Deletes only a request whose status GUIRequestStatusFinal accepts and that is not already being
// destroyed.
void TGateModuleManagerBaseCli::FreeIfFinal(TGateCli_ModuleGUIRequest* request) {
  if (!request || !GUIRequestStatusFinal(request->Status()) || request->DestroyingRequest()) return;
  try {
    delete request;
  } catch (...) {
  }
}

// Only a request not yet at guiRequestWaitingForResponse is sent, so a request is never sent
// twice. A failed send marks it aborted. Either way it is freed if the resulting status is final.
void TGateModuleManagerBaseCli::GUIRequestSend(TGateCli_ModuleGUIRequest* request) {
  if (!request || request->Status() >= guiRequestWaitingForResponse) return;
  request->SetStatus(guiRequestSending);
  const RtcByteArray payload = vq::ZCompress(request->AsCodeEx(), FCompressionLevel);
  const bool ok = SendDataToServer(20, payload);
  request->SetStatus(ok ? guiRequestWaitingForResponse : guiRequestAborted);
  FreeIfFinal(request);
}

// The payload holds the gateway id, status and error code, each appended by Int2Bytes, followed by
// the compressed response code. A failed send marks the request aborted.
void TGateModuleManagerBaseCli::GUIRequestSendResponse(TGateCli_ModuleGUIRequest* request,
                                                       TGateGUIRequestStatus responseStatus) {
  if (!request) return;
  request->SetStatus(responseStatus);
  RtcByteArray payload = Int2Bytes(request->IdGateway());
  Int2Bytes(static_cast<uint32_t>(responseStatus), payload);
  Int2Bytes(static_cast<uint32_t>(request->ErrorCode()), payload);
  const RtcByteArray z = vq::ZCompress(request->ResponseData().toCodeEx(), FCompressionLevel);
  payload.insert(payload.end(), z.begin(), z.end());
  if (!SendDataToServer(22, payload)) request->SetStatus(guiRequestAborted);
  FreeIfFinal(request);
}

// A status ordered at or below manager_Disconnected is dropped when it repeats, or when it is
// manager_Login while already starting or online. Any other repeat counts as another connection
// try. A change that flips the online flag resets the try count.
void TGateModuleManagerBaseCli::SetConnStatus(TGateModuleManagerCliStatus aStatus) {
  const bool same = aStatus == FConnStatus;
  if (aStatus <= manager_Disconnected &&
      (same || ((FConnStatus == manager_Starting || FConnStatus == manager_Online) && aStatus == manager_Login)))
    return;
  const bool online = aStatus == manager_Online;
  if (same) {
    ++FConnectionTry;
  } else {
    FConnStatus = aStatus;
    if (online != FOnline) {
      FConnectionTry = 0;
      FOnline = online;
    }
  }
  // On every accepted call, the own connection code, when there is one, is registered in the
  // connection list with errors ignored.
  const RtcByteArray own = OwnConnectionCode();
  if (!own.empty()) {
    try {
      Connections()->Add(own);
    } catch (...) {
    }
  }
  ConnStatusChanged();
  // Modules are told only when the online flag flips, e.g. from Starting to Online, not on every
  // state change.
  if (online != FPrevOnline) {
    FPrevOnline = online;
    const auto modules = FModules;  // a module may leave while it is told
    for (auto* m : modules) ModuleStatusUpdate(m, aStatus);
  }
}

void TGateModuleManagerBaseCli::ProcessData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) {
  if (!package) return;
  // Module data needs both a module id and a receiving UID; anything else goes to server handling.
  if (package->ModuleID() != 0 && package->UIDReceiver() != 0)
    ProcessModuleData(sender, package, handled);
  else
    ProcessServerData(sender, package, handled);
}

// Adds or updates the request in the received list and lets the module handle it. If the module
// left it below accepted, it is answered as accepted; otherwise it is freed if final.
void TGateModuleManagerBaseCli::ReceivedGUIRequest(const RtcByteArray& code) {
  TGateCli_ModuleGUIRequest* r = FRequestsReceived->Add(code);
  if (!r) return;
  // Without a module of that id the request stays listed, unanswered.
  TGateBaseModule* m = FindModuleFromID(r->ModuleId());
  if (!m) return;
  const uint32_t id = r->Id();
  m->RequestReceived(r);
  r = FRequestsReceived->FindFromId(id);  // the module may have answered and freed it
  if (!r) return;
  if (r->Status() < guiRequestAccepted) GUIRequestSendResponse(r, guiRequestAccepted);
  else FreeIfFinal(r);
}

// Records the gateway's id for a sent request, so later responses can find it through
// FindFromIdGateway; an unknown local id is ignored.
void TGateModuleManagerBaseCli::RequestAccepted(uint32_t localId, uint32_t gatewayId) {
  if (auto* r = FRequestsSended->FindFromId(localId)) r->SetIdGateway(gatewayId);
}

// Looks in the sent list first, then the received list. Status values past guiRequestTimedRejected
// are clamped to it, so 999 becomes guiRequestTimedRejected.
void TGateModuleManagerBaseCli::RequestResponse(uint32_t gatewayId, uint32_t status, uint32_t errorCode,
                                                const RtcByteArray& response) {
  TGateCli_ModuleGUIRequest* r = FRequestsSended->FindFromIdGateway(gatewayId);
  if (!r) r = FRequestsReceived->FindFromIdGateway(gatewayId);
  if (!r) return;
  r->SetResponse(response);
  r->SetErrorCode(static_cast<int32_t>(errorCode));
  const auto s = static_cast<TGateGUIRequestStatus>(std::min<uint32_t>(status, guiRequestTimedRejected));
  const uint32_t id = r->Id();
  const bool sent = FRequestsSended->Contains(r);
  r->SetStatus(s);
  // The status handler may have freed the request: look it up again before going on.
  r = sent ? FRequestsSended->FindFromId(id) : FRequestsReceived->FindFromId(id);
  if (!r) return;
  if (auto* m = FindModuleFromID(r->ModuleId())) m->ResponseReceived(r);
  // The module's handler may also have freed the request, so it is looked up once more before
  // being freed if final.
  r = sent ? FRequestsSended->FindFromId(id) : FRequestsReceived->FindFromId(id);
  if (r) FreeIfFinal(r);
}
