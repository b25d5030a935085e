#include "account/vqGateLicense.h"

#include <algorithm>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"

namespace {
std::string LowerTrim(const std::string& s) {
  std::string r = vq::Trim(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}
}  // namespace

// ---- base ---------------------------------------------------------------------------------------

std::string TvqBaseLicenseObject::ToCode() const {
  TRtcRecord r;
  toRtcRecord(r);
  return r.toCode();
}

void TvqBaseLicenseObject::DoChanged() {
  TvqBaseClass::DoChanged();
  if (!OnChange) return;
  try {
    OnChange(this);
  } catch (...) {
  }
}

void TvqBaseLicenseObject::SetOnline(bool v) {
  if (v == FOnline) return;
  FOnline = v;
  v ? DoConnected() : DoDisconnected();
}

void TvqBaseLicenseObject::DoConnected() {
  if (!OnConnected) return;
  try {
    OnConnected(this);
  } catch (...) {
  }
}

void TvqBaseLicenseObject::DoDisconnected() {
  if (!OnDisconnected) return;
  try {
    OnDisconnected(this);
  } catch (...) {
  }
}

void TvqBaseLicenseObject::ReadLr(const TRtcRecord& rec) {
  if (rec.ValueType("lr") == rtc_Record) RecInfo().FromRtcRecord(rec.asRecord("lr"));
}

void TvqBaseLicenseObject::WriteLr(TRtcRecord& rec) const {
  TRtcRecord lr;
  RecInfo().ToRtcRecord(lr);
  rec.setRecord("lr", std::move(lr));
}

// ---- user ---------------------------------------------------------------------------------------

TvqLicenseUser::TvqLicenseUser() : FInfo(new TGatewayObjectUser()) {
  FInfo->SetUserType(lcutUser);
  FInfo->SetIsChanged(false);
}

TvqLicenseUser::~TvqLicenseUser() {
  // Servers keep references to their users: a freed user must leave none behind.
  for (auto* s : Servers) std::erase(s->Users, this);
  TvqAbsClass::Free(FInfo);
}

TvqLicenseServer::~TvqLicenseServer() {
  for (auto* u : Users) std::erase(u->Servers, this);
}

bool TvqLicenseUser::fromRtcRecord(const TRtcRecord& rec) {
  ReadLr(rec);
  FInfo->fromRtcRecord(rec);
  return true;
}

void TvqLicenseUser::toRtcRecord(TRtcRecord& rec) const {
  rec.Clear();
  WriteLr(rec);
  TRtcRecord u;
  FInfo->toRtcRecord(u);
  for (size_t i = 0; i < u.FieldCount(); ++i) rec.setValue(u.FieldName(i), u.FieldValue(i));
  rec.setNull("a");
  rec.setNull("ut");
}

// ---- customer -----------------------------------------------------------------------------------

void TvqLicenseCustomer::SetCustomerCode(const std::string& v) { CustomerCode = NormalizeCode(v); }

bool TvqLicenseCustomer::fromRtcRecord(const TRtcRecord& r) {
  ReadLr(r);
  auto has = [&](const char* k) { return !r.isNull(k); };
  if (has("p")) IdParent = r.asCardinal("p");
  if (has("r")) IdReseller = r.asCardinal("r");
  if (has("c")) SetCustomerCode(r.asWideString("c"));
  if (has("ct")) CustomerType = static_cast<TvqLicenseCustomerType>(r.asInteger("ct"));
  if (has("rl")) ResellerLevel = static_cast<TvqLicenseResellerLevel>(r.asInteger("rl"));
  if (has("st")) ShortTitle = r.asWideString("st");
  if (has("t")) Title = r.asWideString("t");
  if (has("to")) TaxOffice = r.asWideString("to");
  if (has("tn")) TaxNumber = r.asWideString("tn");
  if (has("a")) {
    // "a" carries both the address (text) and the active flag (boolean) depending on the writer.
    if (r.ValueType("a") == rtc_Boolean)
      Active = r.asBoolean("a");
    else
      Address = r.asWideString("a");
  }
  if (has("at")) AddrTown = r.asWideString("at");
  if (has("ap")) AddrProvince = r.asWideString("ap");
  if (has("ac")) AddrCountry = r.asWideString("ac");
  if (has("da")) DefaultAddrId = r.asCardinal("da");
  if (has("dt")) DefaultTaxId = r.asCardinal("dt");
  return true;
}

void TvqLicenseCustomer::toRtcRecord(TRtcRecord& r) const {
  r.Clear();
  WriteLr(r);
  r.setCardinal("p", IdParent).setCardinal("r", IdReseller).setWideString("c", CustomerCode);
  r.setInteger("ct", CustomerType).setInteger("rl", ResellerLevel).setWideString("st", ShortTitle);
  r.setWideString("t", Title).setWideString("to", TaxOffice).setWideString("tn", TaxNumber);
  r.setWideString("a", Address).setWideString("at", AddrTown).setWideString("ap", AddrProvince);
  r.setWideString("ac", AddrCountry).setCardinal("da", DefaultAddrId).setCardinal("dt", DefaultTaxId);
}

// ---- customer user ------------------------------------------------------------------------------

TvqLicenseCustomer* TvqLicenseCustomerUser::Customer() const {
  return FLicense ? FLicense->Customers().FindFromRecordId(IdCustomer) : nullptr;
}
TvqLicenseUser* TvqLicenseCustomerUser::User() const {
  return FLicense ? FLicense->Users().FindFromRecordId(IdUser) : nullptr;
}

bool TvqLicenseCustomerUser::fromRtcRecord(const TRtcRecord& r) {
  ReadLr(r);
  if (!r.isNull("c")) IdCustomer = r.asCardinal("c");
  if (!r.isNull("u")) IdUser = r.asCardinal("u");
  if (!r.isNull("a")) Active = r.asBoolean("a");
  if (!r.isNull("t")) UserType = static_cast<TvqUserType>(r.asInteger("t"));
  if (auto* u = User()) u->Info().SetUserType(UserType);
  return true;
}

void TvqLicenseCustomerUser::toRtcRecord(TRtcRecord& r) const {
  r.Clear();
  WriteLr(r);
  r.setCardinal("c", IdCustomer).setCardinal("u", IdUser).setBoolean("a", Active).setInteger("t", UserType);
}

// ---- server -------------------------------------------------------------------------------------

void TvqLicenseServer::SetServerCode(const std::string& v) { Assign(ServerCode, NormalizeCode(v)); }

TvqLicenseCustomer* TvqLicenseServer::Customer() const {
  return FLicense ? FLicense->Customers().FindFromRecordId(IDCustomer) : nullptr;
}

bool TvqLicenseServer::fromRtcRecord(const TRtcRecord& r) {
  try {
    ReadLr(r);
    auto has = [&](const char* k) { return !r.isNull(k); };
    if (has("idc")) IDCustomer = static_cast<uint32_t>(r.asLargeInt("idc"));
    if (has("ca")) Caption = r.asWideString("ca");
    if (has("c")) ServerCode = NormalizeCode(r.asWideString("c"));
    if (has("k")) Key = r.asWideString("k");
    if (has("p")) Port = static_cast<uint16_t>(r.asInteger("p"));
    if (has("p2")) Port2 = static_cast<uint16_t>(r.asInteger("p2"));
    if (has("v")) Version = r.asWideString("v");
    if (has("dn")) DeviceName = r.asWideString("dn");
    if (has("o")) DeviceOS = r.asInteger("o");
    if (has("ot")) DeviceOSType = r.asInteger("ot");
    if (has("on")) DeviceOSName = r.asWideString("on");
    if (has("ov")) DeviceOSVer = r.asWideString("ov");
    if (has("im")) IP_MAC = r.asWideString("im");
    if (r.ValueType("ipl") == rtc_Record) IP_Local = r.asRecord("ipl");
    if (has("4r")) IPv4_Remote = r.asWideString("4r");
    if (has("ipc") && !r.asWideString("ipc").empty()) Connected_IP = r.asWideString("ipc");
    if (has("ipp") && r.asInteger("ipp") > 0) Connected_Port = static_cast<uint16_t>(r.asInteger("ipp"));
  } catch (...) {
    // keeps what was read
  }
  return true;
}

void TvqLicenseServer::toRtcRecord(TRtcRecord& r) const {
  r.Clear();
  WriteLr(r);
  r.setLargeInt("idc", IDCustomer).setWideString("ca", Caption).setWideString("c", ServerCode);
  r.setWideString("k", Key).setInteger("p", Port).setInteger("p2", Port2).setWideString("v", Version);
  r.setWideString("dn", DeviceName).setInteger("o", DeviceOS).setInteger("ot", DeviceOSType);
  r.setWideString("on", DeviceOSName).setWideString("ov", DeviceOSVer).setWideString("im", IP_MAC);
  r.setRecord("ipl", IP_Local).setWideString("4r", IPv4_Remote).setWideString("ipc", Connected_IP);
  r.setInteger("ipp", Connected_Port);
}

// ---- server user --------------------------------------------------------------------------------

TvqLicenseServerUser::~TvqLicenseServerUser() { Unlink(); }

void TvqLicenseServerUser::SetIdServer(uint32_t v) {
  if (v == IdServer) return;
  Unlink();
  IdServer = v;
  LinkToObjects();
  Changed();
}

void TvqLicenseServerUser::SetIdUser(uint32_t v) {
  if (v == IdUser) return;
  Unlink();
  IdUser = v;
  LinkToObjects();
  Changed();
}

TvqLicenseServer* TvqLicenseServerUser::Server() const {
  return FLicense ? FLicense->Servers().FindFromRecordId(IdServer) : nullptr;
}
TvqLicenseUser* TvqLicenseServerUser::User() const {
  return FLicense ? FLicense->Users().FindFromRecordId(IdUser) : nullptr;
}

void TvqLicenseServerUser::LinkToObjects() {
  auto* u = User();
  auto* s = Server();
  if (!u || !s) return;
  if (std::find(u->Servers.begin(), u->Servers.end(), s) == u->Servers.end()) u->Servers.push_back(s);
  if (std::find(s->Users.begin(), s->Users.end(), u) == s->Users.end()) s->Users.push_back(u);
}

void TvqLicenseServerUser::Unlink() {
  if (!FLicense || FLicense->Destroying()) return;
  auto* u = User();
  auto* s = Server();
  if (u && s) {
    std::erase(u->Servers, s);
    std::erase(s->Users, u);
  }
}

bool TvqLicenseServerUser::fromRtcRecord(const TRtcRecord& r) {
  ReadLr(r);
  if (!r.isNull("is")) IdServer = r.asCardinal("is");
  if (!r.isNull("iu")) IdUser = r.asCardinal("iu");
  if (!r.isNull("a")) Active = r.asBoolean("a");
  if (!r.isNull("ut")) UserType = static_cast<TvqUserType>(r.asInteger("ut"));
  return true;
}

void TvqLicenseServerUser::toRtcRecord(TRtcRecord& r) const {
  r.Clear();
  WriteLr(r);
  r.setCardinal("is", IdServer).setCardinal("iu", IdUser).setBoolean("a", Active).setInteger("ut", UserType);
}

// ---- lists --------------------------------------------------------------------------------------

namespace {
const std::string* CodeOf(const TvqLicenseServer& s) { return &s.ServerCode; }
const std::string* CodeOf(const TvqLicenseCustomer& c) { return &c.CustomerCode; }
template <class O>
const std::string* CodeOf(const O&) {
  return nullptr;
}
}  // namespace

template <class T>
TvqLicenseList<T>::~TvqLicenseList() {
  // Items go while this list can still hear them leave (a destroying container reports nothing).
  Clear();
}

template <class T>
T* TvqLicenseList<T>::Find(const std::string& aCode) const {
  const std::string code = NormalizeCode(aCode);
  if (code.empty()) return nullptr;
  return FindIf([&](const T& o) {
    const std::string* c = CodeOf(o);
    return c && *c == code;
  });
}

template <class T>
T* TvqLicenseList<T>::FindFromRecordId(uint32_t id) const {
  if (id == 0) return nullptr;
  return FindIf([&](const T& o) { return o.RecId() == id; });
}

template <class T>
void TvqLicenseList<T>::Decode(const TRtcRecord& rec, T& into) const {
  into.FLicense = FLicense;  // lookups while reading see the container
  into.fromRtcRecord(rec);
  into.FLicense = nullptr;
}

template <class T>
TvqOwned<TvqBaseClass> TvqLicenseList<T>::NewItem() {
  TvqOwned<TvqBaseClass> item(new T());
  static_cast<T*>(item.get())->FLicense = FLicense;
  return item;
}

template <class T>
bool TvqLicenseList<T>::FindItem(TvqBaseClass*& item, const TRtcRecord& rec) {
  T incoming;
  Decode(rec, incoming);
  item = FindIf([&](const T& listed) { return FMatch(listed, incoming); });
  return item != nullptr;
}

template <class T>
T* TvqLicenseList<T>::Merge(const TRtcRecord& rec, bool& added) {
  added = false;
  T incoming;
  Decode(rec, incoming);
  if (!FValid(incoming)) return nullptr;
  TRtcRecord normal;
  incoming.toRtcRecord(normal);
  std::lock_guard g(FItemsLock);
  if (T* listed = FindIf([&](const T& o) { return FMatch(o, incoming); })) {
    FMerging = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{FMerging};
    listed->fromRtcRecord(normal);
    if constexpr (std::is_same_v<T, TvqLicenseCustomerUser>)
      if (auto* u = listed->User()) u->Info().SetUserType(listed->UserType);
    return listed;
  }
  TvqOwned<TvqBaseClass> item = NewItem();
  T* obj = static_cast<T*>(item.get());
  obj->fromRtcRecord(normal);
  obj->SetOwner(this);
  AddItem(item.release());
  added = true;
  return obj;
}

template <class T>
T* TvqLicenseList<T>::Add(const TRtcRecord& rec) {
  bool added = false;
  T* r = Merge(rec, added);
  if (r && !added) FLicense->Report(r, leaChange);
  return r;
}

template <class T>
T* TvqLicenseList<T>::Add(const RtcByteArray& codeEx) {
  try {
    return Add(TRtcRecord::FromCodeEx(codeEx));
  } catch (...) {
    return nullptr;
  }
}

template <class T>
void TvqLicenseList<T>::fromRtcArray(const TRtcArray& arr) {
  UpdateBegin();
  struct Close {
    TvqLicenseList* list;
    ~Close() { list->UpdateEnd(); }
  } close{this};
  std::vector<T*> seen;
  for (size_t i = 0; i < arr.Count(); ++i) {
    if (arr.ValueType(i) != rtc_Record) continue;
    bool added = false;
    if (T* r = Merge(arr.asRecord(i), added)) {
      if (!added) FLicense->Report(r, leaChange);
      seen.push_back(r);
    }
  }
  std::lock_guard g(FItemsLock);
  for (size_t i = FItems.size(); i-- > 0;) {
    if (i >= FItems.size()) continue;  // a removal's handlers took more than one item out
    T* p = static_cast<T*>(FItems[i]);
    if (std::find(seen.begin(), seen.end(), p) == seen.end()) Remove(p);
  }
}

template <class T>
bool TvqLicenseList<T>::fromRtcRecord(const TRtcRecord& rec) {
  if (rec.ValueType(FKey) != rtc_Array) return false;
  fromRtcArray(rec.asArray(FKey));
  return true;
}

template <class T>
void TvqLicenseList<T>::toRtcRecord(TRtcRecord& rec) const {
  TRtcArray arr;
  toRtcArray(arr);
  rec.setArray(FKey, std::move(arr));
}

template <class T>
void TvqLicenseList<T>::Remove(T* obj) {
  std::lock_guard g(FItemsLock);
  if (obj == nullptr || !Contains(obj)) return;
  // Freeing takes the object out of the list, which then reports leaRemove.
  TvqAbsClass::Free(obj);
}

template <class T>
void TvqLicenseList<T>::Clear() {
  std::lock_guard g(FItemsLock);
  TvqBaseListClass::Clear();
}

template <class T>
void TvqLicenseList<T>::ItemAdded(TvqBaseClass* item) {
  T* obj = static_cast<T*>(item);
  if constexpr (std::is_same_v<T, TvqLicenseServerUser>) obj->LinkToObjects();
  FLicense->Report(obj, leaAdd);
}

template <class T>
void TvqLicenseList<T>::ItemChanged(TvqBaseClass* item) {
  if (!FMerging) FLicense->Report(static_cast<T*>(item), leaChange);
}

template <class T>
void TvqLicenseList<T>::ItemRemoved(TvqBaseClass* item) {
  FLicense->Report(static_cast<T*>(item), leaRemove);
}

template class TvqLicenseList<TvqLicenseUser>;
template class TvqLicenseList<TvqLicenseCustomer>;
template class TvqLicenseList<TvqLicenseCustomerUser>;
template class TvqLicenseList<TvqLicenseServer>;
template class TvqLicenseList<TvqLicenseServerUser>;

// ---- handler ------------------------------------------------------------------------------------

std::vector<TvqLicenseHandler*>& TvqLicenseHandler::All() {
  static std::vector<TvqLicenseHandler*> list;
  return list;
}
TvqLicenseHandler::TvqLicenseHandler(TvqLicense* license) : License(license) { All().push_back(this); }
TvqLicenseHandler::~TvqLicenseHandler() { std::erase(All(), this); }

// ---- container ----------------------------------------------------------------------------------

TvqLicense::TvqLicense()
    : FUsers(this, "u",
             [](const TvqLicenseUser& a, const TvqLicenseUser& b) {
               if (LowerTrim(a.EMail()) == LowerTrim(b.EMail())) return true;
               return a.RecId() != 0 && a.RecId() == b.RecId();
             },
             [](const TvqLicenseUser& u) { return !LowerTrim(u.EMail()).empty(); }),
      FCustomers(this, "c",
                 [](const TvqLicenseCustomer& a, const TvqLicenseCustomer& b) { return a.CustomerCode == b.CustomerCode; },
                 [](const TvqLicenseCustomer& c) { return !c.CustomerCode.empty(); }),
      FCustomerUsers(this, "cu",
                     [](const TvqLicenseCustomerUser& a, const TvqLicenseCustomerUser& b) {
                       return a.IdCustomer == b.IdCustomer && a.IdUser == b.IdUser;
                     },
                     [](const TvqLicenseCustomerUser& c) { return c.IdCustomer != 0 && c.IdUser != 0; }),
      FServers(this, "s",
               [](const TvqLicenseServer& a, const TvqLicenseServer& b) { return a.ServerCode == b.ServerCode; },
               [](const TvqLicenseServer& s) { return !s.ServerCode.empty(); }),
      FServerUsers(this, "su",
                   [](const TvqLicenseServerUser& a, const TvqLicenseServerUser& b) {
                     return a.IdServer == b.IdServer && a.IdUser == b.IdUser;
                   },
                   [](const TvqLicenseServerUser& s) { return s.IdServer != 0 && s.IdUser != 0; }) {}

TvqLicense::~TvqLicense() {
  FDestroying = true;
  FEventsActive = false;
  ClearAll();
}

void TvqLicense::ClearAll() {
  FServerUsers.Clear();
  FServers.Clear();
  FCustomerUsers.Clear();
  FCustomers.Clear();
  FUsers.Clear();
}

void TvqLicense::Report(TvqBaseLicenseObject* obj, TvqLicenseEventAction action) {
  if (!FEventsActive || !obj || FDestroying) return;
  // Changes that handlers make to the object are reported once, after every handler ran.
  obj->UpdateBegin();
  struct Close {
    TvqBaseLicenseObject* o;
    ~Close() { o->UpdateEnd(); }
  } close{obj};
  if (action == leaAdd || action == leaChange || action == leaRemove) Dispatch(obj, leaSaveToDB);
  Dispatch(obj, action);
  if (auto* u = dynamic_cast<TvqLicenseUser*>(obj); u && (action == leaRemove || action == leaDeleteFromDB)) {
    for (size_t i = 0; i < FServerUsers.Count(); ++i)
      if (FServerUsers[i]->IdUser == u->RecId()) Dispatch(FServerUsers[i], action);
    for (size_t i = 0; i < FCustomerUsers.Count(); ++i)
      if (FCustomerUsers[i]->IdUser == u->RecId()) Dispatch(FCustomerUsers[i], action);
  }
}

void TvqLicense::Dispatch(TvqBaseLicenseObject* obj, TvqLicenseEventAction action) {
  const std::vector<TvqLicenseHandler*> handlers = TvqLicenseHandler::All();
  for (auto* h : handlers) {
    if (h->License != this) continue;
    try {
      if (auto* o = dynamic_cast<TvqLicenseUser*>(obj); o && h->OnUser) h->OnUser(this, o, action);
      if (auto* o = dynamic_cast<TvqLicenseCustomer*>(obj); o && h->OnCustomer) h->OnCustomer(this, o, action);
      if (auto* o = dynamic_cast<TvqLicenseCustomerUser*>(obj); o && h->OnCustomerUser) h->OnCustomerUser(this, o, action);
      if (auto* o = dynamic_cast<TvqLicenseServer*>(obj); o && h->OnServer) h->OnServer(this, o, action);
      if (auto* o = dynamic_cast<TvqLicenseServerUser*>(obj); o && h->OnServerUser) h->OnServerUser(this, o, action);
    } catch (...) {
    }
  }
}

void TvqLicense::Events_Start() {
  FEventsActive = true;
  for (size_t i = 0; i < FUsers.Count(); ++i) Dispatch(FUsers[i], leaAdd);
  for (size_t i = 0; i < FCustomers.Count(); ++i) Dispatch(FCustomers[i], leaAdd);
  for (size_t i = 0; i < FCustomerUsers.Count(); ++i) Dispatch(FCustomerUsers[i], leaAdd);
  for (size_t i = 0; i < FServers.Count(); ++i) Dispatch(FServers[i], leaAdd);
  for (size_t i = 0; i < FServerUsers.Count(); ++i) Dispatch(FServerUsers[i], leaAdd);
}

bool TvqLicense::fromRtcRecord(const TRtcRecord& rec) {
  try {
    FUsers.fromRtcRecord(rec);
    FCustomers.fromRtcRecord(rec);
    FCustomerUsers.fromRtcRecord(rec);
    FServers.fromRtcRecord(rec);
    FServerUsers.fromRtcRecord(rec);
    return true;
  } catch (...) {
    return false;
  }
}

void TvqLicense::toRtcRecord(TRtcRecord& rec) const {
  rec.Clear();
  const_cast<TvqLicense*>(this)->FUsers.toRtcRecord(rec);
  const_cast<TvqLicense*>(this)->FCustomers.toRtcRecord(rec);
  const_cast<TvqLicense*>(this)->FCustomerUsers.toRtcRecord(rec);
  FServers.toRtcRecord(rec);
  const_cast<TvqLicense*>(this)->FServerUsers.toRtcRecord(rec);
}

bool TvqLicense::FromCode(const std::string& aCode) {
  if (aCode.empty()) return false;
  TRtcRecord rec;
  try {
    rec = TRtcRecord::FromCode(aCode);
  } catch (...) {
    return false;
  }
  return fromRtcRecord(rec);
}

std::string TvqLicense::ToCode() const {
  TRtcRecord rec;
  toRtcRecord(rec);
  return rec.toCode();
}

TvqLicenseUser* TvqLicense::FindUserFromEMail(const std::string& email) const {
  const std::string e = LowerTrim(email);
  if (e.empty()) return nullptr;
  return FUsers.FindIf([&](const TvqLicenseUser& u) { return LowerTrim(u.EMail()) == e; });
}

bool TvqLicense::RemoveServerUser(const std::string& email) {
  const std::string e = LowerTrim(email);
  auto* su = FServerUsers.FindIf([&](const TvqLicenseServerUser& s) {
    auto* u = s.User();
    return u && LowerTrim(u->EMail()) == e;
  });
  if (!su) return false;
  FServerUsers.Remove(su);
  return true;
}

void TvqLicense::ProcessSignIn(const TvqBaseLicenseObject* obj, TRtcRecord& rec) {
  if (!obj) return;
  std::lock_guard guard(FLock);
  std::vector<TvqLicenseUser*> users;
  std::vector<TvqLicenseCustomer*> customers;
  std::vector<TvqLicenseCustomerUser*> custUsers;
  std::vector<TvqLicenseServer*> servers;
  std::vector<TvqLicenseServerUser*> servUsers;
  auto take = [](auto& v, auto* o) {
    if (o && std::find(v.begin(), v.end(), o) == v.end()) v.push_back(o);
  };
  const auto* user = dynamic_cast<const TvqLicenseUser*>(obj);
  const auto* server = dynamic_cast<const TvqLicenseServer*>(obj);
  if (user) {
    take(users, const_cast<TvqLicenseUser*>(user));
    for (size_t i = 0; i < FCustomerUsers.Count(); ++i)
      if (FCustomerUsers[i]->IdUser == user->RecId()) take(customers, FCustomerUsers[i]->Customer());
    for (size_t i = 0; i < FServerUsers.Count(); ++i)
      if (FServerUsers[i]->IdUser == user->RecId()) take(servers, FServerUsers[i]->Server());
  } else if (server) {
    take(servers, const_cast<TvqLicenseServer*>(server));
    take(customers, server->Customer());
  } else {
    return;
  }
  for (size_t s = 0; s < servers.size(); ++s) {
    take(customers, servers[s]->Customer());
    for (size_t i = 0; i < FServerUsers.Count(); ++i)
      if (FServerUsers[i]->IdServer == servers[s]->RecId()) take(servUsers, FServerUsers[i]);
  }
  for (auto* su : servUsers) {
    for (size_t c = 0; c < FCustomers.Count(); ++c) {
      auto* cu = FCustomerUsers.FindIf([&](const TvqLicenseCustomerUser& x) {
        return x.IdCustomer == FCustomers[c]->RecId() && x.IdUser == su->IdUser;
      });
      if (cu) {
        take(customers, FCustomers[c]);
        take(custUsers, cu);
        break;
      }
    }
  }
  if (user)
    for (auto* c : std::vector<TvqLicenseCustomer*>(customers))
      for (size_t i = 0; i < FCustomerUsers.Count(); ++i)
        if (FCustomerUsers[i]->IdCustomer == c->RecId()) take(custUsers, FCustomerUsers[i]);
  for (auto* cu : custUsers) take(users, cu->User());
  for (auto* su : servUsers) take(users, su->User());
  rec.setAutoCreate(true);
  auto put = [&](const char* key, auto& v) {
    TRtcArray arr;
    for (size_t i = 0; i < v.size(); ++i) {
      TRtcRecord r;
      v[i]->toRtcRecord(r);
      arr.setRecord(i, std::move(r));
    }
    rec.setArray(key, std::move(arr));
  };
  put("u", users);
  put("c", customers);
  put("cu", custUsers);
  put("s", servers);
  put("su", servUsers);
}
