// The account container: its record form, the dispatch of list events to the handlers, and the
// part of the account that a signing-in user or server may see.
#include <algorithm>

#include "account/vqGateLicense.h"

// ---- handler ------------------------------------------------------------------------------------

std::vector<TvqLicenseHandler*>& TvqLicenseHandler::All() {
  // Function-local static, built on first use; it holds handlers in order of creation.
  static std::vector<TvqLicenseHandler*> list;
  return list;
}
TvqLicenseHandler::TvqLicenseHandler(TvqLicense* license) : License(license) { All().push_back(this); }
// Unregistering in the destructor keeps dispatch from reaching a freed handler.
TvqLicenseHandler::~TvqLicenseHandler() { std::erase(All(), this); }

// ---- container ----------------------------------------------------------------------------------

TvqLicense::TvqLicense()
    : FUsers(this), FCustomers(this), FCustomerUsers(this), FServers(this), FServerUsers(this) {}

TvqLicense::~TvqLicense() {
  // Both flags are set before ClearAll, so teardown removals are not reported and server users
  // skip Unlink.
  FDestroying = true;
  FEventsActive = false;
  ClearAll();
}

void TvqLicense::ClearAll() {
  // The link lists are cleared first and users last, since server users and customer users resolve
  // users by id.
  FServerUsers.Clear();
  FServers.Clear();
  FCustomerUsers.Clear();
  FCustomers.Clear();
  FUsers.Clear();
}

void TvqLicense::Report(TvqBaseLicenseObject* obj, TvqLicenseEventAction action) {
  // Nothing is reported while events are stopped, for a null object, or during destruction.
  if (!FEventsActive || !obj || FDestroying) return;
  // Changes that handlers make to the object are reported once, after every handler ran.
  obj->UpdateBegin();
  // The guard calls UpdateEnd even when a dispatch throws, closing the bracket opened above.
  struct Close {
    TvqBaseLicenseObject* o;
    ~Close() { o->UpdateEnd(); }
  } close{obj};
  // Add, change and remove are each preceded by leaSaveToDB; leaSaveToDB and leaDeleteFromDB
  // themselves are dispatched once.
  if (action == leaAdd || action == leaChange || action == leaRemove) Dispatch(obj, leaSaveToDB);
  Dispatch(obj, action);
  // Removing or deleting a user also sends the same action for every server user and customer user
  // with its IdUser, through Dispatch, so without leaSaveToDB.
  if (auto* u = dynamic_cast<TvqLicenseUser*>(obj); u && (action == leaRemove || action == leaDeleteFromDB)) {
    for (size_t i = 0; i < FServerUsers.Count(); ++i)
      if (FServerUsers[i]->IdUser == u->RecId()) Dispatch(FServerUsers[i], action);
    for (size_t i = 0; i < FCustomerUsers.Count(); ++i)
      if (FCustomerUsers[i]->IdUser == u->RecId()) Dispatch(FCustomerUsers[i], action);
  }
}

void TvqLicense::Dispatch(TvqBaseLicenseObject* obj, TvqLicenseEventAction action) {
  // A copy, so handlers created or freed during dispatch cannot upset the loop.
  const std::vector<TvqLicenseHandler*> handlers = TvqLicenseHandler::All();
  for (auto* h : handlers) {
    if (h->License != this) continue;
    // A throwing handler loses its remaining callbacks for this object; later handlers still run.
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
  // Replays leaAdd for every listed object, users first and server users last, so handlers see the
  // current contents; no leaSaveToDB is sent.
  FEventsActive = true;
  for (size_t i = 0; i < FUsers.Count(); ++i) Dispatch(FUsers[i], leaAdd);
  for (size_t i = 0; i < FCustomers.Count(); ++i) Dispatch(FCustomers[i], leaAdd);
  for (size_t i = 0; i < FCustomerUsers.Count(); ++i) Dispatch(FCustomerUsers[i], leaAdd);
  for (size_t i = 0; i < FServers.Count(); ++i) Dispatch(FServers[i], leaAdd);
  for (size_t i = 0; i < FServerUsers.Count(); ++i) Dispatch(FServerUsers[i], leaAdd);
}

bool TvqLicense::fromRtcRecord(const TRtcRecord& rec) {
  try {
    // A list whose array is absent stays unchanged; if any list throws, lists already read keep
    // their merge and the result is false.
    FUsers.fromRtcRecord(rec);
    FCustomers.fromRtcRecord(rec);
    FCustomerUsers.fromRtcRecord(rec);
    FServers.FromRtcRecord(rec);
    FServerUsers.FromRtcRecord(rec);
    return true;
  } catch (...) {
    return false;
  }
}

void TvqLicense::toRtcRecord(TRtcRecord& rec) const {
  rec.Clear();
  FUsers.toRtcRecord(rec);
  FCustomers.toRtcRecord(rec);
  FCustomerUsers.toRtcRecord(rec);
  FServers.SaveToRecord(rec);
  FServerUsers.SaveToRecord(rec);
}

bool TvqLicense::FromCode(const std::string& aCode) {
  // Empty text returns false without parsing.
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

void TvqLicense::ProcessSignIn(const TvqBaseLicenseObject* obj, TRtcRecord& rec) {
  if (!obj) return;
  // Held while the whole visible set is collected and written.
  std::lock_guard guard(FLock);
  std::vector<TvqLicenseUser*> users;
  std::vector<TvqLicenseCustomer*> customers;
  std::vector<TvqLicenseCustomerUser*> custUsers;
  std::vector<TvqLicenseServer*> servers;
  std::vector<TvqLicenseServerUser*> servUsers;
  // Adds o once, skipping null, so every vector stays free of duplicates.
  auto take = [](auto& v, auto* o) {
    if (o && std::find(v.begin(), v.end(), o) == v.end()) v.push_back(o);
  };
  const auto* user = dynamic_cast<const TvqLicenseUser*>(obj);
  const auto* server = dynamic_cast<const TvqLicenseServer*>(obj);
  // A user sees itself, customers joined through its customer users, and servers joined through
  // its server users.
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
  // Each collected server adds its customer and every server user on it.
  for (size_t s = 0; s < servers.size(); ++s) {
    take(customers, servers[s]->Customer());
    for (size_t i = 0; i < FServerUsers.Count(); ++i)
      if (FServerUsers[i]->IdServer == servers[s]->RecId()) take(servUsers, FServerUsers[i]);
  }
  // For each server user, the first customer in list order that has a customer user for the same
  // user is added with that customer user.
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
  // Only a signing-in user also gets every customer user of each collected customer.
  if (user)
    for (auto* c : std::vector<TvqLicenseCustomer*>(customers))
      for (size_t i = 0; i < FCustomerUsers.Count(); ++i)
        if (FCustomerUsers[i]->IdCustomer == c->RecId()) take(custUsers, FCustomerUsers[i]);
  // Users come only from the collected customer users and server users.
  for (auto* cu : custUsers) take(users, cu->User());
  for (auto* su : servUsers) take(users, su->User());
  rec.setAutoCreate(true);
  // Writes one array per key, its records at indices 0 to n-1 in collection order.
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
