// Network adapters and the machine's adapter list.
#include <algorithm>

#include "app/vqUtils.h"
#include "vqGateClasses.h"
#include "vqModelText.h"

// --- TGateInfoNetworkAdapter ------------------------------------------------------------------

TGateInfoNetworkAdapter::TGateInfoNetworkAdapter(TvqAbsClass* aOwner)
    : TGateInfoBase(aOwner), FIP(new TGateInfoNetworkIpList(this)), FDNS(new TGateInfoNetworkIpList(this)) {
  // Owner() yields null when the owner is not an adapter list, so a free-standing adapter joins
  // nothing. Otherwise the adapter appends itself to the list's items, and the list then owns it.
  // The list's FOnAdd handler runs with its exceptions swallowed, so a failing handler cannot
  // abort construction.
  if (TGateInfoNetworkAdapters* adapters = Owner()) {
    adapters->FItems.push_back(this);
    if (adapters->FOnAdd) {
      try {
        adapters->FOnAdd(adapters, this);
      } catch (...) {
      }
    }
  }
}

TGateInfoNetworkAdapter::~TGateInfoNetworkAdapter() { RunDestruction(); }

TGateInfoNetworkAdapters* TGateInfoNetworkAdapter::Owner() const {
  return dynamic_cast<TGateInfoNetworkAdapters*>(FOwner);
}

// Leaves the owning list before the address lists are freed. FOnRemove is fired by ClearItems
// before it frees an adapter, so an adapter freed any other way leaves silently.
void TGateInfoNetworkAdapter::BeforeDestruction() noexcept {
  FDestroying = true;  // the lists freed below must not mark a leaving adapter changed
  if (TGateInfoNetworkAdapters* adapters = Owner()) {
    // A missing entry is tolerated, so an adapter that ClearItems has already erased does nothing
    // here.
    const auto it = std::find(adapters->FItems.begin(), adapters->FItems.end(), this);
    if (it != adapters->FItems.end()) adapters->FItems.erase(it);  // no event: the list decides
  }
  FIP.reset();
  FDNS.reset();
  TGateInfoBase::BeforeDestruction();
}

// Any change to an adapter marks its list changed and runs the list's DoChanged, so listeners of
// the list see edits to every adapter in it. With no list owner nothing happens, and exceptions
// are swallowed.
void TGateInfoNetworkAdapter::DoChanged() {
  try {
    if (TGateInfoNetworkAdapters* adapters = Owner()) {
      adapters->SetIsChanged(true);
      adapters->DoChanged();
    }
  } catch (...) {
  }
}

std::string TGateInfoNetworkAdapter::StatusAsText() const {
  static const char* const Texts[] = {
      "Devredışı",   "Bağlanıyor...", "Bağlandı",   "Bağlantı kesiliyor...", "Donanım tanınmıyor!", "Donanım hatası!",
      "Bağlı değil", "Onay bekliyor", "Onaylandı", "Reddedildi",            "Geçersiz IP",         "Güvenlik gerekli",
  };
  // The numeric status indexes the 12-entry text table by position; a value below 0, or 12 and
  // above, gives "?". Example: status 2 gives the third text.
  const auto index = static_cast<int32_t>(FStatus);
  return index >= 0 && index < static_cast<int32_t>(std::size(Texts)) ? Texts[index] : "?";
}

// Empty when the address list is absent. Otherwise it returns the list's join, which uses ", "
// whatever delimiter is passed.
std::string TGateInfoNetworkAdapter::DelimitedText(char delimiter, TGateInfoNetworkIPVersion version) const {
  return FIP ? FIP->DelimitedText(delimiter, version) : std::string();
}

// Returns the first address classed as IPv4 in list order, or empty. Version() counts any address
// without ':' as IPv4, so an empty address entry can be the one returned.
std::string TGateInfoNetworkAdapter::IPv4() const {
  for (int i = 0; FIP && i < FIP->Count(); ++i) {
    if (FIP->Item(i)->Version() == NetworkIPver4) return FIP->Item(i)->Address();
  }
  return "";
}

// Applies only the keys that are present, so a partial record updates just those fields and keeps
// the rest; the keys match toRtcRecord. UpdateBegin is paired with exactly one UpdateEnd on both
// the normal and the exception path, and the exception is rethrown. Returns true whenever it does
// not throw.
bool TGateInfoNetworkAdapter::fromRtcRecord(const TRtcRecord& rec) {
  UpdateBegin();
  try {
    if (!rec.isNull("i")) FIdx = rec.asInteger("i");
    if (!rec.isNull("m")) FManufacturer = rec.asWideString("m");
    if (!rec.isNull("pn")) FProductName = rec.asWideString("pn");
    if (!rec.isNull("cn")) FConnectionName = rec.asWideString("cn");
    if (!rec.isNull("st")) FStatus = static_cast<TGateInfoNetworkAdapterStatus>(rec.asInteger("st"));
    if (!rec.isNull("im")) FIPMAC = rec.asString("im");
    // The address and DNS lists sync themselves to the nested record, freeing any entries that are
    // not in it.
    if (!rec.isNull("ip")) FIP->fromRtcRecord(rec.asRecord("ip"));
    if (!rec.isNull("d")) FDNS->fromRtcRecord(rec.asRecord("d"));
    if (!rec.isNull("g")) FGateway = rec.asString("g");
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
  return true;
}

// Clears the record and writes every field, so the output carries all keys that fromRtcRecord
// reads, with the two lists nested under "ip" and "d".
void TGateInfoNetworkAdapter::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.Clear();
  rec.setInteger("i", FIdx);
  rec.setWideString("m", FManufacturer);
  rec.setWideString("pn", FProductName);
  rec.setWideString("cn", FConnectionName);
  rec.setInteger("st", FStatus);
  rec.setString("im", FIPMAC);
  FIP->toRtcRecord(rec.newRecord("ip"));
  FDNS->toRtcRecord(rec.newRecord("d"));
  rec.setString("g", FGateway);
}

// --- TGateInfoNetworkAdapters -----------------------------------------------------------------

TGateInfoNetworkAdapters::TGateInfoNetworkAdapters(TvqAbsClass* aOwner) : TGateInfoBase(aOwner) {
  // A freshly built list starts unchanged.
  SetIsChanged(false);
}

TGateInfoNetworkAdapters::~TGateInfoNetworkAdapters() {
  // ClearItems runs here as well as in BeforeDestruction; the later call finds an empty list and
  // does nothing.
  ClearItems();
  RunDestruction();
}

void TGateInfoNetworkAdapters::BeforeDestruction() noexcept {
  ClearItems();
  TGateInfoBase::BeforeDestruction();
}

// Walks from the end so an erase never shifts an entry that has not been visited yet. For each
// adapter, FOnRemove runs first with exceptions swallowed, then the adapter is freed. An adapter
// owned by this list erases itself in its BeforeDestruction; one owned elsewhere would not, so it
// is erased here.
void TGateInfoNetworkAdapters::ClearItems() noexcept {
  for (size_t i = FItems.size(); i-- > 0;) {
    // The handler or a freed adapter may shrink the list by more than one entry, so an index past
    // the end is skipped.
    if (i >= FItems.size()) continue;
    TGateInfoNetworkAdapter* adapter = FItems[i];
    if (FOnRemove) {
      try {
        FOnRemove(this, adapter);
      } catch (...) {
      }
    }
    if (adapter->Owner() != this) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    TvqAbsClass::Free(adapter);  // an adapter of ours takes itself out
  }
  // Guarantees an empty list on return.
  FItems.clear();
}

TGateInfoNetworkAdapter* TGateInfoNetworkAdapters::Item(int index) const {
  // An out-of-range index gives null rather than throwing.
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

// Only the query is trimmed; each adapter's field is compared untrimmed through vq::SameTextAscii.
// The first match in list order wins, and no match gives null.
TGateInfoNetworkAdapter* TGateInfoNetworkAdapters::FindBy(
    const std::string& aValue, const std::string& (TGateInfoNetworkAdapter::*field)() const) const {
  const std::string value = vq::Trim(aValue);
  for (TGateInfoNetworkAdapter* adapter : FItems) {
    if (vq::SameTextAscii((adapter->*field)(), value)) return adapter;
  }
  return nullptr;
}

TGateInfoNetworkAdapter* TGateInfoNetworkAdapters::FindFromConectionName(const std::string& aValue) const {
  return FindBy(aValue, &TGateInfoNetworkAdapter::ConnectionName);
}

TGateInfoNetworkAdapter* TGateInfoNetworkAdapters::FindFromMacIp(const std::string& aValue) const {
  return FindBy(aValue, &TGateInfoNetworkAdapter::IPMAC);
}

TGateInfoNetworkAdapter* TGateInfoNetworkAdapters::FindFromProductName(const std::string& aValue) const {
  return FindBy(aValue, &TGateInfoNetworkAdapter::ProductName);
}

bool TGateInfoNetworkAdapters::FindIp(const std::string& aValue) const {
  const std::string value = vq::Trim(aValue);
  if (value.empty()) return false;  // an empty text occurs nowhere
  for (const TGateInfoNetworkAdapter* adapter : FItems) {
    for (int i = 0; i < adapter->IP()->Count(); ++i) {
      if (adapter->IP()->Item(i)->Address().find(value) != std::string::npos) return true;
    }
  }
  return false;
}

// Flattens every adapter's addresses, in adapter order and then list order, into one array under
// "l". That is the key TGateInfoNetworkIpList reads, so the result can be loaded into a single
// address list. The array is cleared first, so earlier content is replaced.
void TGateInfoNetworkAdapters::IPListToRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  TRtcArray& list = rec.asArray("l");
  list.setAutoCreate(true);
  list.Clear();
  for (const TGateInfoNetworkAdapter* adapter : FItems) {
    for (int i = 0; i < adapter->IP()->Count(); ++i) adapter->IP()->Item(i)->toRtcRecord(list.newRecord());
  }
}

std::string TGateInfoNetworkAdapters::IPListToCode() const {
  TRtcRecord rec;
  IPListToRecord(rec);
  return rec.toCode();
}

std::string TGateInfoNetworkAdapters::JoinVersion(TGateInfoNetworkIPVersion version) const {
  std::string out;
  for (const TGateInfoNetworkAdapter* adapter : FItems) {
    const std::string piece = adapter->DelimitedText(',', version);
    if (piece.empty()) continue;
    if (!out.empty()) out += ",";
    out += piece;
  }
  return out;
}

std::string TGateInfoNetworkAdapters::IPv4() const { return JoinVersion(NetworkIPver4); }
std::string TGateInfoNetworkAdapters::IPv6() const { return JoinVersion(NetworkIPver6); }

std::string TGateInfoNetworkAdapters::IPv4_Default() const {
  // An adapter with a gateway is the one that reaches out; prefer its address.
  for (const TGateInfoNetworkAdapter* adapter : FItems) {
    if (adapter->Gateway().empty()) continue;
    for (int i = 0; i < adapter->IP()->Count(); ++i) {
      const TGateInfoNetworkIp* ip = adapter->IP()->Item(i);
      if (ip->Version() == NetworkIPver4 && !ip->Address().empty() && ip->Address() != "0.0.0.0") {
        return ip->Address();
      }
    }
  }
  for (const TGateInfoNetworkAdapter* adapter : FItems) {
    const std::string text = adapter->DelimitedText(',', NetworkIPver4);
    if (!text.empty()) return text.substr(0, text.find(','));
  }
  return "";
}

// Returns false and changes nothing when "nal" is absent. Each element is matched to an existing
// adapter by connection name, then by IPMAC text, and otherwise a new adapter is made. Adapters
// missing from the record are kept, never removed. Elements matching the same adapter are applied
// in order, so the last one wins.
bool TGateInfoNetworkAdapters::fromRtcRecord(const TRtcRecord& rec) {
  if (rec.isNull("nal")) return false;
  const TRtcArray& arr = rec.asArray("nal");
  for (size_t i = 0; i < arr.Count(); ++i) {
    const TRtcRecord& element = arr.asRecord(i);
    TGateInfoNetworkAdapter* adapter = FindFromConectionName(element.asWideString("cn"));
    if (adapter == nullptr) adapter = FindFromMacIp(element.asString("im"));
    if (adapter == nullptr) adapter = new TGateInfoNetworkAdapter(this);  // joins this list, which owns it
    adapter->fromRtcRecord(element);
  }
  return true;
}

void TGateInfoNetworkAdapters::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.Clear();
  // Relies on auto-create, so asArray and asRecord(i) make each slot on demand. With no adapters
  // no "nal" key is written, so reading that record back returns false.
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->toRtcRecord(rec.asArray("nal").asRecord(i));
}

// Refreshes the list from the device source, if one is registered, by filling a record and merging
// it. The record ids are saved first and restored afterwards, so the merge leaves them unchanged.
// With no source the record lacks "nal", and the list stays as it was.
void TGateInfoNetworkAdapters::AssignFromNetworkAdapters() {
  const uint32_t id = FRecInfo.Id();
  const uint32_t idUpdate = FRecInfo.IdUpdate();
  TRtcRecord rec;
  rec.setAutoCreate(true);
  if (const vq::TGateDeviceSources sources = vq::GateDeviceSources(); sources.NetworkAdapters) {
    sources.NetworkAdapters(rec);
  }
  fromRtcRecord(rec);
  FRecInfo.SetId(id);
  FRecInfo.SetIdUpdate(idUpdate);
}
