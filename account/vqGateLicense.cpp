/*
 * Implements the record forms, change notifications and cross-references of the five account
 * record classes. Each class reads a field only when its key is present and not null, so a partial
 * record merges onto the object, and writes every field back after clearing the record. ReadLr and
 * WriteLr keep the object's record info, which holds its id, under "lr". Lookups of related
 * objects go by record id through the owning container, and server users keep the matching Users
 * and Servers reference vectors of servers and users in step, which the destructors purge.
 */
#include "account/vqGateLicense.h"

#include <algorithm>
#include <utility>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"

// ---- base ---------------------------------------------------------------------------------------

std::string TvqBaseLicenseObject::ToCode() const {
  // Encodes whatever the subclass's own toRtcRecord writes, so the code form always carries the
  // same fields as the record form.
  TRtcRecord r;
  toRtcRecord(r);
  return r.toCode();
}

void TvqBaseLicenseObject::DoChanged() {
  // The base notification runs first; a throwing handler is swallowed so it cannot break the
  // change path.
  TvqBaseClass::DoChanged();
  if (!OnChange) return;
  try {
    OnChange(this);
  } catch (...) {
  }
}

void TvqBaseLicenseObject::BeforeDestruction() noexcept {
  // std::exchange clears FList before the call, so the list hears of this object at most once,
  // while the object is still whole.
  if (TvqLicenseItemOwner* list = std::exchange(FList, nullptr)) list->ItemDestroyed(this);
  TvqBaseClass::BeforeDestruction();
}

void TvqBaseLicenseObject::SetOnline(bool v) {
  // An equal value returns early, so the connected and disconnected handlers fire only on a real
  // transition.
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
  // A missing "lr", or one that is not a record, leaves the record info as it was.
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
  // Clears the flag that SetUserType may have set, so a new user starts with no pending change.
  FInfo->SetIsChanged(false);
}

TvqLicenseUser::~TvqLicenseUser() {
  // Servers keep references to their users: a freed user must leave none behind.
  for (auto* s : Servers) std::erase(s->Users, this);
  // Freed only after the servers have dropped their references to this user.
  TvqAbsClass::Free(FInfo);
}

TvqLicenseServer::~TvqLicenseServer() {
  // Mirrors the user destructor: each user linked to this server stops listing it.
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
  // Copies the gateway object's fields to the top level of rec, beside "lr", instead of nesting
  // them.
  for (size_t i = 0; i < u.FieldCount(); ++i) rec.setValue(u.FieldName(i), u.FieldValue(i));
  // "a" and "ut" are blanked even when the gateway object wrote them, so the user's record never
  // carries values for these two keys.
  rec.setNull("a");
  rec.setNull("ut");
}

// ---- customer -----------------------------------------------------------------------------------

void TvqLicenseCustomer::SetCustomerCode(const std::string& v) { CustomerCode = NormalizeCode(v); }

bool TvqLicenseCustomer::fromRtcRecord(const TRtcRecord& r) {
  ReadLr(r);
  // Present and not null; an absent key leaves its field untouched.
  auto has = [&](const char* k) { return !r.isNull(k); };
  if (has("p")) IdParent = r.asCardinal("p");
  if (has("r")) IdReseller = r.asCardinal("r");
  // Goes through SetCustomerCode so the stored code is normalised, as the list's Find compares it.
  if (has("c")) SetCustomerCode(r.asWideString("c"));
  // The integer is cast to the enum without a range check.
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
  // Null without a container; FindFromRecordId also gives null for id 0.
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
  // Pushes the link's UserType onto the linked user's gateway info; nothing happens while the user
  // is not yet listed.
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
  // A throwing accessor ends the read, keeping every field already assigned, and the result is
  // still true.
  try {
    ReadLr(r);
    auto has = [&](const char* k) { return !r.isNull(k); };
    // Read as a large integer and narrowed to 32 bits, matching setLargeInt in toRtcRecord.
    if (has("idc")) IDCustomer = static_cast<uint32_t>(r.asLargeInt("idc"));
    if (has("ca")) Caption = r.asWideString("ca");
    if (has("c")) ServerCode = NormalizeCode(r.asWideString("c"));
    if (has("k")) Key = r.asWideString("k");
    // Narrowed to 16 bits: 70000 becomes 4464.
    if (has("p")) Port = static_cast<uint16_t>(r.asInteger("p"));
    if (has("p2")) Port2 = static_cast<uint16_t>(r.asInteger("p2"));
    if (has("v")) Version = r.asWideString("v");
    if (has("dn")) DeviceName = r.asWideString("dn");
    if (has("o")) DeviceOS = r.asInteger("o");
    if (has("ot")) DeviceOSType = r.asInteger("ot");
    if (has("on")) DeviceOSName = r.asWideString("on");
    if (has("ov")) DeviceOSVer = r.asWideString("ov");
    if (has("im")) IP_MAC = r.asWideString("im");
    // Taken only when "ipl" holds a record; any other type keeps the old addresses.
    if (r.ValueType("ipl") == rtc_Record) IP_Local = r.asRecord("ipl");
    if (has("4r")) IPv4_Remote = r.asWideString("4r");
    // An empty "ipc" or a non-positive "ipp" keeps the previous connection values rather than
    // wiping them.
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
  // Users is not written; the links are rebuilt from server users.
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
  // Unlink runs before the id changes because it resolves the old pair from the current ids; the
  // new pair is then linked and the change reported.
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
  // Both ends must resolve; the find checks keep repeated calls from adding duplicates.
  if (!u || !s) return;
  if (std::find(u->Servers.begin(), u->Servers.end(), s) == u->Servers.end()) u->Servers.push_back(s);
  if (std::find(s->Users.begin(), s->Users.end(), u) == s->Users.end()) s->Users.push_back(u);
}

void TvqLicenseServerUser::Unlink() {
  // Skipped without a container or while it is being destroyed; then the user and server
  // destructors remove the references.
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
  // Ids are assigned directly, not through SetIdServer or SetIdUser, so reading neither re-links
  // nor marks the object changed.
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

