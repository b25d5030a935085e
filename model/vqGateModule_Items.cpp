// Modules, module items and item connections, and the manager's routing of module messages.
#include <algorithm>
#include <stdexcept>

#include "model/vqGateModule.h"

namespace {
// Only A-Z are folded. Other bytes, including multibyte UTF-8, pass unchanged, so "Chat" and
// "CHAT" match but non-ASCII case differences do not.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

// ---- item connection ----------------------------------------------------------------------------

TGateModuleItemConnection::TGateModuleItemConnection(TGateBaseModuleItem* item) : FItem(item) {}
TGateModuleItemConnection::~TGateModuleItemConnection() = default;

// Each setter notifies only on a real change. The temporary in Add(rec) has no item, so decoding
// into it notifies nobody.
void TGateModuleItemConnection::SetPaused(bool v) {
  if (v == FPaused) return;
  FPaused = v;
  if (FItem) FItem->Notify(this, v ? modItemConnAct_Pause : modItemConnAct_Resume);
}

void TGateModuleItemConnection::SetStatus(TGateConnectionStatus v) {
  if (v == FStatus) return;
  FStatus = v;
  // Counts real status changes only; setting the same value again does not count.
  ++FStatusCount;
  if (FItem) FItem->Notify(this, modItemConnAct_Status);
}

void TGateModuleItemConnection::SetUIStatus(TGateModuleItemConnectionUIStatus v) {
  if (v == FUIStatus) return;
  FUIStatus = v;
  if (FItem) FItem->Notify(this, modItemConnAct_UIStatus);
}

TGatewayObjectConnection* TGateModuleItemConnection::Conn() {
  // A cached pointer is reused only while ConnUID is unchanged. A null result is looked up again
  // on every call. UID 0 or a missing manager leaves the result null.
  if (FConn && FConnForUID == ConnUID) return FConn;
  FConn = nullptr;
  FConnForUID = ConnUID;
  auto* m = FItem && FItem->Module() ? FItem->Module()->ModuleManager() : nullptr;
  if (m && m->Connections() && ConnUID) m->Connections()->FindFromUID(ConnUID, FConn);
  return FConn;
}

std::string TGateModuleItemConnection::DisplayText() {
  auto* c = Conn();
  // Without a connection object the UID is shown as decimal text, for example 1234 gives "1234".
  return c ? c->DisplayText() : std::to_string(ConnUID);
}

std::string TGateModuleItemConnection::ObjImageName() const {
  // Only gcs_Online gives "connected"; Connecting and every other state give "disconnected".
  return std::string(GlobalImgPrefix) + (FStatus == gcs_Online ? "connected" : "disconnected");
}

void TGateModuleItemConnection::SetTotalDownload(int64_t v) {
  if (v == FTotalDownload) return;
  // The item gets the difference, not the new value, so several connections add up. For example,
  // 100 then 250 adds 150. The difference is cast to 32 bits before it is added.
  if (FItem) FItem->TotalDownload += static_cast<uint32_t>(v - FTotalDownload);
  FTotalDownload = v;
}

void TGateModuleItemConnection::SetTotalUpload(int64_t v) {
  if (v == FTotalUpload) return;
  if (FItem) FItem->TotalUpload += static_cast<uint32_t>(v - FTotalUpload);
  FTotalUpload = v;
}

void TGateModuleItemConnection::toRtcRecord(TRtcRecord& rec) const {
  // Keys: t is the type, c the UID, p paused, s the status and u the UI status. fromRtcRecord
  // reads the same keys.
  rec.setInteger("t", ConnType).setCardinal("c", ConnUID).setBoolean("p", FPaused);
  rec.setCardinal("s", static_cast<uint32_t>(FStatus)).setCardinal("u", static_cast<uint32_t>(FUIStatus));
}

void TGateModuleItemConnection::fromRtcRecord(const TRtcRecord& rec) {
  // Wire values are clamped: the type to 0..2, the status to at most gcs_Destroying and the UI
  // status to at most modItemConnUI_Closed. The fields are set directly, so nothing is notified.
  ConnType = static_cast<TGateModuleItemConnectionType>(std::clamp(rec.asInteger("t"), 0, 2));
  ConnUID = rec.asCardinal("c");
  FPaused = rec.asBoolean("p");
  FStatus = static_cast<TGateConnectionStatus>(std::min<uint32_t>(rec.asCardinal("s"), gcs_Destroying));
  FUIStatus = static_cast<TGateModuleItemConnectionUIStatus>(std::min<uint32_t>(rec.asCardinal("u"), modItemConnUI_Closed));
}

// ---- module item --------------------------------------------------------------------------------

TGateBaseModuleItem::TGateBaseModuleItem(TGateBaseModule* aModule, const std::string& aItemName)
    : FModule(aModule), FName(aItemName), FId(ModuleItemCRC16(aItemName)) {}

// RemoveAll frees the connections without any Remove notifications.
TGateBaseModuleItem::~TGateBaseModuleItem() { RemoveAll(); }

uint32_t TGateBaseModuleItem::ModuleID() const {
  if (!FModule) throw std::logic_error("ModuleItem.GetModuleID: Module not assigned");
  return FModule->ModuleID();
}

size_t TGateBaseModuleItem::ConnectionCount() const {
  // FLock guards FConns, FHost and FMy.
  std::lock_guard g(FLock);
  return FConns.size();
}

int TGateBaseModuleItem::CountOnline() const {
  std::lock_guard g(FLock);
  return static_cast<int>(std::count_if(FConns.begin(), FConns.end(), [](auto& c) { return c->Status() == gcs_Online; }));
}

TGateModuleItemConnection* TGateBaseModuleItem::GetFromUID(uint32_t uid) const {
  // UID 0 never matches. The first connection with the UID is returned.
  if (uid == 0) return nullptr;
  std::lock_guard g(FLock);
  for (auto& c : FConns)
    if (c->ConnUID == uid) return c.get();
  return nullptr;
}

void TGateBaseModuleItem::Notify(TGateModuleItemConnection* ic, TGateModuleItemConnectionAction action) {
  // The external handler runs before the virtual hook.
  if (OnItemConnection) OnItemConnection(this, ic, action);
  ItemConnectionNotify(ic, action);
}

void TGateBaseModuleItem::Start() {
  // FStarted makes repeated Start calls do nothing until Stop clears it.
  if (FStarted) return;
  FStarted = true;
  DoStart();
  if (!OnItemConnection) return;
  // The connections are snapshotted under the lock and the handler runs without FLock held. Only
  // OnItemConnection is replayed (every Add first, then every Status), not ItemConnectionNotify.
  std::vector<TGateModuleItemConnection*> conns;
  {
    std::lock_guard g(FLock);
    for (auto& c : FConns) conns.push_back(c.get());
  }
  for (auto* c : conns) OnItemConnection(this, c, modItemConnAct_Add);
  for (auto* c : conns) OnItemConnection(this, c, modItemConnAct_Status);
}

void TGateBaseModuleItem::Stop() {
  if (!FStarted) return;
  FStarted = false;
  DoStop();
}

void TGateBaseModuleItem::Session_Login(uint32_t connUID) {
  if (auto* ic = GetFromUID(connUID))
    if (ic->Status() != gcs_Online) ic->SetStatus(gcs_Connecting);
}

void TGateBaseModuleItem::Session_Logout(uint32_t connUID) {
  // A logout sets Offline whatever the current status is.
  if (auto* ic = GetFromUID(connUID)) ic->SetStatus(gcs_Offline);
}

void TGateBaseModuleItem::toRtcRecord(TRtcRecord& rec) const {
  // rec is cleared first, so it holds only the id, the name and the connections in FConns order.
  rec.Clear();
  rec.setCardinal("i", FId).setString("n", FName);
  TRtcArray arr;
  std::lock_guard g(FLock);
  for (size_t i = 0; i < FConns.size(); ++i) {
    TRtcRecord r;
    FConns[i]->toRtcRecord(r);
    arr.setRecord(i, std::move(r));
  }
  rec.setArray("c", std::move(arr));
}

TGateModuleItemConnection* TGateBaseModuleItem::AddConnection(uint32_t uid, TGateModuleItemConnectionType type) {
  // A known UID returns the existing connection with its type unchanged. UID 0 never matches, so
  // each call with 0 adds a new entry.
  if (auto* ic = GetFromUID(uid)) return ic;
  auto ic = std::make_unique<TGateModuleItemConnection>(this);
  ic->ConnType = type;
  ic->ConnUID = uid;
  auto* raw = ic.get();
  {
    std::lock_guard g(FLock);
    FConns.push_back(std::move(ic));
    const uint32_t own = FModule && FModule->ModuleManager() ? FModule->ModuleManager()->ConnectionUID() : 0;
    // FMy is the connection whose UID equals the manager's own nonzero ConnectionUID.
    if (own != 0 && own == uid) FMy = raw;
    // The first connection that is not a listener becomes the host. For example, a Listener
    // followed by a Both makes the Both the host.
    if (!FHost && type != modItemConnTyp_Listener) FHost = raw;
  }
  // Notified after the lock is released.
  Notify(raw, modItemConnAct_Add);
  return raw;
}

TGateModuleItemConnection* TGateBaseModuleItem::AddConnection(TGatewayObjectConnection* conn) {
  return conn ? AddConnection(conn->UID(), modItemConnTyp_Both) : nullptr;
}

TGateModuleItemConnection* TGateBaseModuleItem::AddHost(TGatewayObjectConnection* conn) {
  auto* ic = conn ? AddConnection(conn->UID(), modItemConnTyp_Host) : nullptr;
  if (ic) {
    std::lock_guard g(FLock);
    // Replaces any earlier host, even when the connection already existed with another type.
    FHost = ic;
  }
  return ic;
}

TGateModuleItemConnection* TGateBaseModuleItem::AddListener(TGatewayObjectConnection* conn) {
  return conn ? AddConnection(conn->UID(), modItemConnTyp_Listener) : nullptr;
}

void TGateBaseModuleItem::Remove(TGatewayObjectConnection* conn) {
  if (conn)
    if (auto* ic = GetFromUID(conn->UID())) Remove(ic);
}

int TGateBaseModuleItem::CountUIActive() const {
  // Only Closed counts as inactive; Hidden connections are counted.
  std::lock_guard g(FLock);
  return static_cast<int>(
      std::count_if(FConns.begin(), FConns.end(), [](auto& c) { return c->UIStatus() != modItemConnUI_Closed; }));
}

TGateModuleItemConnection* TGateBaseModuleItem::Add(const TRtcRecord& rec) {
  // The record is decoded into an itemless temporary. The values are then pushed through the real
  // connection's setters, so each change notifies in the order UI status, status, paused.
  TGateModuleItemConnection temp(nullptr);
  temp.fromRtcRecord(rec);
  auto* ic = GetFromUID(temp.ConnUID);
  if (!ic) ic = AddConnection(temp.ConnUID, temp.ConnType);
  if (!ic) return nullptr;
  // The type is set plainly and does not notify.
  ic->ConnType = temp.ConnType;
  ic->SetUIStatus(temp.UIStatus());
  ic->SetStatus(temp.Status());
  ic->SetPaused(temp.Paused());
  return ic;
}

void TGateBaseModuleItem::Remove(TGateModuleItemConnection* ic) {
  std::unique_ptr<TGateModuleItemConnection> held;
  {
    std::lock_guard g(FLock);
    // A pointer that is not in the list is ignored.
    auto it = std::find_if(FConns.begin(), FConns.end(), [&](auto& p) { return p.get() == ic; });
    if (it == FConns.end()) return;
    // held keeps the connection alive until Notify returns, so Remove handlers can still read it.
    // It is freed when this method returns.
    held = std::move(*it);
    FConns.erase(it);
    if (FHost == ic) FHost = nullptr;
    if (FMy == ic) FMy = nullptr;
  }
  Notify(held.get(), modItemConnAct_Remove);
}

void TGateBaseModuleItem::RemoveAll() {
  std::vector<std::unique_ptr<TGateModuleItemConnection>> all;
  {
    std::lock_guard g(FLock);
    // The entries are freed when all goes out of scope after the lock is released. No
    // notifications are sent.
    all.swap(FConns);
    FHost = FMy = nullptr;
  }
}

// ---- module -------------------------------------------------------------------------------------

TGateBaseModule::TGateBaseModule(TGateModuleManagerBaseCli* aManager, uint32_t aModuleId, const std::string& aName)
    : FManager(aManager), FId(aModuleId), FName(aName) {
  // The module registers with its manager so the manager can route messages by module id.
  if (FManager) FManager->ModuleAdd(this);
}

TGateBaseModule::~TGateBaseModule() {
  // The module leaves the manager before its items are freed.
  if (FManager) FManager->ModuleRemove(this);
  Clear();
}

TGateBaseModuleItem* TGateBaseModule::AddItem(const std::string& aItemName) {
  std::lock_guard g(FLock);
  // Unlike ModuleItemAdd, this does not check for a duplicate id.
  FItems.push_back(std::make_unique<TGateBaseModuleItem>(this, aItemName));
  return FItems.back().get();
}

TGateBaseModuleItem* TGateBaseModule::ModuleItemAdd(std::unique_ptr<TGateBaseModuleItem> item) {
  // A null item or a duplicate id gives null, and a rejected item is freed when its unique_ptr
  // goes out of scope. The id comes from a CRC of the name.
  if (!item || FindModuleItemFromID(item->ModuleItemID())) return nullptr;
  item->FModule = this;
  auto* raw = item.get();
  {
    std::lock_guard g(FLock);
    FItems.push_back(std::move(item));
  }
  // Connections listed before the item joined learn which of them is the manager's own.
  const uint32_t own = FManager ? FManager->ConnectionUID() : 0;
  if (own) {
    // The scan uses the item's own lock, not the module's.
    std::lock_guard g(raw->FLock);
    for (auto& c : raw->FConns)
      if (c->ConnUID == own) raw->FMy = c.get();
  }
  return raw;
}

// Callers iterate this snapshot without FLock held.
std::vector<TGateBaseModuleItem*> TGateBaseModule::Items() const {
  std::vector<TGateBaseModuleItem*> out;
  std::lock_guard g(FLock);
  for (auto& i : FItems) out.push_back(i.get());
  return out;
}

void TGateBaseModule::Session_Login(TGatewayObjectConnection* conn) {
  if (!conn) return;
  // The module hook runs before the item updates.
  ConnectionLogin(conn);
  for (auto* i : Items()) i->Session_Login(conn->UID());
}

void TGateBaseModule::Session_Logout(TGatewayObjectConnection* conn) {
  if (!conn) return;
  ConnectionLogout(conn);
  for (auto* i : Items()) i->Session_Logout(conn->UID());
}

TGateBaseModuleItem* TGateBaseModule::FindModuleItemFromID(uint32_t id) const {
  std::lock_guard g(FLock);
  for (auto& i : FItems)
    if (i->ModuleItemID() == id) return i.get();
  return nullptr;
}

TGateBaseModuleItem* TGateBaseModule::FindModuleItemFromName(const std::string& name) const {
  std::lock_guard g(FLock);
  for (auto& i : FItems)
    if (Lower(i->ModuleItemName()) == Lower(name)) return i.get();
  return nullptr;
}

void TGateBaseModule::FreeItem(TGateBaseModuleItem* item) {
  // held is declared before the guard, so the item is destroyed after the lock is released.
  std::unique_ptr<TGateBaseModuleItem> held;
  std::lock_guard g(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](auto& p) { return p.get() == item; });
  if (it == FItems.end()) return;
  held = std::move(*it);
  FItems.erase(it);
}

void TGateBaseModule::Clear() {
  // all is declared before the guard, so the items are destroyed after the lock is released.
  std::vector<std::unique_ptr<TGateBaseModuleItem>> all;
  std::lock_guard g(FLock);
  all.swap(FItems);
}

// ---- manager routing ----------------------------------------------------------------------------

void TGateModuleManagerBaseCli::ModuleAdd(TGateBaseModule* m) {
  // Null and already-registered modules are ignored. FModules takes no lock.
  if (m && std::find(FModules.begin(), FModules.end(), m) == FModules.end()) FModules.push_back(m);
}
void TGateModuleManagerBaseCli::ModuleRemove(TGateBaseModule* m) { std::erase(FModules, m); }

TGateBaseModule* TGateModuleManagerBaseCli::FindModuleFromID(uint32_t id) const {
  // The first module with the id wins.
  for (auto* m : FModules)
    if (m->ModuleID() == id) return m;
  return nullptr;
}

void TGateModuleManagerBaseCli::ModuleStatusUpdate(TGateBaseModule* module, TGateModuleManagerCliStatus aStatus) {
  if (!module) return;
  auto* conns = Connections();
  // Every listed connection's online state is replayed to the module as a login or logout, null
  // entries are skipped, and then the module hears the new status.
  for (int i = 0; conns && i < conns->Count(); ++i) {
    auto* c = static_cast<TGatewayObjectConnection*>(conns->Item(i));
    if (!c) continue;
    if (c->Online())
      module->Session_Login(c);
    else
      module->Session_Logout(c);
  }
  module->StatusChanged(aStatus);
}

void TGateModuleManagerBaseCli::ClearModuleItems() {
  for (auto* m : FModules) m->Clear();
}

void TGateModuleManagerBaseCli::ModuleData(uint32_t moduleId, uint32_t a, uint32_t b, const RtcByteArray& data) {
  // Unknown modules are ignored. a and b reach ProcessItemRequest unchanged.
  if (auto* m = FindModuleFromID(moduleId)) m->ProcessItemRequest(a, b, data);
}

void TGateModuleManagerBaseCli::FreeModuleItem(uint32_t moduleId, uint32_t itemId) {
  if (auto* m = FindModuleFromID(moduleId))
    if (auto* i = m->FindModuleItemFromID(itemId)) m->FreeItem(i);
}

void TGateModuleManagerBaseCli::AddItemConnection(uint32_t moduleId, uint32_t itemId, const RtcByteArray& code) {
  auto* m = FindModuleFromID(moduleId);
  auto* i = m ? m->FindModuleItemFromID(itemId) : nullptr;
  if (!i) return;
  // Decoding errors and exceptions from Add are swallowed. An unknown module or item is ignored.
  try {
    i->Add(TRtcRecord::FromCodeEx(code));
  } catch (...) {
  }
}

void TGateModuleManagerBaseCli::FreeItemConnection(uint32_t moduleId, uint32_t itemId, uint32_t uid) {
  auto* m = FindModuleFromID(moduleId);
  auto* i = m ? m->FindModuleItemFromID(itemId) : nullptr;
  if (i)
    if (auto* ic = i->GetFromUID(uid)) i->Remove(ic);
}

void TGateModuleManagerBaseCli::SetItemConnectionState(uint32_t moduleId, uint32_t itemId, uint32_t uid, uint8_t status,
                                                       uint8_t uiStatus, bool paused) {
  auto* m = FindModuleFromID(moduleId);
  auto* i = m ? m->FindModuleItemFromID(itemId) : nullptr;
  auto* ic = i ? i->GetFromUID(uid) : nullptr;
  if (!ic) return;
  // Clamped like fromRtcRecord and set in the same order as Add(rec). Unchanged values notify
  // nothing.
  ic->SetUIStatus(static_cast<TGateModuleItemConnectionUIStatus>(std::min<uint8_t>(uiStatus, modItemConnUI_Closed)));
  ic->SetStatus(static_cast<TGateConnectionStatus>(std::min<uint8_t>(status, gcs_Destroying)));
  ic->SetPaused(paused);
}
