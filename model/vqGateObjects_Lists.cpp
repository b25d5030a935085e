// The typed lists of users and device groups.
#include "app/vqUtils.h"
#include "vqGateObjects.h"
#include "vqModelText.h"

// --- TGatewayBaseListClass --------------------------------------------------------------------

void TGatewayBaseListClass::Clear() {
  // The online and offline counters are reset because no items remain to be counted.
  TvqBaseListClass::Clear();
  FCountOnline = 0;
  FCountOffline = 0;
}

// Accepts the record info either as a nested record carrying "i" or as a bare id. A missing or
// non-numeric value gives 0, which FindByRecId treats as not found.
uint32_t TGatewayBaseListClass::RecIdOf(const TRtcRecord& rec) {
  if (rec.ValueType("r") == rtc_Record) return rec.asRecord("r").asCardinal("i");
  try {
    return rec.isNull("r") ? 0 : rec.asCardinal("r");  // the device information writes the bare id
  } catch (const ERtcValueError&) {
    return 0;
  }
}

bool TGatewayBaseListClass::FindByRecId(uint32_t id, TvqBaseClass*& item) const {
  // Id 0 is never looked up, so a record without an id never matches an existing item.
  item = id == 0 ? nullptr : GetFromObjId(id);
  return item != nullptr;
}

// --- TGatewayListUsers ------------------------------------------------------------------------

TGatewayListUsers::~TGatewayListUsers() {
  FDestroying = true;
  RunDestruction();
}

TGatewayObjectUser* TGatewayListUsers::Add(const RtcByteArray& aCodeEx) {
  return static_cast<TGatewayObjectUser*>(AddFromCodeEx(aCodeEx));
}

TGatewayObjectUser* TGatewayListUsers::Add(const TRtcRecord& aRec) {
  return static_cast<TGatewayObjectUser*>(AddFromRecord(aRec));
}

// The query is normalised the same way as SetEMail stores addresses, so matching ignores case and
// surrounding blanks. An empty query matches nothing. The scan runs from the end, so among
// duplicates the last-added user is found.
bool TGatewayListUsers::FindFromEMail(const std::string& aEMail, TGatewayObjectUser*& aUser) const {
  aUser = nullptr;
  const std::string email = vq::LowerAscii(vq::Trim(aEMail));
  if (email.empty()) return false;
  for (int i = Count(); i-- > 0;) {
    if (Item(i)->EMail() == email) {
      aUser = Item(i);
      return true;
    }
  }
  return false;
}

bool TGatewayListUsers::FindFromRecId(uint32_t aRecId, TGatewayObjectUser*& aUser) const {
  TvqBaseClass* item = nullptr;
  const bool found = FindByRecId(aRecId, item);
  aUser = static_cast<TGatewayObjectUser*>(item);
  return found;
}

TGatewayObjectUser* TGatewayListUsers::GetFromEMail(const std::string& aEMail) const {
  TGatewayObjectUser* user = nullptr;
  FindFromEMail(aEMail, user);
  return user;
}

// GetFromEMail yields null when nothing matches, and Remove ignores null.
void TGatewayListUsers::RemoveFromEMail(const std::string& aEMail) { Remove(GetFromEMail(aEMail)); }

void TGatewayListUsers::RemoveFromRecId(uint32_t aRecId) {
  TGatewayObjectUser* user = nullptr;
  if (FindFromRecId(aRecId, user)) Remove(user);
}

void TGatewayListUsers::Remove(TGatewayObjectUser* aUser) {
  if (aUser != nullptr) TvqAbsClass::Free(aUser);  // the user takes itself out of the list
}

// Users are matched by the "e" key, so a record for an email already in the list finds that user.
bool TGatewayListUsers::FindItem(TvqBaseClass*& item, const TRtcRecord& rec) {
  TGatewayObjectUser* user = nullptr;
  const bool found = FindFromEMail(rec.asWideString("e"), user);
  item = user;
  return found;
}

// Exceptions from the listener are swallowed so a failing handler cannot interrupt adding,
// changing or removing.
void TGatewayListUsers::Event(TGatewayObjectUser* user, TGatewayObjectAction action) {
  if (!FOnUserEvent) return;
  try {
    FOnUserEvent(this, user, action);
  } catch (...) {
  }
}

// Moves one user from the offline to the online count. SetOnline fires only on a real transition,
// so logins and logouts for one user alternate.
void TGatewayListUsers::UserLoggedIn(TGatewayObjectUser*) {
  ++FCountOnline;
  --FCountOffline;
}

void TGatewayListUsers::UserLoggedOut(TGatewayObjectUser*) {
  --FCountOnline;
  ++FCountOffline;
}

void TGatewayListUsers::ItemAdded(TvqBaseClass* item) {
  auto* user = static_cast<TGatewayObjectUser*>(item);
  // Each user's login and logout handlers are replaced with the list's counter updates, so any
  // handlers set earlier are lost.
  user->SetOnLogin([this](TGatewayObjectUser* u) { UserLoggedIn(u); });
  user->SetOnLogout([this](TGatewayObjectUser* u) { UserLoggedOut(u); });
  Event(user, gateObjAct_Add);
  // A user already online when added gets a login event, except during a batch update. The
  // counters are not adjusted here.
  if (user->Online() && !Updating()) Event(user, gateObjAct_Login);
}

void TGatewayListUsers::ItemChanged(TvqBaseClass* item) {
  Event(static_cast<TGatewayObjectUser*>(item), gateObjAct_Change);
}

void TGatewayListUsers::ItemRemoved(TvqBaseClass* item) {
  auto* user = static_cast<TGatewayObjectUser*>(item);
  // The user is hidden and detached before listeners hear of the removal.
  user->SetVisible(false);
  // The list's handlers must not outlive its membership.
  user->SetOnLogin(nullptr);
  user->SetOnLogout(nullptr);
  Event(user, gateObjAct_Remove);
}

// --- TGatewayListDeviceGroups -----------------------------------------------------------------

TGatewayListDeviceGroups::~TGatewayListDeviceGroups() {
  FDestroying = true;
  RunDestruction();
}

TGatewayObjectDeviceGroup* TGatewayListDeviceGroups::Add(const RtcByteArray& aCodeEx) {
  return static_cast<TGatewayObjectDeviceGroup*>(AddFromCodeEx(aCodeEx));
}

TGatewayObjectDeviceGroup* TGatewayListDeviceGroups::Add(const TRtcRecord& aRec) {
  return static_cast<TGatewayObjectDeviceGroup*>(AddFromRecord(aRec));
}

TGatewayObjectDeviceGroup* TGatewayListDeviceGroups::Add(const TGatewayObjectDeviceGroup* aGroup) {
  // Copies the group through its encoded form, so the list gets a new object rather than the one
  // passed. Null gives null.
  return aGroup != nullptr ? Add(aGroup->AsCodeEx()) : nullptr;
}

bool TGatewayListDeviceGroups::FindFromRecId(uint32_t aRecId, TGatewayObjectDeviceGroup*& aGroup) const {
  TvqBaseClass* item = nullptr;
  const bool found = FindByRecId(aRecId, item);
  aGroup = static_cast<TGatewayObjectDeviceGroup*>(item);
  return found;
}

void TGatewayListDeviceGroups::RemoveFromRecId(uint32_t aRecId) {
  TGatewayObjectDeviceGroup* group = nullptr;
  if (FindFromRecId(aRecId, group)) Remove(group);
}

void TGatewayListDeviceGroups::Remove(TGatewayObjectDeviceGroup* aGroup) {
  if (aGroup != nullptr) TvqAbsClass::Free(aGroup);
}

bool TGatewayListDeviceGroups::FindItem(TvqBaseClass*& item, const TRtcRecord& rec) {
  // Device groups are matched by record id, not by name. A record without an id gives 0 and so
  // finds nothing.
  return FindByRecId(RecIdOf(rec), item);
}

void TGatewayListDeviceGroups::Event(TGatewayObjectDeviceGroup* group, TGatewayObjectAction action) {
  if (!FOnDeviceGroupEvent) return;
  try {
    FOnDeviceGroupEvent(this, group, action);
  } catch (...) {
  }
}

void TGatewayListDeviceGroups::ItemAdded(TvqBaseClass* item) {
  Event(static_cast<TGatewayObjectDeviceGroup*>(item), gateObjAct_Add);
}

void TGatewayListDeviceGroups::ItemChanged(TvqBaseClass* item) {
  Event(static_cast<TGatewayObjectDeviceGroup*>(item), gateObjAct_Change);
}

void TGatewayListDeviceGroups::ItemRemoved(TvqBaseClass* item) {
  auto* group = static_cast<TGatewayObjectDeviceGroup*>(item);
  // Hidden before the remove event, as for users.
  group->SetVisible(false);
  Event(group, gateObjAct_Remove);
}
