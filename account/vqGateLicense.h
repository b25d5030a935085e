#pragma once
// Account records: users, customers, customer users, servers and server users, their lists
// (which merge incoming arrays by identity) and the container TvqLicense, which reports every
// addition, change and removal to its handlers. UI thread only, except ProcessSignIn, which
// holds the container's lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/vqClasses.h"
#include "model/vqGateObjects.h"
#include "platform/RtcValue.h"

enum TvqLicenseCustomerType : int32_t { lcustomerCorporate, lcustomerPersonal };
enum TvqLicenseResellerLevel : int32_t { lresellerNone, lresellerStarter, lresellerSilver, lresellerGold, lresellerPlatinum };
enum TvqLicenseEventAction : int32_t { leaAdd, leaChange, leaRemove, leaSaveToDB, leaDeleteFromDB };

class TvqLicense;

// Base of the five record classes: a change-tracked object (UpdateBegin/UpdateEnd brackets,
// one change notification per outermost bracket) whose changes its list reports to the container.
class TvqBaseLicenseObject : public TvqBaseClass {
 public:
  using TLicenseNotify = std::function<void(TvqBaseLicenseObject* sender)>;
  explicit TvqBaseLicenseObject(TvqLicense* aOwner = nullptr) : FLicense(aOwner) {}
  // The container whose list holds the object; the base class's owner is the list itself.
  TvqLicense* Owner() const { return FLicense; }
  uint32_t RecId() const { return RecInfo().Id(); }
  bool isDeleted() const { return RecInfo().isDeleted(); }
  uint32_t GetObjId() const override { return RecInfo().Id(); }
  void SetObjId(uint32_t value) override { RecInfo().SetId(value); }
  bool Online() const { return FOnline; }
  // A different value calls DoConnected (true) or DoDisconnected (false).
  void SetOnline(bool v);
  // Handlers' exceptions are swallowed.
  TLicenseNotify OnConnected, OnDisconnected;
  // Fired after every change notification, once the list has reported the change.
  TLicenseNotify OnChange;
  std::string ToCode() const;
  // Marks the object changed: its container reports leaSaveToDB then leaChange.
  void Changed() { SetIsChanged(true); }

 protected:
  friend class TvqLicense;
  template <class T>
  friend class TvqLicenseList;
  void DoChanged() override;
  virtual void DoConnected();
  virtual void DoDisconnected();
  void ReadLr(const TRtcRecord& rec);
  void WriteLr(TRtcRecord& rec) const;
  // Stores a different value and marks the object changed.
  template <class V>
  void Assign(V& field, const V& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  TvqLicense* FLicense = nullptr;
  bool FOnline = false;
};

class TvqLicenseUser : public TvqBaseLicenseObject {
 public:
  TvqLicenseUser();
  ~TvqLicenseUser() override;
  TGatewayObjectUser& Info() { return *FInfo; }
  const TGatewayObjectUser& Info() const { return *FInfo; }
  std::string EMail() const { return FInfo->EMail(); }
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;
  std::vector<class TvqLicenseServer*> Servers;  // references

 private:
  TGatewayObjectUser* FInfo;
};

class TvqLicenseCustomer : public TvqBaseLicenseObject {
 public:
  uint32_t IdParent = 0, IdReseller = 0;
  bool Active = false;
  std::string CustomerCode;  // normalised
  TvqLicenseCustomerType CustomerType = lcustomerCorporate;
  TvqLicenseResellerLevel ResellerLevel = lresellerNone;
  std::string ShortTitle, Title, TaxOffice, TaxNumber, Address, AddrTown, AddrProvince, AddrCountry;
  uint32_t DefaultAddrId = 0, DefaultTaxId = 0;
  void SetCustomerCode(const std::string& v);
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;
};

class TvqLicenseCustomerUser : public TvqBaseLicenseObject {
 public:
  uint32_t IdCustomer = 0, IdUser = 0;
  bool Active = false;
  TvqUserType UserType = lcutUser;
  // Change-tracked setters (a different value marks the object changed).
  void SetIdCustomer(uint32_t v) { Assign(IdCustomer, v); }
  void SetIdUser(uint32_t v) { Assign(IdUser, v); }
  void SetUserType(TvqUserType v) { Assign(UserType, v); }
  TvqLicenseCustomer* Customer() const;
  TvqLicenseUser* User() const;
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;
};

class TvqLicenseServer : public TvqBaseLicenseObject {
 public:
  ~TvqLicenseServer() override;
  uint32_t IDCustomer = 0;
  std::string Caption, ServerCode, Key;
  uint16_t Port = 0, Port2 = 0;
  std::string Version, DeviceName;
  int32_t DeviceOS = 0, DeviceOSType = 0;
  std::string DeviceOSName, DeviceOSVer, IP_MAC;
  TRtcRecord IP_Local;  // record form of the address list
  std::string IPv4_Remote, Connected_IP;
  uint16_t Connected_Port = 0;
  std::vector<TvqLicenseUser*> Users;  // references
  // Change-tracked setters (a different value marks the server changed); Caption and IP_MAC
  // are plain.
  void SetServerCode(const std::string& v);
  void SetIDCustomer(uint32_t v) { Assign(IDCustomer, v); }
  void SetCaption(const std::string& v) { Caption = v; }
  void SetKey(const std::string& v) { Assign(Key, v); }
  void SetPort(uint16_t v) { Assign(Port, v); }
  void SetPort2(uint16_t v) { Assign(Port2, v); }
  void SetVersion(const std::string& v) { Assign(Version, v); }
  void SetDeviceName(const std::string& v) { Assign(DeviceName, v); }
  void SetDeviceOS(int32_t v) { Assign(DeviceOS, v); }
  void SetDeviceOSType(int32_t v) { Assign(DeviceOSType, v); }
  void SetDeviceOSName(const std::string& v) { Assign(DeviceOSName, v); }
  void SetDeviceOSVer(const std::string& v) { Assign(DeviceOSVer, v); }
  void SetIP_MAC(const std::string& v) { IP_MAC = v; }
  void SetIPv4_Remote(const std::string& v) { Assign(IPv4_Remote, v); }
  void SetConnected_IP(const std::string& v) { Assign(Connected_IP, v); }
  void SetConnected_Port(uint16_t v) { Assign(Connected_Port, v); }
  TvqLicenseCustomer* Customer() const;
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;
};

class TvqLicenseServerUser : public TvqBaseLicenseObject {
 public:
  ~TvqLicenseServerUser() override;
  uint32_t IdServer = 0, IdUser = 0;
  bool Active = true;
  TvqUserType UserType = lcutUser;
  // A different id re-links the server user (LinkToObjects) and marks it changed.
  void SetIdServer(uint32_t v);
  void SetIdUser(uint32_t v);
  void SetActive(bool v) { Assign(Active, v); }
  void SetUserType(TvqUserType v) { Assign(UserType, v); }
  TvqLicenseServer* Server() const;
  TvqLicenseUser* User() const;
  // Makes the user list the server and the server list the user.
  void LinkToObjects();
  void Unlink();
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;
};

// A change-tracked list that owns its objects and merges incoming records into them: additions,
// changes and removals of its items reach the container as leaAdd, leaChange and leaRemove.
template <class T>
class TvqLicenseList : public TvqBaseListClass {
 public:
  using Match = std::function<bool(const T& listed, const T& incoming)>;
  using Valid = std::function<bool(const T& incoming)>;
  TvqLicenseList(TvqLicense* owner, const char* key, Match match, Valid valid)
      : FLicense(owner), FKey(key), FMatch(std::move(match)), FValid(std::move(valid)) {}
  ~TvqLicenseList() override;
  size_t Count() const { return FItems.size(); }
  T* operator[](size_t i) const { return i < FItems.size() ? static_cast<T*>(FItems[i]) : nullptr; }
  T* FindFromRecordId(uint32_t id) const;
  // Customers and servers: the object with this code (compared normalised); null for others.
  T* Find(const std::string& aCode) const;
  // Merges one incoming object; null when it is not valid (empty identity).
  T* Add(const TRtcRecord& rec);
  T* Add(const RtcByteArray& codeEx);
  // Merges the list's array of a container record; objects missing from it are removed.
  bool fromRtcRecord(const TRtcRecord& rec);
  void toRtcRecord(TRtcRecord& rec) const;
  // Every element merged; listed objects that are not in the array are removed (last first).
  void fromRtcArray(const TRtcArray& arr) override;
  void Remove(T* obj);
  void Clear() override;
  template <class Fn>
  T* FindIf(Fn fn) const {
    std::lock_guard g(FItemsLock);
    for (TvqBaseClass* p : FItems)
      if (fn(*static_cast<T*>(p))) return static_cast<T*>(p);
    return nullptr;
  }

 protected:
  TvqOwned<TvqBaseClass> NewItem() override;
  bool FindItem(TvqBaseClass*& item, const TRtcRecord& rec) override;
  std::string GetObjImageName() const override { return ""; }
  std::string GetObjType() const override { return FKey; }
  void ItemAdded(TvqBaseClass* item) override;
  void ItemChanged(TvqBaseClass* item) override;
  void ItemRemoved(TvqBaseClass* item) override;

 private:
  // The incoming record decoded as an object of the list (its identity normalised).
  void Decode(const TRtcRecord& rec, T& into) const;
  T* Merge(const TRtcRecord& rec, bool& added);
  TvqLicense* FLicense;
  const char* FKey;
  Match FMatch;
  Valid FValid;
  // Lookups, insertions and removals may come from another thread than the one that merges.
  mutable std::recursive_mutex FItemsLock;
  bool FMerging = false;  // a merge reports its change once, itself
};

using TvqLicenseUsers = TvqLicenseList<TvqLicenseUser>;
using TvqLicenseCustomers = TvqLicenseList<TvqLicenseCustomer>;
using TvqLicenseCustomerUsers = TvqLicenseList<TvqLicenseCustomerUser>;
using TvqLicenseServers = TvqLicenseList<TvqLicenseServer>;
using TvqLicenseServerUsers = TvqLicenseList<TvqLicenseServerUser>;

// Receives the container's events; joins a process-wide list on creation (order of creation).
class TvqLicenseHandler {
 public:
  template <class O>
  using TEvent = std::function<void(TvqLicense* sender, O* obj, TvqLicenseEventAction action)>;
  explicit TvqLicenseHandler(TvqLicense* license = nullptr);
  ~TvqLicenseHandler();
  TvqLicenseHandler(const TvqLicenseHandler&) = delete;
  TvqLicenseHandler& operator=(const TvqLicenseHandler&) = delete;
  TvqLicense* License = nullptr;
  TEvent<TvqLicenseUser> OnUser;
  TEvent<TvqLicenseCustomer> OnCustomer;
  TEvent<TvqLicenseCustomerUser> OnCustomerUser;
  TEvent<TvqLicenseServer> OnServer;
  TEvent<TvqLicenseServerUser> OnServerUser;
  static std::vector<TvqLicenseHandler*>& All();
};

class TvqLicense {
 public:
  TvqLicense();
  ~TvqLicense();
  TvqLicense(const TvqLicense&) = delete;
  TvqLicense& operator=(const TvqLicense&) = delete;

  TvqLicenseUsers& Users() { return FUsers; }
  TvqLicenseCustomers& Customers() { return FCustomers; }
  TvqLicenseCustomerUsers& CustomerUsers() { return FCustomerUsers; }
  TvqLicenseServers& Servers() { return FServers; }
  TvqLicenseServerUsers& ServerUsers() { return FServerUsers; }
  const TvqLicenseServers& Servers() const { return FServers; }

  void ClearAll();
  bool fromRtcRecord(const TRtcRecord& rec);
  void toRtcRecord(TRtcRecord& rec) const;
  // False for empty or undecodable text.
  bool FromCode(const std::string& aCode);
  std::string ToCode() const;
  // Fills rec with the part of the account that the signing-in user or server may see.
  void ProcessSignIn(const TvqBaseLicenseObject* obj, TRtcRecord& rec);
  void ProcessSignOut(const TvqBaseLicenseObject*) {}
  void Events_Start();
  void Events_Stop() { FEventsActive = false; }
  bool Destroying() const { return FDestroying; }

  // Dispatch of one list event (leaSaveToDB first for add/change/remove).
  void Report(TvqBaseLicenseObject* obj, TvqLicenseEventAction action);

  TvqLicenseUser* FindUserFromEMail(const std::string& email) const;
  // Removes the first server user whose user's e-mail equals email (ASCII case-insensitive).
  bool RemoveServerUser(const std::string& email);

 private:
  void Dispatch(TvqBaseLicenseObject* obj, TvqLicenseEventAction action);
  bool FDestroying = false;
  bool FEventsActive = true;
  std::recursive_mutex FLock;
  TvqLicenseUsers FUsers;
  TvqLicenseCustomers FCustomers;
  TvqLicenseCustomerUsers FCustomerUsers;
  TvqLicenseServers FServers;
  TvqLicenseServerUsers FServerUsers;
};
