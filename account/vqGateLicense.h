#pragma once
// Account records: users, customers, customer users, servers and server users, their lists
// (which merge incoming arrays by identity) and the container TvqLicense, which reports every
// addition, change and removal to its handlers. UI thread only, except ProcessSignIn, which
// holds the container's lock, and server lookups, which the server list's own lock guards.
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
class TvqBaseLicenseObject;

// Told when one of its objects is freed, whether by the list or directly.
class TvqLicenseItemOwner {
 public:
  virtual void ItemDestroyed(TvqBaseLicenseObject* item) noexcept = 0;

 protected:
  ~TvqLicenseItemOwner() = default;
};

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
  // Fired after every change notification; the list that holds the object sets it.
  TLicenseNotify OnChange;
  std::string ToCode() const;
  // Marks the object changed: its container reports leaSaveToDB then leaChange.
  void Changed() { SetIsChanged(true); }

 protected:
  friend class TvqLicense;
  template <class T>
  friend class TvqLicenseItems;
  void DoChanged() override;
  // Leaves the list while the object is still whole, so that its removal can be reported.
  void BeforeDestruction() noexcept override;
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
  TvqLicenseItemOwner* FList = nullptr;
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

// The part every account list shares: the owned objects, the owning container, the merge of an
// incoming array by the list's identity rule, and the reports of additions, changes and removals
// to the container. Reports are made with no lock held, so that handlers may look anything up.
// Only the user-interface thread changes a list; a list with a lock (the servers) may also be
// searched from other threads.
template <class T>
class TvqLicenseItems : public TvqLicenseItemOwner {
 public:
  TvqLicenseItems(const TvqLicenseItems&) = delete;
  TvqLicenseItems& operator=(const TvqLicenseItems&) = delete;

  size_t Count() const;
  // Null outside the list.
  T* operator[](size_t i) const;
  template <class Fn>
  T* FindIf(Fn fn) const {
    auto guard = Guard();
    for (T* p : FItems)
      if (fn(*p)) return p;
    return nullptr;
  }
  // The first object with this record id in list order; null for id 0.
  T* FindFromRecordId(uint32_t id) const;
  bool Contains(const T* obj) const;
  // Merges one incoming object (leaAdd or leaChange); null when its identity is empty.
  T* Add(const TRtcRecord& rec);
  // Null for bytes that are not a record.
  T* Add(const RtcByteArray& codeEx);
  // Merges a copy of obj's record.
  T* Add(const T& obj);
  // Freeing an object takes it out of its list, which then reports leaRemove.
  void Remove(size_t index);
  void Remove(T* obj);
  // Removes obj when it is listed; false for null.
  bool RemoveFound(T* obj);
  void Clear();
  TvqLicense* License() const { return FLicense; }
  bool isListDestroying() const { return FDestroying; }

 protected:
  using Match = bool (*)(const T& listed, const T& incoming);
  using Valid = bool (*)(const T& incoming);
  TvqLicenseItems(TvqLicense* owner, const char* key, Match match, Valid valid, bool locked);
  ~TvqLicenseItems();
  // Merges the list's array of rec; listed objects missing from it are removed (last first).
  // False, with nothing changed, when rec has no such array.
  bool ReadArray(const TRtcRecord& rec);
  void WriteArray(TRtcRecord& rec) const;
  // After every merge; anyAdded tells whether it added an object.
  virtual void Merged(bool /*anyAdded*/) {}
  const char* Key() const { return FKey; }

 private:
  void ItemDestroyed(TvqBaseLicenseObject* item) noexcept override;
  std::unique_lock<std::recursive_mutex> Guard() const;
  // Position of obj counted from the back (where removals usually are), or npos.
  size_t IndexOf(const T* obj) const;
  // The incoming record decoded as an object of the list (its identity normalised).
  void Decode(const TRtcRecord& rec, T& into) const;
  T* Merge(const TRtcRecord& rec, bool& added);
  T* Adopt(TvqOwned<T> obj);
  void ItemChanged(TvqBaseLicenseObject* item);
  void Announce(T* obj, bool added);

  TvqLicense* FLicense;
  const char* FKey;
  Match FMatch;
  Valid FValid;
  std::vector<T*> FItems;
  // Present only on lists that other threads search.
  std::unique_ptr<std::recursive_mutex> FItemsLock;
  bool FDestroying = false;
  bool FMerging = false;  // a merge reports its change once, itself
};

// The two record faces of a list, both {key: [object records]}: a change-tracked object...
template <class T>
class TvqLicenseClassList : public TvqBaseClass, public TvqLicenseItems<T> {
 public:
  bool fromRtcRecord(const TRtcRecord& rec) override { return this->ReadArray(rec); }
  void toRtcRecord(TRtcRecord& rec) const override { this->WriteArray(rec); }
  uint32_t GetObjId() const override { return 0; }
  void SetObjId(uint32_t) override {}

 protected:
  using TvqLicenseItems<T>::TvqLicenseItems;
};

// ...or a snapshot-compared one.
template <class T>
class TvqLicenseObjectList : public TvqBaseObject, public TvqLicenseItems<T> {
 public:
  void LoadFromRecord(const TRtcRecord& rec) override { this->ReadArray(rec); }
  void SaveToRecord(TRtcRecord& rec) const override { this->WriteArray(rec); }

 protected:
  using TvqLicenseItems<T>::TvqLicenseItems;
};

class TvqLicenseUsers final : public TvqLicenseClassList<TvqLicenseUser> {
 public:
  explicit TvqLicenseUsers(TvqLicense* owner);
  using TvqLicenseItems::Add;
  using TvqLicenseItems::Remove;
  // The listed user with this e-mail, or a new one holding only the e-mail; null for a blank one.
  TvqLicenseUser* Add(const std::string& aEMail);
  TvqLicenseUser* Add(uint32_t aRecId, TDateTime adtCreate, TDateTime adtUpdate, TDateTime adtDelete, TvqGender aGender,
                      const std::string& aName, const std::string& aSurename, const std::string& aTitle,
                      const std::string& aEMail, const std::string& aPassword, const std::string& aCellPhone,
                      bool aCellPhoneValid);
  // Compared lower-cased and trimmed; null for a blank e-mail.
  TvqLicenseUser* FindFromEMail(const std::string& aEMail) const;
  bool Remove(const std::string& aEMail);
  bool RemoveFromRecID(uint32_t aRecId);
};

class TvqLicenseCustomers final : public TvqLicenseClassList<TvqLicenseCustomer> {
 public:
  explicit TvqLicenseCustomers(TvqLicense* owner);
  using TvqLicenseItems::Remove;
  // Compared normalised; null for a blank code.
  TvqLicenseCustomer* Find(const std::string& aCustomerCode) const;
  bool Remove(const std::string& aCustomerCode);
};

class TvqLicenseCustomerUsers final : public TvqLicenseClassList<TvqLicenseCustomerUser> {
 public:
  explicit TvqLicenseCustomerUsers(TvqLicense* owner);
  using TvqLicenseItems::Add;
  TvqLicenseCustomerUser* Add(uint32_t aRecId, uint32_t aIdCustomer, uint32_t aIdUser, bool aActive,
                              TvqUserType aUserType);
  TvqLicenseCustomerUser* FindFromId(uint32_t aCustomerId, uint32_t aUserId) const;
  bool RemoveFromRecordId(uint32_t aRecId);
};

// The one list with a lock: installers look servers up from their worker threads.
class TvqLicenseServers final : public TvqLicenseObjectList<TvqLicenseServer> {
 public:
  explicit TvqLicenseServers(TvqLicense* owner);
  using TvqLicenseItems::Add;
  using TvqLicenseItems::Remove;
  TvqLicenseServer* Add(uint32_t aRecId, uint32_t aIDCustomer, const std::string& aCaption,
                        const std::string& aServerCode, const std::string& aKey, uint16_t aPort, uint16_t aPort2,
                        const std::string& aVersion, const std::string& aIPLocalAsJSON);
  // Compared normalised; null for a blank code.
  TvqLicenseServer* Find(const std::string& aServerCode) const;
  bool Remove(const std::string& aServerCode);

 protected:
  // The list's snapshot follows every merge; a merge that only changed servers is announced.
  void Merged(bool anyAdded) override { ApplyChanges(!anyAdded); }
};

class TvqLicenseServerUsers final : public TvqLicenseObjectList<TvqLicenseServerUser> {
 public:
  explicit TvqLicenseServerUsers(TvqLicense* owner);
  using TvqLicenseItems::Add;
  using TvqLicenseItems::Remove;
  TvqLicenseServerUser* Add(uint32_t aRecId, uint32_t aIdServer, uint32_t aIdUser, bool aActive,
                            TvqUserType aUserType);
  TvqLicenseServerUser* FindFromId(uint32_t aServerId, uint32_t aUserId) const;
  // Removes the first server user whose user has this e-mail (ASCII case-insensitive).
  bool Remove(const std::string& aUserEmail);
  bool RemoveFromRecordId(uint32_t aRecId);
};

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
