// IP lists and adapters: objects, merges and record forms.
#include <algorithm>

#include "app/vqUtils.h"
#include "vqDevice.h"
#include "vqDevice_Internal.h"
#include "vqSysInfo.h"

// ---- TqxNetworkIP ----------------------------------------------------------------------------

TqxNetworkIP::TqxNetworkIP(TqxNetworkIPList* aOwner, const std::string& aAddress, const std::string& aSubnet)
    : TvqBaseObject(aOwner), FIPOwner(aOwner), FAddress(aAddress), FSubNet(aSubnet) {
  // Runs before the item joins its owner's list, so the list only ever holds fully built items.
  ApplyChanges(false);
  if (FIPOwner) FIPOwner->AttachItem(this);
}

// Detaching keeps the owner list free of a dangling pointer; errors are swallowed because a
// destructor must not throw.
TqxNetworkIP::~TqxNetworkIP() {
  if (FIPOwner) {
    try {
      FIPOwner->DetachItem(this);
    } catch (...) {
    }
  }
}

TqxNetworkIPVersion TqxNetworkIP::Version() const {
  return FAddress.find(':') != std::string::npos ? netIPv6 : netIPv4;
}

void TqxNetworkIP::SaveToRecord(TRtcRecord& Rec) const {
  Rec.setString("a", FAddress);
  Rec.setString("s", FSubNet);
}

// A missing key keeps the current value, so a partial record updates only the fields it carries.
void TqxNetworkIP::LoadFromRecord(const TRtcRecord& Rec) {
  vq::detail::ReadKey(Rec, "a", [&] { FAddress = Rec.asString("a"); });
  vq::detail::ReadKey(Rec, "s", [&] { FSubNet = Rec.asString("s"); });
}

// ---- TqxNetworkIPList ------------------------------------------------------------------------

TqxNetworkIPList::TqxNetworkIPList(TvqBaseObject* aOwner) : TvqBaseObject(aOwner) {}

TqxNetworkIPList::~TqxNetworkIPList() { Clear(); }

void TqxNetworkIPList::AttachItem(TqxNetworkIP* ip) {
  if (std::find(FItems.begin(), FItems.end(), ip) == FItems.end()) FItems.push_back(ip);
}

void TqxNetworkIPList::DetachItem(TqxNetworkIP* ip) { std::erase(FItems, ip); }

// FItems is swapped out first and each item forgets its owner before it is freed, so no destructor
// edits the vector being walked. Items are freed last-added first, and an item whose free fails is
// still dropped from the list.
void TqxNetworkIPList::Clear() {
  std::vector<TqxNetworkIP*> items;
  items.swap(FItems);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    try {
      (*it)->ForgetOwner();
      TvqBaseObject::Free(*it);
    } catch (...) {
    }
  }
}

TqxNetworkIP* TqxNetworkIPList::Items(int index) const {
  // An index out of range gives nullptr and never a crash.
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

void TqxNetworkIPList::SetItems(int index, const TqxNetworkIP* ip) {
  // Copies the content of ip into the existing item through its code form; the stored pointer
  // stays, and a null ip or a bad index is ignored.
  if (index >= 0 && index < Count() && ip) FItems[static_cast<size_t>(index)]->SetAsCodeEx(ip->AsCodeEx());
}

std::string TqxNetworkIPList::DelimitedText(char /*Delimiter*/, TqxNetworkIPVersion IPVersion) const {
  std::string text;
  for (const auto* ip : FItems) {
    if (ip->Version() != IPVersion) continue;
    if (!text.empty()) text += ", ";
    text += ip->Address();
  }
  return text;
}

TqxNetworkIP* TqxNetworkIPList::Add(const TRtcRecord& Rec) {
  // The new item attaches itself in its constructor; unlike the string overload, this one does not
  // skip an address that is already listed.
  return new TqxNetworkIP(this, Rec.asString("a"), Rec.asString("s"));
}

void TqxNetworkIPList::Add(const std::string& strIP, const std::string& strSubnet) {
  std::vector<std::string> addresses, subnets;
  for (auto& a : vq::SplitText(vq::Trim(strIP), '|')) addresses.push_back(vq::Trim(a));
  for (auto& s : vq::SplitText(vq::Trim(strSubnet), '|')) subnets.push_back(vq::Trim(s));
  if (subnets.size() < addresses.size()) subnets.resize(addresses.size());
  for (size_t k = 0; k < addresses.size(); ++k)
    if (!Find(addresses[k])) new TqxNetworkIP(this, addresses[k], subnets[k]);
}

TqxNetworkIP* TqxNetworkIPList::Find(const std::string& aAddress) const {
  // Matches the whole address, case-sensitively; the first match wins.
  for (auto* ip : FItems)
    if (ip->Address() == aAddress) return ip;
  return nullptr;
}

void TqxNetworkIPList::SaveToRecord(TRtcRecord& Rec) const {
  Rec.setAutoCreate(true);
  TRtcArray& list = Rec.newArray("l");
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->ToRtcRecord(list.newRecord(i));
}

// Clear runs only after asArray has returned, so a load whose "l" value fails there leaves the
// list unchanged; otherwise the record replaces the list entirely.
void TqxNetworkIPList::LoadFromRecord(const TRtcRecord& Rec) {
  vq::detail::ReadKey(Rec, "l", [&] {
    const TRtcArray& list = Rec.asArray("l");
    Clear();
    for (size_t i = 0; i < list.Count(); ++i) {
      try {
        Add(list.asRecord(i));
      } catch (const std::exception&) {  // an element that is no record is skipped
      }
    }
  });
}

// ---- TqxNetworkAdapter -----------------------------------------------------------------------

TqxNetworkAdapter::TqxNetworkAdapter(TqxNetworkAdapters* AOwner)
    : TvqBaseObject(AOwner), FAdapterOwner(AOwner), FIP(new TqxNetworkIPList(this)), FDNS(new TqxNetworkIPList(this)) {
  // A change of the adapter is reported to the collection's OnChange first, with the adapter as
  // argument, and then to the adapter's own handler.
  TvqBaseObject::SetOnChange([this](TvqBaseObject*) {
    if (FAdapterOwner && FAdapterOwner->OnChange()) FAdapterOwner->OnChange()(FAdapterOwner, this);
    if (FOnChange) FOnChange(this);
  });
  // fireAdd is true, so the collection's OnAdd fires for each adapter built with an owner,
  // including those created by LoadFromRecord.
  if (FAdapterOwner) FAdapterOwner->AttachAdapter(this, true);
}

// Leaves the owner list first, then frees the two address lists this adapter created.
TqxNetworkAdapter::~TqxNetworkAdapter() {
  if (FAdapterOwner) {
    try {
      FAdapterOwner->DetachAdapter(this);
    } catch (...) {
    }
  }
  TvqBaseObject::Free(FIP);
  TvqBaseObject::Free(FDNS);
}

void TqxNetworkAdapter::ChangeDNS(const std::string&, const std::string&, const std::string&) {}
void TqxNetworkAdapter::ChangeGateway(const std::string&, const std::string&, const std::string&) {}
void TqxNetworkAdapter::ChangeIP(const std::string&, const std::string&, const std::string&, const std::string&) {}

std::string TqxNetworkAdapter::DelimitedText(char Delimiter, TqxNetworkIPVersion IPVersion) const {
  return FIP->DelimitedText(Delimiter, IPVersion);
}

std::string TqxNetworkAdapter::IPv4() const {
  // The first IPv4 address in list order; empty when the adapter has none.
  for (int i = 0; i < FIP->Count(); ++i)
    if (FIP->Items(i)->Version() == netIPv4) return FIP->Items(i)->Address();
  return {};
}

std::string TqxNetworkAdapter::StatusAsText() const { return vq::AdapterStatusText(FStatus); }

// The IP and DNS lists nest as sub-records "ip" and "d", each in the "l" array layout of
// TqxNetworkIPList.
void TqxNetworkAdapter::SaveToRecord(TRtcRecord& Rec) const {
  Rec.setAutoCreate(true);
  Rec.setInteger("i", FIdx);
  Rec.setString("m", FManufacturer);
  Rec.setString("pn", FProductName);
  Rec.setString("cn", FConnectionName);
  Rec.setInteger("st", FStatus);
  Rec.setString("im", FIPMAC);
  FIP->ToRtcRecord(Rec.newRecord("ip"));
  FDNS->ToRtcRecord(Rec.newRecord("d"));
  Rec.setString("g", FGateway);
}

void TqxNetworkAdapter::LoadFromRecord(const TRtcRecord& Rec) {
  vq::detail::ReadKey(Rec, "i", [&] { FIdx = Rec.asInteger("i"); });
  vq::detail::ReadKey(Rec, "m", [&] { FManufacturer = Rec.asString("m"); });
  vq::detail::ReadKey(Rec, "pn", [&] { FProductName = Rec.asString("pn"); });
  vq::detail::ReadKey(Rec, "cn", [&] { FConnectionName = Rec.asString("cn"); });
  vq::detail::ReadKey(Rec, "st", [&] { FStatus = static_cast<TqxNetworkAdapterStatus>(Rec.asInteger("st")); });
  vq::detail::ReadKey(Rec, "im", [&] { FIPMAC = Rec.asString("im"); });
  vq::detail::ReadKey(Rec, "ip", [&] { FIP->FromRtcRecord(Rec.asRecord("ip")); });
  vq::detail::ReadKey(Rec, "d", [&] { FDNS->FromRtcRecord(Rec.asRecord("d")); });
  vq::detail::ReadKey(Rec, "g", [&] { FGateway = Rec.asString("g"); });
}

// ---- TqxNetworkAdapters ----------------------------------------------------------------------

TqxNetworkAdapters::TqxNetworkAdapters(TvqBaseObject* AOwner) : TvqBaseObject(AOwner) {}

TqxNetworkAdapters::~TqxNetworkAdapters() { RemoveAll(); }

// A second attach of the same adapter does nothing, so OnAdd fires at most once per adapter.
void TqxNetworkAdapters::AttachAdapter(TqxNetworkAdapter* adapter, bool fireAdd) {
  if (std::find(FItems.begin(), FItems.end(), adapter) != FItems.end()) return;
  FItems.push_back(adapter);
  if (fireAdd && FOnAdd) FOnAdd(this, adapter);
}

void TqxNetworkAdapters::DetachAdapter(TqxNetworkAdapter* adapter) { std::erase(FItems, adapter); }

// Each adapter leaves FItems before OnRemove and its free run, so its destructor finds nothing to
// detach. OnRemove still sees a live adapter, and a failing handler or free does not stop the
// rest.
void TqxNetworkAdapters::RemoveAll() {
  while (!FItems.empty()) {
    TqxNetworkAdapter* adapter = FItems.back();
    FItems.pop_back();
    if (FOnRemove) {
      try {
        FOnRemove(this, adapter);
      } catch (...) {
      }
    }
    try {
      adapter->ForgetOwner();
      TvqBaseObject::Free(adapter);
    } catch (...) {
    }
  }
}

TqxNetworkAdapter* TqxNetworkAdapters::Items(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

namespace {

template <class Get>
TqxNetworkAdapter* FindBy(const std::vector<TqxNetworkAdapter*>& items, const std::string& aValue, Get get) {
  // Only the wanted value is trimmed; both sides are lowered, so " ETH0 " finds "eth0", but a
  // stored " eth0" is not found. The first match wins.
  std::string wanted = vq::AsciiLower(vq::Trim(aValue));
  for (auto* a : items)
    if (vq::AsciiLower(get(a)) == wanted) return a;
  return nullptr;
}

}  // namespace

TqxNetworkAdapter* TqxNetworkAdapters::FindFromConectionName(const std::string& aValue) const {
  return FindBy(FItems, aValue, [](const TqxNetworkAdapter* a) { return a->ConnectionName(); });
}

TqxNetworkAdapter* TqxNetworkAdapters::FindFromMacIp(const std::string& aValue) const {
  return FindBy(FItems, aValue, [](const TqxNetworkAdapter* a) { return a->IPMAC(); });
}

TqxNetworkAdapter* TqxNetworkAdapters::FindFromProductName(const std::string& aValue) const {
  return FindBy(FItems, aValue, [](const TqxNetworkAdapter* a) { return a->ProductName(); });
}

bool TqxNetworkAdapters::FindIp(const std::string& aValue) const {
  try {
    std::string wanted = vq::Trim(aValue);
    for (const auto* a : FItems)
      for (int i = 0; i < a->IP()->Count(); ++i)
        if (a->IP()->Items(i)->Address().find(wanted) != std::string::npos) return true;
  } catch (...) {
  }
  return false;
}

namespace {

std::string JoinVersion(const std::vector<TqxNetworkAdapter*>& items, TqxNetworkIPVersion version) {
  std::string text;
  for (const auto* a : items) {
    std::string part = a->DelimitedText(',', version);
    if (part.empty()) continue;
    if (!text.empty()) text += ",";
    text += part;
  }
  return text;
}

}  // namespace

std::string TqxNetworkAdapters::IPv4() const { return JoinVersion(FItems, netIPv4); }
std::string TqxNetworkAdapters::IPv6() const { return JoinVersion(FItems, netIPv6); }

std::string TqxNetworkAdapters::IPv4_Default() const {
  for (const auto* a : FItems) {
    if (a->Gateway().empty()) continue;
    for (int i = 0; i < a->IP()->Count(); ++i) {
      const auto* ip = a->IP()->Items(i);
      if (ip->Version() == netIPv4 && !ip->Address().empty() && ip->Address() != "0.0.0.0") return ip->Address();
    }
  }
  for (const auto* a : FItems) {
    std::string text = a->DelimitedText(',', netIPv4);
    if (!text.empty()) return text.substr(0, text.find(','));
  }
  return {};
}

void TqxNetworkAdapters::IPListToRecord(TRtcRecord& Rec) const {
  Rec.setAutoCreate(true);
  // Reuses and clears an existing "l" array, then writes every adapter's addresses into one flat
  // list, in the record layout of TqxNetworkIPList.
  TRtcArray& list = Rec.asArray("l");
  list.Clear();
  for (const auto* a : FItems)
    for (int i = 0; i < a->IP()->Count(); ++i) a->IP()->Items(i)->ToRtcRecord(list.newRecord(list.Count()));
}

std::string TqxNetworkAdapters::IPListToCode() const {
  TRtcRecord rec;
  IPListToRecord(rec);
  return rec.toCode();
}

void TqxNetworkAdapters::SaveToRecord(TRtcRecord& Rec) const {
  Rec.setAutoCreate(true);
  TRtcArray& list = Rec.newArray("nal");
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->ToRtcRecord(list.newRecord(i));
}

// Merges, not replaces: each element updates the adapter with the same connection name, else the
// same MAC, else a new adapter; adapters missing from the record stay in the list.
void TqxNetworkAdapters::LoadFromRecord(const TRtcRecord& Rec) {
  vq::detail::ReadKey(Rec, "nal", [&] {
    const TRtcArray& list = Rec.asArray("nal");
    for (size_t i = 0; i < list.Count(); ++i) {
      try {
        const TRtcRecord& item = list.asRecord(i);
        TqxNetworkAdapter* adapter = FindFromConectionName(item.asString("cn"));
        if (!adapter) adapter = FindFromMacIp(item.asString("im"));
        if (!adapter) adapter = new TqxNetworkAdapter(this);
        adapter->FromRtcRecord(item);
      } catch (const std::exception&) {  // an element of the wrong kind is skipped
      }
    }
  });
}
