#pragma once
// The parties the gateway serves, as change-tracked objects with a record form, their typed
// lists, and the reference list (class name + id per entry) that remembers what was added and
// removed since its last reset, so that only the difference travels.
//
// The class names "TGatewayObjectConnection", "TGatewayObjectDevice", "TGatewayObjectUser" and
// "TGatewayObjectDeviceGroup" are part of the wire format (field names of reference-list records,
// target classes of GUI requests) and are compared exactly as written.
//
// Lifetime and threading as in vqClasses.h: heap objects released with Free, one thread at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/vqClasses.h"
#include "model/vqDeviceKinds.h"
#include "model/vqGateClasses.h"

// Every object and list event of the object model and the account records. Ordinals travel.
enum TGatewayObjectAction : int32_t {
  gateObjAct_Add,
  gateObjAct_AccessManager,
  gateObjAct_Change,
  gateObjAct_Clear,
  gateObjAct_Status,
  gateObjAct_Select,
  gateObjAct_Unselect,
  gateObjAct_UpdateBegin,
  gateObjAct_UpdateEnd,
  gateObjAct_Login,
  gateObjAct_Logout,
  gateObjAct_Remove,
  gateObjAct_SaveToDB,
  gateObjAct_DeleteFromDB,
};

inline constexpr const char* GateObjClassConnection = "TGatewayObjectConnection";
inline constexpr const char* GateObjClassDevice = "TGatewayObjectDevice";
inline constexpr const char* GateObjClassUser = "TGatewayObjectUser";
inline constexpr const char* GateObjClassDeviceGroup = "TGatewayObjectDeviceGroup";

// Image-name prefixes of the GUI toolkit's image kinds.
inline constexpr const char* GlobalImgPrefix = "GlobalImg_";
inline constexpr const char* DeviceTypeImgPrefix = "DeviceTypeImg_";
inline constexpr const char* GateObjectImgPrefix = "GateObjectImg_";

class TGatewayObjects;
class TGatewayObjectList;

// Root of the gateway objects: the object id is the record id.
class TGatewayAbsObject : public TvqBaseClass {
 public:
  using TvqBaseClass::TvqBaseClass;

  uint32_t GetObjId() const override { return FRecInfo.Id(); }
  void SetObjId(uint32_t value) override { FRecInfo.SetId(value); }

  bool isDeleted() const { return FRecInfo.isDeleted(); }
  // True stamps the delete time once; either way a changed record info marks the object.
  void SetIsDeleted(bool value);

  // The wire name of the object's class.
  virtual const char* ClassName() const = 0;
  std::string DisplayText() const { return GetDisplayText(); }
  std::string ObjType() const { return GetObjType(); }
  std::string ObjImageName() const { return GetObjImageName(); }

 protected:
  virtual std::string GetDisplayText() const = 0;
  virtual std::string GetObjType() const = 0;
  virtual std::string GetObjImageName() const = 0;
};

class TGatewayBaseObject : public TGatewayAbsObject {
 public:
  using TGatewayAbsObject::TGatewayAbsObject;
};

// A group of objects. Its member list is never filled by this program.
class TGatewayBaseObjectGroup : public TGatewayAbsObject {
 public:
  using TGatewayAbsObject::TGatewayAbsObject;
  ~TGatewayBaseObjectGroup() override;
  TGatewayObjectList* Items() const { return FItems.get(); }
  int ItemCount() const;

 private:
  TvqOwned<TGatewayObjectList> FItems;
};

// A manager account's user data.
class TGatewayObjectUser : public TGatewayBaseObject {
 public:
  using TUserNotify = std::function<void(TGatewayObjectUser* sender)>;

  using TGatewayBaseObject::TGatewayBaseObject;
  ~TGatewayObjectUser() override;

  const char* ClassName() const override { return GateObjClassUser; }
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  // Copies the record info and the profile (not Active, Avatar, Online, UID). Null does nothing.
  void Assign(const TGatewayObjectUser* aSource);
  void AssignTo(TGatewayObjectUser* aTarget) const;

  bool Online() const { return FOnline; }
  // Fires OnLogin or OnLogout when the value changes; not a change of the record.
  void SetOnline(bool value);
  uint32_t UID = 0;  // plain, not part of the record
  const RtcByteArray& Avatar() const { return FAvatar; }
  void SetAvatar(const RtcByteArray& value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  const std::string& Surename() const { return FSurename; }
  void SetSurename(const std::string& value);
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& value);
  TvqGender Gender() const { return FGender; }
  void SetGender(TvqGender value);
  const std::string& Username() const { return FUsername; }
  void SetUsername(const std::string& value);
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value);
  const std::string& EMail() const { return FEMail; }
  void SetEMail(const std::string& value);
  const std::string& CellPhone() const { return FCellPhone; }
  void SetCellPhone(const std::string& value);
  bool CellPhoneValid() const { return FCellPhoneValid; }
  void SetCellPhoneValid(bool value);
  TvqUserType UserType() const { return FUserType; }
  void SetUserType(TvqUserType value);
  bool Active() const { return FActive; }
  void SetActive(bool value);

  void SetOnLogin(TUserNotify handler) { FOnLogin = std::move(handler); }
  void SetOnLogout(TUserNotify handler) { FOnLogout = std::move(handler); }

 protected:
  std::string GetDisplayText() const override;
  std::string GetObjType() const override { return "Yönetici"; }
  std::string GetObjImageName() const override;

 private:
  template <class T>
  void Store(T& field, const T& value);

  bool FOnline = false;
  RtcByteArray FAvatar;
  std::string FName;
  std::string FSurename;
  std::string FTitle;
  TvqGender FGender = ugMan;
  std::string FUsername;
  std::string FPassword;
  std::string FEMail;
  std::string FCellPhone;
  bool FCellPhoneValid = false;
  TvqUserType FUserType = lcutSuperAdmin;
  bool FActive = false;
  TUserNotify FOnLogin;
  TUserNotify FOnLogout;
};

class TGatewayObjectDeviceGroup : public TGatewayBaseObjectGroup {
 public:
  using TGatewayBaseObjectGroup::TGatewayBaseObjectGroup;

  const char* ClassName() const override { return GateObjClassDeviceGroup; }
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  bool IsSystemGroup() const { return FIsSystemGroup; }
  void SetIsSystemGroup(bool value);

 protected:
  std::string GetDisplayText() const override { return FName; }
  std::string GetObjType() const override { return "Cihaz Grubu"; }
  std::string GetObjImageName() const override { return std::string(GateObjectImgPrefix) + "DeviceGroup"; }

 private:
  std::string FName;
  bool FIsSystemGroup = false;
};

// A machine as the gateway knows it.
class TGatewayObjectDevice : public TGatewayBaseObject {
 public:
  using TDeviceNotify = std::function<void(TGatewayObjectDevice* sender)>;

  using TGatewayBaseObject::TGatewayBaseObject;
  ~TGatewayObjectDevice() override;

  const char* ClassName() const override { return GateObjClassDevice; }
  // Never raises for bad data: what could be read is kept and the result is true.
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  // Loads this machine's device record, keeping the own record info.
  void AssignFromDevice();
  // Same hardware id (not empty), name, OS name, OS type, OS version and type.
  bool IsSameDevice(const TGatewayObjectDevice* aDevice) const;
  // The OS name holds "server" (ASCII case ignored).
  bool IsServer() const;
  // "64 bit", "32 bit" or "" by OS.
  std::string OSArchitecture() const;

  bool Online() const { return FOnline; }
  // Fires OnLogin or OnLogout when the value changes; not a change of the record.
  void SetOnline(bool value);
  bool isLocalNetwork = false;  // plain

  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& value);
  const std::string& HardwareID() const { return FHardwareID; }
  void SetHardwareID(const std::string& value);
  const std::string& IPConnected() const { return FIPConnected; }
  void SetIPConnected(const std::string& value);
  const std::string& IPGateway() const { return FIPGateway; }
  void SetIPGateway(const std::string& value);
  const std::string& IPLocal() const { return FIPLocal; }
  void SetIPLocal(const std::string& value);
  const std::string& IPRemote() const { return FIPRemote; }
  // Keeps the part before the first "!" (an address followed by a port).
  void SetIPRemote(const std::string& value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  TDeviceOS OS() const { return FOS; }
  // Derives Typ from the OS while Typ is still unknown.
  void SetOS(TDeviceOS value);
  const std::string& OSBuild() const { return FOSBuild; }
  void SetOSBuild(const std::string& value);
  const std::string& OSName() const { return FOSName; }
  // A server OS name turns an unknown or PC type into Server.
  void SetOSName(const std::string& value);
  const std::string& OSServicePack() const { return FOSServicePack; }
  void SetOSServicePack(const std::string& value);
  const std::string& OSVersion() const { return FOSVersion; }
  void SetOSVersion(const std::string& value);
  TDeviceType Typ() const { return FTyp; }
  void SetTyp(TDeviceType value);
  TDeviceOSType OSType() const { return FOSType; }
  void SetOSType(TDeviceOSType value);
  uint32_t StorageSize() const { return FStorageSize; }
  void SetStorageSize(uint32_t value);
  uint32_t StorageSpace() const { return FStorageSpace; }
  void SetStorageSpace(uint32_t value);
  uint32_t MemorySize() const { return FMemorySize; }
  void SetMemorySize(uint32_t value);
  uint32_t MemorySpace() const { return FMemorySpace; }
  void SetMemorySpace(uint32_t value);

  void SetOnChange(TDeviceNotify handler) { FOnChange = std::move(handler); }
  void SetOnLogin(TDeviceNotify handler) { FOnLogin = std::move(handler); }
  void SetOnLogout(TDeviceNotify handler) { FOnLogout = std::move(handler); }

 protected:
  void DoChanged() override;
  std::string GetDisplayText() const override { return FName; }
  std::string GetObjType() const override { return "Cihaz"; }
  std::string GetObjImageName() const override;

 private:
  template <class T>
  void Store(T& field, const T& value);
  void ReadRecord(const TRtcRecord& rec);

  bool FOnline = false;
  std::string FDescription;
  std::string FHardwareID;
  std::string FIPConnected;
  std::string FIPGateway;
  std::string FIPLocal;
  std::string FIPRemote;
  std::string FName;
  TDeviceOS FOS = qxosUnknown;
  std::string FOSBuild;
  std::string FOSName;
  std::string FOSServicePack;
  std::string FOSVersion;
  TDeviceType FTyp = qxudtUnknown;
  TDeviceOSType FOSType = qxostUnknown;
  uint32_t FStorageSize = 0;
  uint32_t FStorageSpace = 0;
  uint32_t FMemorySize = 0;
  uint32_t FMemorySpace = 0;
  TDeviceNotify FOnChange;
  TDeviceNotify FOnLogin;
  TDeviceNotify FOnLogout;
};

// A program logged in to the gateway, with its machine, session, adapters, details and logins.
class TGatewayObjectConnection : public TGatewayBaseObject {
 public:
  using TConnectionNotify = std::function<void(TGatewayObjectConnection* sender)>;

  explicit TGatewayObjectConnection(TvqAbsClass* aOwner = nullptr);
  ~TGatewayObjectConnection() override;

  const char* ClassName() const override { return GateObjClassConnection; }
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;
  // The code bytes of the record without "dt", "ci", "l" and "o": the own login description.
  RtcByteArray toLoginDataEx() const;
  // Refreshes this machine's facts and copies them into Device, NetAdapters and Session.
  void Refresh();
  // AppVersion without its points as a number; 0 when empty or not a number.
  int64_t AppVersionAsInteger() const;

  bool Online() const { return FOnline; }
  // Becoming online clears the deleted state; a change marks the connection and fires
  // OnLogin or OnLogout.
  virtual void SetOnline(bool value);

  std::string InternetIP;  // plain
  std::string AppVersion;  // plain
  bool Deleted = false;    // plain
  int64_t TotalDownload = 0;
  int64_t TotalUpload = 0;

  TGateInfoLogon* Logon() const { return FLogon.get(); }
  TGatewayObjectDevice* Device() const { return FDevice.get(); }
  TGateInfoNetworkAdapters* NetAdapters() const { return FNetAdapters.get(); }
  TGateInfoDetails* Details() const { return FDetails.get(); }
  TGateInfoSession* Session() const { return FSession.get(); }

  const std::string& RealServerCode() const { return FRealServerCode; }
  void SetRealServerCode(const std::string& value);
  bool isLocalNetwork() const { return FisLocalNetwork; }
  void SetIsLocalNetwork(bool value);
  bool IsRemoteHelp() const { return FIsRemoteHelp; }
  void SetIsRemoteHelp(bool value);
  TGatewayObjectUser* User() const { return FUser; }
  // A different user also becomes the session's manager e-mail and password.
  void SetUser(TGatewayObjectUser* value);
  uint32_t UID() const { return FSession ? FSession->UID() : 0; }
  void SetUID(uint32_t value);
  TGateConnectionType ConnType() const { return FSession ? FSession->ConnType() : connTypeUnknown; }
  void SetConnType(TGateConnectionType value);

  void SetOnLogin(TConnectionNotify handler) { FOnLogin = std::move(handler); }
  void SetOnLogout(TConnectionNotify handler) { FOnLogout = std::move(handler); }

 protected:
  void DoChanged() override;
  void DoChangesReset() override;
  void BeforeDestruction() noexcept override;
  std::string GetDisplayText() const override;
  std::string GetObjType() const override { return "Terminal"; }
  std::string GetObjImageName() const override;

 private:
  void ReadRecord(const TRtcRecord& rec);

  bool FOnline = false;
  TvqOwned<TGateInfoLogon> FLogon;
  TvqOwned<TGatewayObjectDevice> FDevice;
  TvqOwned<TGateInfoNetworkAdapters> FNetAdapters;
  TvqOwned<TGateInfoDetails> FDetails;
  TvqOwned<TGateInfoSession> FSession;
  std::string FRealServerCode;
  bool FisLocalNetwork = false;
  TGatewayObjectUser* FUser = nullptr;
  bool FIsRemoteHelp = false;
  TConnectionNotify FOnLogin;
  TConnectionNotify FOnLogout;
};

// --- typed lists ------------------------------------------------------------------------------

// Common part of the four typed lists: online/offline counters and the owning container.
class TGatewayBaseListClass : public TvqBaseListClass {
 public:
  explicit TGatewayBaseListClass(TGatewayObjects* aGatewayObjects = nullptr)
      : TvqBaseListClass(nullptr), FGatewayObjects(aGatewayObjects) {}

  int CountOnline() const { return FCountOnline; }
  int CountOffline() const { return FCountOffline; }
  TGatewayObjects* GatewayObjects() const { return FGatewayObjects; }
  void SetGatewayObjects(TGatewayObjects* value) { FGatewayObjects = value; }

  // Frees every item; the counters start again at 0.
  void Clear() override;

 protected:
  // The last item (searching from the end) whose record id is `id`; false for 0.
  bool FindByRecId(uint32_t id, TvqBaseClass*& item) const;
  // The record id of an incoming object record: "i" of its "r" sub-record, or a bare id in "r".
  static uint32_t RecIdOf(const TRtcRecord& rec);

  int FCountOnline = 0;
  int FCountOffline = 0;
  TGatewayObjects* FGatewayObjects;
};

class TGatewayListUsers : public TGatewayBaseListClass {
 public:
  using TUserEvent =
      std::function<void(TGatewayListUsers* sender, TGatewayObjectUser* aUser, TGatewayObjectAction action)>;

  using TGatewayBaseListClass::TGatewayBaseListClass;
  ~TGatewayListUsers() override;

  TGatewayObjectUser* Add(const RtcByteArray& aCodeEx);
  TGatewayObjectUser* Add(const TRtcRecord& aRec);
  TGatewayObjectUser* Item(int index) const { return static_cast<TGatewayObjectUser*>(TvqBaseListClass::Item(index)); }
  // The e-mail is trimmed and lower-cased (ASCII) first; false for an empty one.
  bool FindFromEMail(const std::string& aEMail, TGatewayObjectUser*& aUser) const;
  bool FindFromRecId(uint32_t aRecId, TGatewayObjectUser*& aUser) const;
  TGatewayObjectUser* GetFromEMail(const std::string& aEMail) const;
  void RemoveFromEMail(const std::string& aEMail);
  void RemoveFromRecId(uint32_t aRecId);
  void Remove(TGatewayObjectUser* aUser);

  void SetOnUserEvent(TUserEvent handler) { FOnUserEvent = std::move(handler); }

 protected:
  TvqOwned<TvqBaseClass> NewItem() override { return TvqOwned<TvqBaseClass>(new TGatewayObjectUser()); }
  bool FindItem(TvqBaseClass*& item, const TRtcRecord& rec) override;
  std::string GetObjImageName() const override { return std::string(GateObjectImgPrefix) + "Admin_Outline"; }
  std::string GetObjType() const override { return "Yöneticiler"; }
  void ItemAdded(TvqBaseClass* item) override;
  void ItemChanged(TvqBaseClass* item) override;
  void ItemRemoved(TvqBaseClass* item) override;

 private:
  void Event(TGatewayObjectUser* user, TGatewayObjectAction action);
  void UserLoggedIn(TGatewayObjectUser* user);
  void UserLoggedOut(TGatewayObjectUser* user);
  TUserEvent FOnUserEvent;
};

class TGatewayListDeviceGroups : public TGatewayBaseListClass {
 public:
  using TDeviceGroupEvent = std::function<void(TGatewayListDeviceGroups* sender, TGatewayObjectDeviceGroup*& group,
                                               TGatewayObjectAction action)>;

  using TGatewayBaseListClass::TGatewayBaseListClass;
  ~TGatewayListDeviceGroups() override;

  TGatewayObjectDeviceGroup* Add(const RtcByteArray& aCodeEx);
  TGatewayObjectDeviceGroup* Add(const TRtcRecord& aRec);
  // Merges a copy of the group (matched by record id).
  TGatewayObjectDeviceGroup* Add(const TGatewayObjectDeviceGroup* aGroup);
  TGatewayObjectDeviceGroup* Item(int index) const {
    return static_cast<TGatewayObjectDeviceGroup*>(TvqBaseListClass::Item(index));
  }
  bool FindFromRecId(uint32_t aRecId, TGatewayObjectDeviceGroup*& aGroup) const;
  void RemoveFromRecId(uint32_t aRecId);
  void Remove(TGatewayObjectDeviceGroup* aGroup);

  void SetOnDeviceGroupEvent(TDeviceGroupEvent handler) { FOnDeviceGroupEvent = std::move(handler); }

 protected:
  TvqOwned<TvqBaseClass> NewItem() override { return TvqOwned<TvqBaseClass>(new TGatewayObjectDeviceGroup()); }
  bool FindItem(TvqBaseClass*& item, const TRtcRecord& rec) override;
  std::string GetObjImageName() const override { return std::string(GateObjectImgPrefix) + "DeviceGroup"; }
  std::string GetObjType() const override { return "Cihaz Grupları"; }
  void ItemAdded(TvqBaseClass* item) override;
  void ItemChanged(TvqBaseClass* item) override;
  void ItemRemoved(TvqBaseClass* item) override;

 private:
  void Event(TGatewayObjectDeviceGroup* group, TGatewayObjectAction action);
  TDeviceGroupEvent FOnDeviceGroupEvent;
};

class TGatewayListConnections : public TGatewayBaseListClass {
 public:
  using TConnectionEvent = std::function<void(TGatewayListConnections* sender, const TGatewayObjectConnection* conn,
                                              TGatewayObjectAction action)>;
  using TNotifyEvent = std::function<void(TGatewayListConnections* sender)>;

  using TGatewayBaseListClass::TGatewayBaseListClass;
  ~TGatewayListConnections() override;

  // Merges the record, then the connection's device into the container's devices.
  TGatewayObjectConnection* Add(const TRtcRecord& aRec);
  TGatewayObjectConnection* Add(const RtcByteArray& aCodeEx);
  TGatewayObjectConnection* Item(int index) const {
    return static_cast<TGatewayObjectConnection*>(TvqBaseListClass::Item(index));
  }
  bool FindFromRecID(uint32_t aRecId, TGatewayObjectConnection*& aConn) const;
  bool FindFromUID(uint32_t aUID, TGatewayObjectConnection*& aConn) const;
  void RemoveFromUID(uint32_t aUID);
  void Remove(TGatewayObjectConnection* aConn);

  void SetOnItemEvent(TConnectionEvent handler) { FOnItemEvent = std::move(handler); }
  void SetOnCountersChanged(TNotifyEvent handler) { FOnCountersChanged = std::move(handler); }

 protected:
  TvqOwned<TvqBaseClass> NewItem() override { return TvqOwned<TvqBaseClass>(new TGatewayObjectConnection()); }
  bool FindItem(TvqBaseClass*& item, const TRtcRecord& rec) override;
  void ItemVisibleChanged(TvqBaseClass* item) override;
  std::string GetObjImageName() const override { return std::string(GateObjectImgPrefix) + "DeviceGroup"; }
  std::string GetObjType() const override { return "Terminaller"; }
  void ItemAdded(TvqBaseClass* item) override;
  void ItemChanged(TvqBaseClass* item) override;
  void ItemRemoved(TvqBaseClass* item) override;

 private:
  void Event(TGatewayObjectConnection* conn, TGatewayObjectAction action);
  void CountersChanged();
  void MergeDevice(TGatewayObjectConnection* conn);
  void ConnLoggedInOut(TGatewayObjectConnection* conn, bool loggedIn);
  TConnectionEvent FOnItemEvent;
  TNotifyEvent FOnCountersChanged;
};

class TGatewayListDevices : public TGatewayBaseListClass {
 public:
  using TDeviceEvent = std::function<void(TGatewayListDevices* sender, TGatewayObjectDevice*& device,
                                          TGatewayObjectAction action)>;

  using TGatewayBaseListClass::TGatewayBaseListClass;
  ~TGatewayListDevices() override;

  TGatewayObjectDevice* Add(const RtcByteArray& aCodeEx);
  TGatewayObjectDevice* Add(const TRtcRecord& aRec);
  // Merges a copy of the device (matched by record id).
  TGatewayObjectDevice* Add(const TGatewayObjectDevice* aDevice);
  TGatewayObjectDevice* Item(int index) const {
    return static_cast<TGatewayObjectDevice*>(TvqBaseListClass::Item(index));
  }
  bool FindFromRecId(uint32_t aRecId, TGatewayObjectDevice*& aDevice) const;
  void RemoveFromRecId(uint32_t aRecId);
  void Remove(TGatewayObjectDevice* aDevice);

  void SetOnDeviceEvent(TDeviceEvent handler) { FOnDeviceEvent = std::move(handler); }

 protected:
  TvqOwned<TvqBaseClass> NewItem() override { return TvqOwned<TvqBaseClass>(new TGatewayObjectDevice()); }
  bool FindItem(TvqBaseClass*& item, const TRtcRecord& rec) override;
  std::string GetObjImageName() const override { return std::string(DeviceTypeImgPrefix) + "laptop_outline"; }
  std::string GetObjType() const override { return "Cihazlar"; }
  void ItemAdded(TvqBaseClass* item) override;
  void ItemChanged(TvqBaseClass* item) override;
  void ItemRemoved(TvqBaseClass* item) override;

 private:
  void Event(TGatewayObjectDevice* device, TGatewayObjectAction action);
  void DeviceLoggedInOut(TGatewayObjectDevice* device, bool loggedIn);
  TDeviceEvent FOnDeviceEvent;
};

// --- reference list ---------------------------------------------------------------------------

// One entry of a reference list. Obj is a reference that may be null.
struct TGatewayObjectListItem {
  TGatewayBaseObject* Obj = nullptr;
  uint32_t ObjId = 0;
  std::string ObjClassName;
};

// Class name + id entries with the entries added (New) and removed (Removed) since the last
// reset. Full form: "l" = {class name: [ids]}; change form: "n" and "r" records of that shape.
class TGatewayObjectList : public TvqAbsClass {
 public:
  using TItemEvent =
      std::function<void(TGatewayObjectList* sender, const TGatewayObjectListItem* item, TGatewayObjectAction action)>;

  explicit TGatewayObjectList(TGatewayObjects* aGatewayObjects = nullptr);
  ~TGatewayObjectList() override;

  // Full form: when "l" is present the list is replaced by it (every entry counts as new).
  virtual bool fromRtcRecord(const TRtcRecord& rec);
  // Change form: false and nothing done without "n".
  virtual bool fromRtcRecord_Changes(const TRtcRecord& rec);
  virtual void toRtcRecord(TRtcRecord& rec) const;
  virtual void toRtcRecord_Changes(TRtcRecord& rec) const;

  virtual TGatewayObjectListItem* Add(TGatewayBaseObject* aObject);
  virtual TGatewayObjectListItem* Add(const std::string& aObjClassName, uint32_t aObjId, TGatewayBaseObject* aObject);
  virtual bool Get(TGatewayObjectListItem*& item, const TGatewayBaseObject* aObject) const;
  virtual bool Get(TGatewayObjectListItem*& item, const std::string& aObjClassName, uint32_t aObjId) const;
  virtual bool Exists(const TGatewayBaseObject* aObject) const;
  virtual bool Exists(const std::string& aObjClassName, uint32_t aObjId) const;
  virtual void Remove(const TGatewayBaseObject* aObject);
  virtual void Remove(TGatewayObjectListItem* item);
  virtual void Remove(const std::string& aObjClassName, uint32_t aObjId);
  // Removes every entry, last first (each is recorded as removed unless it was new).
  virtual void Clear();
  // Forgets the recorded changes; the list counts as unchanged.
  void ResetChanges();
  // Takes Src's entries and its recorded changes.
  void Assign(const TGatewayObjectList* src);

  int Count() const { return static_cast<int>(FItems.size()); }
  int CountNew() const { return static_cast<int>(FItems_New.size()); }
  int CountRemoved() const { return static_cast<int>(FItems_Removed.size()); }
  // Null outside the list.
  TGatewayObjectListItem* pItem_Get(int index) const;
  TGatewayObjectListItem* pItemNew_Get(int index) const;
  TGatewayObjectListItem* pItemRemoved_Get(int index) const;

  // The full form in code; bad input leaves the list unchanged.
  std::string AsCode() const;
  RtcByteArray AsCodeEx() const;
  void SetAsCode(std::string_view code);
  void SetAsCodeEx(const RtcByteArray& code);

  TGatewayObjects* GatewayObjects() const { return FGatewayObjects; }
  void SetOnObjectEvent(TItemEvent handler) { FOnObjectEvent = std::move(handler); }

 protected:
  // Called before OnObjectEvent; nothing here.
  virtual void ItemNotify(TGatewayObjectListItem* /*item*/, TGatewayObjectAction /*action*/) {}
  // Finds the live object of an entry in the container (TGatewayObjects::Get).
  virtual bool ResolveObject(TGatewayBaseObject*& obj, const std::string& aObjClassName, uint32_t aObjId);
  void DoChangesReset() override { ResetChanges(); }
  void BeforeDestruction() noexcept override;

 private:
  using TEntries = std::vector<TGatewayObjectListItem*>;
  static TGatewayObjectListItem* FindExact(const TEntries& entries, const std::string& cls, uint32_t id);
  static void Erase(TEntries& entries, const TGatewayObjectListItem* item);
  static void WriteEntries(TRtcRecord& rec, const TEntries& entries);
  void Notify(TGatewayObjectListItem* item, TGatewayObjectAction action);
  void UpdateChangedFlag() { FIsChanged = !FItems_New.empty() || !FItems_Removed.empty(); }
  void FreeAll() noexcept;

  TGatewayObjects* FGatewayObjects;
  TItemEvent FOnObjectEvent;
  TEntries FItems;          // owns its entries
  TEntries FItems_New;      // entries of FItems
  TEntries FItems_Removed;  // owns its copies
};

// One list per kind of gateway object; the container owns them.
class TGatewayObjects {
 public:
  TGatewayObjects();
  virtual ~TGatewayObjects();
  TGatewayObjects(const TGatewayObjects&) = delete;
  TGatewayObjects& operator=(const TGatewayObjects&) = delete;

  // The live object of a (wire class name, record id) pair: connections, devices and users,
  // the last match first. False for an empty name, id 0 or another class.
  virtual bool Get(TGatewayBaseObject*& obj, const std::string& aObjClassName, uint32_t aObjId) const;
  // Adds a connection to the list; other objects are not added and give false.
  virtual bool GetConnectionList(TGatewayObjectList* list, TGatewayBaseObject* obj) const;

  TGatewayListConnections* Connections() const { return FConnections.get(); }
  TGatewayListDevices* Devices() const { return FDevices.get(); }
  TGatewayListDeviceGroups* DeviceGroups() const { return FDeviceGroups.get(); }
  TGatewayListUsers* Users() const { return FUsers.get(); }

 private:
  TvqOwned<TGatewayListConnections> FConnections;
  TvqOwned<TGatewayListDevices> FDevices;
  TvqOwned<TGatewayListDeviceGroups> FDeviceGroups;
  TvqOwned<TGatewayListUsers> FUsers;
};
