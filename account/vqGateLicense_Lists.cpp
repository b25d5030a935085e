// The account lists: merging incoming arrays, owning and freeing their objects, and reporting
// every addition, change and removal to the container.
#include <type_traits>
#include <unordered_set>

#include "account/vqGateLicense.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"

namespace {

std::string LowerTrim(const std::string& s) {
  std::string r = vq::Trim(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The bookkeeping record is built through TvqRecordInfo, so its field keys come from that type's
// own serialisation.
TRtcRecord RecInfoRecord(uint32_t id, TDateTime created, TDateTime updated, TDateTime deleted) {
  TvqRecordInfo info;
  info.SetId(id);
  info.SetdtCreate(created);
  info.SetdtUpdate(updated);
  info.SetdtDelete(deleted);
  TRtcRecord r;
  info.ToRtcRecord(r);
  return r;
}

// Returns a record with a nested "lr" record holding the id under "i"; callers add their own
// fields beside it.
TRtcRecord WithRecId(uint32_t id) {
  TRtcRecord rec;
  rec.newRecord("lr").setCardinal("i", id);
  return rec;
}

}  // namespace

// ---- shared part --------------------------------------------------------------------------------

template <class T>
TvqLicenseItems<T>::TvqLicenseItems(TvqLicense* owner, const char* key, Match match, Valid valid, bool locked)
    : FLicense(owner),
      FKey(key),
      FMatch(match),
      FValid(valid),
      FItemsLock(locked ? std::make_unique<std::recursive_mutex>() : nullptr) {}

template <class T>
TvqLicenseItems<T>::~TvqLicenseItems() {
  // FDestroying is set before Clear, so freeing each object reports no removal or change to the
  // container.
  FDestroying = true;
  Clear();
}

template <class T>
std::unique_lock<std::recursive_mutex> TvqLicenseItems<T>::Guard() const {
  // Only a list built with locked=true gets a mutex; otherwise an empty lock that holds nothing is
  // returned. The mutex is recursive, so a method holding it can call Count or operator[], which
  // lock again.
  return FItemsLock ? std::unique_lock(*FItemsLock) : std::unique_lock<std::recursive_mutex>();
}

template <class T>
size_t TvqLicenseItems<T>::Count() const {
  auto guard = Guard();
  return FItems.size();
}

template <class T>
T* TvqLicenseItems<T>::operator[](size_t i) const {
  auto guard = Guard();
  // An index past the end yields nullptr instead of throwing. The reverse loops in ReadArray and
  // Clear rely on this when handlers shrink the list.
  return i < FItems.size() ? FItems[i] : nullptr;
}

template <class T>
size_t TvqLicenseItems<T>::IndexOf(const T* obj) const {
  // Takes no lock itself; callers hold Guard. Searches from the end and returns npos when the
  // object is absent.
  for (size_t i = FItems.size(); i-- > 0;)
    if (FItems[i] == obj) return i;
  return std::string::npos;
}

template <class T>
bool TvqLicenseItems<T>::Contains(const T* obj) const {
  auto guard = Guard();
  // A null pointer never counts as contained, so Remove(nullptr) does nothing.
  return obj && IndexOf(obj) != std::string::npos;
}

template <class T>
T* TvqLicenseItems<T>::FindFromRecordId(uint32_t id) const {
  // Id 0 means no record id and never matches, even when listed objects have RecId 0.
  if (id == 0) return nullptr;
  return FindIf([&](const T& o) { return o.RecId() == id; });
}

template <class T>
void TvqLicenseItems<T>::Decode(const TRtcRecord& rec, T& into) const {
  // The container pointer is cleared after reading, so the temporary keeps no link to the
  // container.
  into.FLicense = FLicense;  // lookups while reading see the container
  into.fromRtcRecord(rec);
  into.FLicense = nullptr;
}

// Decodes into a temporary and rejects it when FValid fails (nullptr, added false). It then
// re-encodes the temporary, so the update and create paths read the same normalised record. The
// first listed object that FMatch pairs with the record is updated in place; otherwise a new
// object is created. Merge reports nothing; Add and ReadArray announce the result.
template <class T>
T* TvqLicenseItems<T>::Merge(const TRtcRecord& rec, bool& added) {
  added = false;
  T incoming;
  Decode(rec, incoming);
  if (!FValid(incoming)) return nullptr;
  TRtcRecord normal;
  incoming.toRtcRecord(normal);
  T* listed = nullptr;
  {
    // Readers on other threads compare the fields that the merge writes.
    auto guard = Guard();
    for (T* p : FItems)
      if (FMatch(*p, incoming)) {
        listed = p;
        break;
      }
    if (listed) {
      // While FMerging is set, OnChange calls raised by fromRtcRecord are not reported by
      // ItemChanged. Done clears the flag when the block ends, including when fromRtcRecord
      // throws.
      FMerging = true;
      struct Done {
        bool& flag;
        ~Done() { flag = false; }
      } done{FMerging};
      listed->fromRtcRecord(normal);
    }
  }
  if (listed) {
    // Updated customers lose their changed mark, and updated customer-user links copy their
    // UserType to the linked user. On the create path, only TvqLicenseUser clears its mark.
    if constexpr (std::is_same_v<T, TvqLicenseCustomer>) listed->SetIsChanged(false);
    if constexpr (std::is_same_v<T, TvqLicenseCustomerUser>)
      if (auto* u = listed->User()) u->Info().SetUserType(listed->UserType);
    return listed;
  }
  // fresh holds the new object until Adopt takes it. FLicense is set before reading, as in Decode,
  // but here it stays set.
  TvqOwned<T> fresh(new T());
  fresh->FLicense = FLicense;
  fresh->fromRtcRecord(normal);
  if constexpr (std::is_same_v<T, TvqLicenseUser>) fresh->SetIsChanged(false);
  added = true;
  return Adopt(std::move(fresh));
}

template <class T>
T* TvqLicenseItems<T>::Adopt(TvqOwned<T> obj) {
  T* p = obj.get();
  // The back-pointer and the OnChange hook route later edits of the object to ItemChanged.
  p->FList = this;
  p->OnChange = [this](TvqBaseLicenseObject* o) { ItemChanged(o); };
  {
    auto guard = Guard();
    // From here on the list owns the object, and Remove or Clear frees it.
    FItems.push_back(obj.release());
  }
  // Server users link to their objects after insertion, outside the lock.
  if constexpr (std::is_same_v<T, TvqLicenseServerUser>) p->LinkToObjects();
  return p;
}

template <class T>
void TvqLicenseItems<T>::Announce(T* obj, bool added) {
  // An update is always announced as a change, even when no field differed.
  if (!FDestroying) FLicense->Report(obj, added ? leaAdd : leaChange);
}

template <class T>
void TvqLicenseItems<T>::ItemChanged(TvqBaseLicenseObject* item) {
  // Only changes made outside a merge and before destruction are reported.
  if (!FMerging && !FDestroying) FLicense->Report(item, leaChange);
}

template <class T>
void TvqLicenseItems<T>::ItemDestroyed(TvqBaseLicenseObject* item) noexcept {
  // Objects not in this list are ignored. The entry is erased under the lock, and the report is
  // made outside it.
  T* obj = static_cast<T*>(item);
  {
    auto guard = Guard();
    const size_t at = IndexOf(obj);
    if (at == std::string::npos) return;
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // A change that a handler makes to the leaving object is not reported as a change.
  obj->OnChange = nullptr;
  if (FDestroying) return;
  try {
    // The method is noexcept, so an exception from the report is swallowed.
    FLicense->Report(obj, leaRemove);
  } catch (...) {
  }
}

template <class T>
T* TvqLicenseItems<T>::Add(const TRtcRecord& rec) {
  bool added = false;
  T* r = Merge(rec, added);
  if (!r) return nullptr;
  Announce(r, added);
  Merged(added);
  return r;
}

template <class T>
T* TvqLicenseItems<T>::Add(const RtcByteArray& codeEx) {
  TRtcRecord rec;
  try {
    rec = TRtcRecord::FromCodeEx(codeEx);
  } catch (...) {
    return nullptr;
  }
  return Add(rec);
}

template <class T>
T* TvqLicenseItems<T>::Add(const T& obj) {
  TRtcRecord rec;
  obj.toRtcRecord(rec);
  return Add(rec);
}

template <class T>
bool TvqLicenseItems<T>::ReadArray(const TRtcRecord& rec) {
  if (rec.ValueType(FKey) != rtc_Array) return false;
  const TRtcArray& arr = rec.asArray(FKey);
  std::unordered_set<T*> seen;
  bool anyAdded = false;
  for (size_t i = 0; i < arr.Count(); ++i) {
    if (arr.ValueType(i) != rtc_Record) continue;
    bool added = false;
    if (T* r = Merge(arr.asRecord(i), added)) {
      Announce(r, added);
      seen.insert(r);
      anyAdded = anyAdded || added;
    }
  }
  // Handlers of a removal may take more objects out, so the index is checked on every step.
  for (size_t i = Count(); i-- > 0;) {
    T* p = (*this)[i];
    if (p && !seen.contains(p)) Remove(p);
  }
  // Merged is called once, after all additions and removals.
  Merged(anyAdded);
  return true;
}

template <class T>
void TvqLicenseItems<T>::WriteArray(TRtcRecord& rec) const {
  TRtcArray arr;
  // The lock is held across serialisation so the list cannot change mid-write. An empty list
  // writes an empty array under FKey.
  auto guard = Guard();
  for (size_t i = 0; i < FItems.size(); ++i) {
    TRtcRecord r;
    FItems[i]->toRtcRecord(r);
    arr.setRecord(i, std::move(r));
  }
  rec.setArray(FKey, std::move(arr));
}

template <class T>
void TvqLicenseItems<T>::Remove(T* obj) {
  // Objects that are not in this list are left alone.
  if (!Contains(obj)) return;
  TvqAbsClass::Free(obj);
}

template <class T>
bool TvqLicenseItems<T>::RemoveFound(T* obj) {
  // The result tells whether the lookup found an object: true for any non-null pointer.
  if (!obj) return false;
  Remove(obj);
  return true;
}

template <class T>
void TvqLicenseItems<T>::Remove(size_t index) {
  // An out-of-range index becomes nullptr and removes nothing.
  Remove((*this)[index]);
}

template <class T>
void TvqLicenseItems<T>::Clear() {
  // Last first; freeing a listed object always takes it out of the list.
  while (size_t n = Count()) Remove((*this)[n - 1]);
}

// The template bodies live in this file, so only these five element types can be used with the
// list.
template class TvqLicenseItems<TvqLicenseUser>;
template class TvqLicenseItems<TvqLicenseCustomer>;
template class TvqLicenseItems<TvqLicenseCustomerUser>;
template class TvqLicenseItems<TvqLicenseServer>;
template class TvqLicenseItems<TvqLicenseServerUser>;

// ---- users --------------------------------------------------------------------------------------

TvqLicenseUsers::TvqLicenseUsers(TvqLicense* owner)
    : TvqLicenseClassList(
          owner, "u",
          [](const TvqLicenseUser& listed, const TvqLicenseUser& in) {
            // Users match by trimmed, case-insensitive e-mail. Failing that, they match by an
            // equal nonzero RecId; for example, " BOB@x " matches a listed "bob@x".
            if (LowerTrim(listed.EMail()) == LowerTrim(in.EMail())) return true;
            return listed.RecId() != 0 && listed.RecId() == in.RecId();
          },
          [](const TvqLicenseUser& in) { return !LowerTrim(in.EMail()).empty(); }, false) {}

// An argument that is empty after trimming finds nothing.
TvqLicenseUser* TvqLicenseUsers::FindFromEMail(const std::string& aEMail) const {
  const std::string e = LowerTrim(aEMail);
  if (e.empty()) return nullptr;
  return FindIf([&](const TvqLicenseUser& u) { return LowerTrim(u.EMail()) == e; });
}

TvqLicenseUser* TvqLicenseUsers::Add(const std::string& aEMail) {
  // A known e-mail returns the listed user unreported. Otherwise a record holding only "e", with
  // the e-mail as given, goes through Add and is announced as added.
  if (TvqLicenseUser* u = FindFromEMail(aEMail)) return u;
  TRtcRecord rec;
  rec.setWideString("e", aEMail);
  return Add(rec);
}

TvqLicenseUser* TvqLicenseUsers::Add(uint32_t aRecId, TDateTime adtCreate, TDateTime adtUpdate, TDateTime adtDelete,
                                     TvqGender aGender, const std::string& aName, const std::string& aSurename,
                                     const std::string& aTitle, const std::string& aEMail,
                                     const std::string& aPassword, const std::string& aCellPhone,
                                     bool aCellPhoneValid) {
  TRtcRecord rec;
  // The same bookkeeping record is written under both "lr" and "r". An e-mail that is empty after
  // trimming makes Add return nullptr.
  const TRtcRecord info = RecInfoRecord(aRecId, adtCreate, adtUpdate, adtDelete);
  rec.setRecord("lr", info);
  rec.setRecord("r", info);  // the gateway user carries the same bookkeeping
  rec.setInteger("g", aGender).setWideString("n", aName).setWideString("s", aSurename);
  rec.setWideString("tt", aTitle).setWideString("e", aEMail).setWideString("p", aPassword);
  rec.setWideString("cp", aCellPhone).setBoolean("cpv", aCellPhoneValid);
  return Add(rec);
}

bool TvqLicenseUsers::Remove(const std::string& aEMail) {
  return RemoveFound(FindFromEMail(aEMail));
}

bool TvqLicenseUsers::RemoveFromRecID(uint32_t aRecId) {
  return RemoveFound(FindFromRecordId(aRecId));
}

// ---- customers ----------------------------------------------------------------------------------

TvqLicenseCustomers::TvqLicenseCustomers(TvqLicense* owner)
    : TvqLicenseClassList(
          owner, "c",
          [](const TvqLicenseCustomer& listed, const TvqLicenseCustomer& in) {
            // Customers match by exact CustomerCode and need a non-empty code. Find normalises its
            // argument but compares listed codes as stored.
            return listed.CustomerCode == in.CustomerCode;
          },
          [](const TvqLicenseCustomer& in) { return !in.CustomerCode.empty(); }, false) {}

TvqLicenseCustomer* TvqLicenseCustomers::Find(const std::string& aCustomerCode) const {
  const std::string code = NormalizeCode(aCustomerCode);
  if (code.empty()) return nullptr;
  return FindIf([&](const TvqLicenseCustomer& c) { return c.CustomerCode == code; });
}

bool TvqLicenseCustomers::Remove(const std::string& aCustomerCode) {
  return RemoveFound(Find(aCustomerCode));
}

// ---- customer users -----------------------------------------------------------------------------

TvqLicenseCustomerUsers::TvqLicenseCustomerUsers(TvqLicense* owner)
    : TvqLicenseClassList(
          owner, "cu",
          [](const TvqLicenseCustomerUser& listed, const TvqLicenseCustomerUser& in) {
            // Customer-user links are keyed by the pair of customer and user ids, and both must be
            // nonzero.
            return listed.IdCustomer == in.IdCustomer && listed.IdUser == in.IdUser;
          },
          [](const TvqLicenseCustomerUser& in) { return in.IdCustomer != 0 && in.IdUser != 0; }, false) {}

TvqLicenseCustomerUser* TvqLicenseCustomerUsers::Add(uint32_t aRecId, uint32_t aIdCustomer, uint32_t aIdUser,
                                                     bool aActive, TvqUserType aUserType) {
  TRtcRecord rec = WithRecId(aRecId);
  rec.setCardinal("c", aIdCustomer).setCardinal("u", aIdUser).setBoolean("a", aActive).setInteger("t", aUserType);
  return Add(rec);
}

TvqLicenseCustomerUser* TvqLicenseCustomerUsers::FindFromId(uint32_t aCustomerId, uint32_t aUserId) const {
  // Unlike FindFromRecordId, zero ids are not rejected here.
  return FindIf([&](const TvqLicenseCustomerUser& cu) {
    return cu.IdCustomer == aCustomerId && cu.IdUser == aUserId;
  });
}

bool TvqLicenseCustomerUsers::RemoveFromRecordId(uint32_t aRecId) {
  return RemoveFound(FindFromRecordId(aRecId));
}

// ---- servers ------------------------------------------------------------------------------------

TvqLicenseServers::TvqLicenseServers(TvqLicense* owner)
    : TvqLicenseObjectList(
          owner, "s",
          [](const TvqLicenseServer& listed, const TvqLicenseServer& in) { return listed.ServerCode == in.ServerCode; },
          [](const TvqLicenseServer& in) { return !in.ServerCode.empty(); }, true) {}

TvqLicenseServer* TvqLicenseServers::Add(uint32_t aRecId, uint32_t aIDCustomer, const std::string& aCaption,
                                         const std::string& aServerCode, const std::string& aKey, uint16_t aPort,
                                         uint16_t aPort2, const std::string& aVersion,
                                         const std::string& aIPLocalAsJSON) {
  TRtcRecord rec = WithRecId(aRecId);
  // The customer id is written as a large integer.
  rec.setLargeInt("idc", aIDCustomer).setWideString("ca", aCaption).setWideString("c", aServerCode);
  rec.setWideString("k", aKey).setInteger("p", aPort).setInteger("p2", aPort2).setWideString("v", aVersion);
  if (!aIPLocalAsJSON.empty()) {
    try {
      // A JSON parse failure only leaves "ipl" out.
      rec.setRecord("ipl", TRtcRecord::FromJSON(aIPLocalAsJSON));
    } catch (...) {
      // an unreadable address list is left out; the server is still added
    }
  }
  return Add(rec);
}

TvqLicenseServer* TvqLicenseServers::Find(const std::string& aServerCode) const {
  const std::string code = NormalizeCode(aServerCode);
  if (code.empty()) return nullptr;
  // Only the argument is normalised; listed codes are compared as stored.
  return FindIf([&](const TvqLicenseServer& s) { return s.ServerCode == code; });
}

bool TvqLicenseServers::Remove(const std::string& aServerCode) {
  return RemoveFound(Find(aServerCode));
}

// ---- server users -------------------------------------------------------------------------------

TvqLicenseServerUsers::TvqLicenseServerUsers(TvqLicense* owner)
    : TvqLicenseObjectList(
          owner, "su",
          [](const TvqLicenseServerUser& listed, const TvqLicenseServerUser& in) {
            // Server-user links are keyed by server and user ids, and both must be nonzero.
            return listed.IdServer == in.IdServer && listed.IdUser == in.IdUser;
          },
          [](const TvqLicenseServerUser& in) { return in.IdServer != 0 && in.IdUser != 0; }, false) {}

TvqLicenseServerUser* TvqLicenseServerUsers::Add(uint32_t aRecId, uint32_t aIdServer, uint32_t aIdUser, bool aActive,
                                                 TvqUserType aUserType) {
  TRtcRecord rec = WithRecId(aRecId);
  rec.setCardinal("is", aIdServer).setCardinal("iu", aIdUser).setBoolean("a", aActive).setInteger("ut", aUserType);
  return Add(rec);
}

TvqLicenseServerUser* TvqLicenseServerUsers::FindFromId(uint32_t aServerId, uint32_t aUserId) const {
  return FindIf([&](const TvqLicenseServerUser& su) { return su.IdServer == aServerId && su.IdUser == aUserId; });
}

bool TvqLicenseServerUsers::Remove(const std::string& aUserEmail) {
  const std::string e = LowerTrim(aUserEmail);
  // Removes only the first server user whose linked user has this e-mail, whatever its server;
  // links without a user are skipped.
  return RemoveFound(FindIf([&](const TvqLicenseServerUser& s) {
    const TvqLicenseUser* u = s.User();
    return u && LowerTrim(u->EMail()) == e;
  }));
}

bool TvqLicenseServerUsers::RemoveFromRecordId(uint32_t aRecId) {
  return RemoveFound(FindFromRecordId(aRecId));
}
