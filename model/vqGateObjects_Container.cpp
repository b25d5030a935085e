// The connection and device lists and the container of the four lists.
#include "vqGateObjects.h"

// --- TGatewayListConnections ------------------------------------------------------------------

TGatewayListConnections::~TGatewayListConnections() {
  // Sets the flag before RunDestruction, so code that checks it during teardown sees the list as
  // going away.
  FDestroying = true;
  RunDestruction();
}

TGatewayObjectConnection* TGatewayListConnections::Add(const TRtcRecord& aRec) {
  auto* conn = static_cast<TGatewayObjectConnection*>(AddFromRecord(aRec));
  // After the record is added, a copy of the connection's device is merged into the device list as
  // well.
  if (conn != nullptr) MergeDevice(conn);
  return conn;
}

TGatewayObjectConnection* TGatewayListConnections::Add(const RtcByteArray& aCodeEx) {
  // Empty input, a decode failure or a failing add all give nullptr; exceptions are swallowed.
  if (aCodeEx.empty()) return nullptr;
  TRtcRecord rec;
  try {
    rec = TRtcRecord::FromCodeEx(aCodeEx);
    return Add(rec);
  } catch (...) {
    return nullptr;
  }
}

bool TGatewayListConnections::FindFromRecID(uint32_t aRecId, TGatewayObjectConnection*& aConn) const {
  TvqBaseClass* item = nullptr;
  const bool found = FindByRecId(aRecId, item);
  // aConn is assigned whatever item was returned, even when found is false.
  aConn = static_cast<TGatewayObjectConnection*>(item);
  return found;
}

bool TGatewayListConnections::FindFromUID(uint32_t aUID, TGatewayObjectConnection*& aConn) const {
  aConn = nullptr;
  // UID 0 never matches. The scan runs from the last item to the first, so if UIDs repeat, the
  // highest index wins.
  if (aUID == 0) return false;
  for (int i = Count(); i-- > 0;) {
    if (Item(i)->UID() == aUID) {
      aConn = Item(i);
      return true;
    }
  }
  return false;
}

void TGatewayListConnections::RemoveFromUID(uint32_t aUID) {
  TGatewayObjectConnection* conn = nullptr;
  if (FindFromUID(aUID, conn)) Remove(conn);
}

void TGatewayListConnections::Remove(TGatewayObjectConnection* aConn) {
  if (aConn != nullptr) TvqAbsClass::Free(aConn);
}

bool TGatewayListConnections::FindItem(TvqBaseClass*& item, const TRtcRecord& rec) {
  TGatewayObjectConnection* conn = nullptr;
  // Connections are matched by the UID in the session sub-record "s", key "u", not by record id as
  // devices are.
  const bool found = FindFromUID(rec.asRecord("s").asCardinal("u"), conn);
  item = conn;
  return found;
}

// Handler exceptions are swallowed, so a faulty listener cannot break list updates.
void TGatewayListConnections::Event(TGatewayObjectConnection* conn, TGatewayObjectAction action) {
  if (!FOnItemEvent) return;
  try {
    FOnItemEvent(this, conn, action);
  } catch (...) {
  }
}

void TGatewayListConnections::CountersChanged() {
  if (!FOnCountersChanged) return;
  try {
    FOnCountersChanged(this);
  } catch (...) {
  }
}

void TGatewayListConnections::MergeDevice(TGatewayObjectConnection* conn) {
  if (FGatewayObjects != nullptr && FGatewayObjects->Devices() != nullptr) {
    // The device list's Add takes the device through its CodeEx form, so that list is handed an
    // encoded record rather than this pointer.
    FGatewayObjects->Devices()->Add(conn->Device());
  }
}

void TGatewayListConnections::ItemVisibleChanged(TvqBaseClass* item) {
  TvqBaseListClass::ItemVisibleChanged(item);
  auto* conn = static_cast<TGatewayObjectConnection*>(item);
  // Becoming visible adds one to the online or offline counter, picked by the current state;
  // hiding subtracts one. For example, hiding an offline connection lowers FCountOffline by 1.
  const int step = conn->Visible() ? 1 : -1;
  (conn->Online() ? FCountOnline : FCountOffline) += step;
  CountersChanged();
}

void TGatewayListConnections::ConnLoggedInOut(TGatewayObjectConnection* conn, bool loggedIn) {
  // Hidden connections do not touch the counters. A login moves one count from offline to online,
  // and a logout moves it back. The device is merged again so the device list gets the state after
  // the change.
  if (!conn->Visible()) return;
  FCountOnline += loggedIn ? 1 : -1;
  FCountOffline += loggedIn ? -1 : 1;
  CountersChanged();
  MergeDevice(conn);
}

void TGatewayListConnections::ItemAdded(TvqBaseClass* item) {
  auto* conn = static_cast<TGatewayObjectConnection*>(item);
  conn->SetOnLogin([this](TGatewayObjectConnection* c) { ConnLoggedInOut(c, true); });
  conn->SetOnLogout([this](TGatewayObjectConnection* c) { ConnLoggedInOut(c, false); });
  Event(conn, gateObjAct_Add);
  // The Login event is raised on add only outside an update; Add is always raised.
  if (conn->Online() && !Updating()) Event(conn, gateObjAct_Login);
}

void TGatewayListConnections::ItemChanged(TvqBaseClass* item) {
  Event(static_cast<TGatewayObjectConnection*>(item), gateObjAct_Change);
}

void TGatewayListConnections::ItemRemoved(TvqBaseClass* item) {
  auto* conn = static_cast<TGatewayObjectConnection*>(item);
  // The connection is hidden and unhooked from login and logout before the Remove event, so later
  // online changes no longer reach this list's counters.
  conn->SetVisible(false);
  conn->SetOnLogin(nullptr);
  conn->SetOnLogout(nullptr);
  Event(conn, gateObjAct_Remove);
}

// --- TGatewayListDevices ----------------------------------------------------------------------

TGatewayListDevices::~TGatewayListDevices() {
  FDestroying = true;
  RunDestruction();
}

TGatewayObjectDevice* TGatewayListDevices::Add(const RtcByteArray& aCodeEx) {
  return static_cast<TGatewayObjectDevice*>(AddFromCodeEx(aCodeEx));
}

TGatewayObjectDevice* TGatewayListDevices::Add(const TRtcRecord& aRec) {
  return static_cast<TGatewayObjectDevice*>(AddFromRecord(aRec));
}

TGatewayObjectDevice* TGatewayListDevices::Add(const TGatewayObjectDevice* aDevice) {
  return aDevice != nullptr ? Add(aDevice->AsCodeEx()) : nullptr;
}

bool TGatewayListDevices::FindFromRecId(uint32_t aRecId, TGatewayObjectDevice*& aDevice) const {
  TvqBaseClass* item = nullptr;
  const bool found = FindByRecId(aRecId, item);
  aDevice = static_cast<TGatewayObjectDevice*>(item);
  return found;
}

void TGatewayListDevices::RemoveFromRecId(uint32_t aRecId) {
  TGatewayObjectDevice* device = nullptr;
  if (FindFromRecId(aRecId, device)) Remove(device);
}

void TGatewayListDevices::Remove(TGatewayObjectDevice* aDevice) {
  if (aDevice != nullptr) TvqAbsClass::Free(aDevice);
}

bool TGatewayListDevices::FindItem(TvqBaseClass*& item, const TRtcRecord& rec) {
  return FindByRecId(RecIdOf(rec), item);
}

void TGatewayListDevices::Event(TGatewayObjectDevice* device, TGatewayObjectAction action) {
  if (!FOnDeviceEvent) return;
  try {
    FOnDeviceEvent(this, device, action);
  } catch (...) {
  }
}

// Same counter rule as for connections, but the device list raises no counters-changed
// notification.
void TGatewayListDevices::DeviceLoggedInOut(TGatewayObjectDevice* device, bool loggedIn) {
  if (!device->Visible()) return;
  FCountOnline += loggedIn ? 1 : -1;
  FCountOffline += loggedIn ? -1 : 1;
}

void TGatewayListDevices::ItemAdded(TvqBaseClass* item) {
  auto* device = static_cast<TGatewayObjectDevice*>(item);
  device->SetOnLogin([this](TGatewayObjectDevice* d) { DeviceLoggedInOut(d, true); });
  device->SetOnLogout([this](TGatewayObjectDevice* d) { DeviceLoggedInOut(d, false); });
  Event(device, gateObjAct_Add);
  if (device->Online() && !Updating()) Event(device, gateObjAct_Login);
}

void TGatewayListDevices::ItemChanged(TvqBaseClass* item) {
  Event(static_cast<TGatewayObjectDevice*>(item), gateObjAct_Change);
}

void TGatewayListDevices::ItemRemoved(TvqBaseClass* item) {
  auto* device = static_cast<TGatewayObjectDevice*>(item);
  device->SetVisible(false);
  device->SetOnLogin(nullptr);
  device->SetOnLogout(nullptr);
  Event(device, gateObjAct_Remove);
}

// --- TGatewayObjects --------------------------------------------------------------------------

TGatewayObjects::TGatewayObjects()
    : FConnections(new TGatewayListConnections(this)),
      FDevices(new TGatewayListDevices(this)),
      FDeviceGroups(new TGatewayListDeviceGroups(this)),
      FUsers(new TGatewayListUsers(this)) {}

TGatewayObjects::~TGatewayObjects() {
  // Connections go first; their DoChanged reaches the user list through this container, so users
  // must outlive them.
  FConnections.reset();
  FUsers.reset();
  FDevices.reset();
  FDeviceGroups.reset();
}

bool TGatewayObjects::Get(TGatewayBaseObject*& obj, const std::string& aObjClassName, uint32_t aObjId) const {
  obj = nullptr;
  // Fails on an empty class name or id 0. An unknown class name (device groups included) also
  // gives false, with obj left null.
  if (aObjClassName.empty() || aObjId == 0) return false;
  TvqBaseListClass* list = nullptr;
  if (aObjClassName == GateObjClassConnection) {
    list = FConnections.get();
  } else if (aObjClassName == GateObjClassDevice) {
    list = FDevices.get();
  } else if (aObjClassName == GateObjClassUser) {
    list = FUsers.get();
  }
  if (list != nullptr) obj = static_cast<TGatewayBaseObject*>(list->GetFromObjId(aObjId));
  return obj != nullptr;
}

bool TGatewayObjects::GetConnectionList(TGatewayObjectList* list, TGatewayBaseObject* obj) const {
  // Adds obj only if it is a connection; any other object or a null list gives false.
  if (list == nullptr || dynamic_cast<TGatewayObjectConnection*>(obj) == nullptr) return false;
  list->Add(obj);
  return true;
}
