// Network addresses, address lists, adapters and the adapter list.
#include <algorithm>
#include <unordered_set>

#include "app/vqUtils.h"
#include "vqGateClasses.h"

namespace {

// Splits like a string list's delimited text with a non-strict delimiter: entries end at the
// delimiter or at any character up to blank; a quoted entry keeps its blanks (a doubled quote is
// one quote); consecutive delimiters give empty entries, and so does a trailing one.
std::vector<std::string> SplitDelimited(const std::string& text, char delimiter) {
  // Example with '|': `a| b||"x y"|` gives "a", "b", "", "x y", "". An unquoted entry also stops
  // at a blank, so "a b" gives "a" and "b" rather than one entry.
  std::vector<std::string> out;
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && isBlank(text[p])) ++p;
  while (p < n) {
    std::string entry;
    // A quoted entry runs to its closing quote; an unclosed quote takes the rest of the text.
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            entry += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        entry += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && !isBlank(text[p]) && text[p] != delimiter) ++p;
      entry = text.substr(start, p - start);
    }
    out.push_back(entry);
    while (p < n && isBlank(text[p])) ++p;
    // After an entry, only blanks and a single delimiter are consumed. The next pass starts the
    // following entry, which is empty if another delimiter comes next.
    if (p < n && text[p] == delimiter) {
      // A delimiter at the very end would end the loop with no further entry, so the trailing
      // empty entry is pushed here.
      if (p + 1 == n) out.emplace_back();
      do {
        ++p;
      } while (p < n && isBlank(text[p]));
    }
  }
  return out;
}

}  // namespace

// --- TGateInfoNetworkIp -----------------------------------------------------------------------

TGateInfoNetworkIp::TGateInfoNetworkIp(TvqAbsClass* aOwner, const std::string& address, const std::string& subNet)
    : TGateInfoBase(aOwner), FSubNet(subNet), FAddress(address) {
  // Starts unchanged. Joining the list marks only the list changed and fires no DoChanged. The
  // find guard keeps an item from being listed twice.
  SetIsChanged(false);
  if (TGateInfoNetworkIpList* list = Owner()) {
    if (std::find(list->FItems.begin(), list->FItems.end(), this) == list->FItems.end()) {
      list->FItems.push_back(this);
      list->SetIsChanged(true);
    }
  }
}

TGateInfoNetworkIpList* TGateInfoNetworkIp::Owner() const { return dynamic_cast<TGateInfoNetworkIpList*>(FOwner); }

// Leaves the list and marks it changed, even when the item was not found in it. Exceptions are
// swallowed so destruction carries on.
void TGateInfoNetworkIp::BeforeDestruction() noexcept {
  try {
    if (TGateInfoNetworkIpList* list = Owner()) {
      const auto it = std::find(list->FItems.begin(), list->FItems.end(), this);
      if (it != list->FItems.end()) list->FItems.erase(it);
      list->SetIsChanged(true);
    }
  } catch (...) {
  }
  TGateInfoBase::BeforeDestruction();
}

void TGateInfoNetworkIp::SetAddress(const std::string& value) {
  const std::string trimmed = vq::Trim(value);
  if (trimmed == FAddress) return;
  FAddress = trimmed;
  SetIsChanged(true);
}

void TGateInfoNetworkIp::SetSubNet(const std::string& value) {
  const std::string trimmed = vq::Trim(value);
  if (trimmed == FSubNet) return;
  FSubNet = trimmed;
  SetIsChanged(true);
}

// Any ':' means IPv6, and anything else counts as IPv4, including empty or malformed text:
// "fe80::1" is IPv6, "" is IPv4.
TGateInfoNetworkIPVersion TGateInfoNetworkIp::Version() const {
  return FAddress.find(':') != std::string::npos ? NetworkIPver6 : NetworkIPver4;
}

// The item's own handler runs first, then the change moves up to the list and on to its adapter.
// Each step has its own try, so a throwing handler does not stop the propagation.
void TGateInfoNetworkIp::DoChanged() {
  try {
    if (FOnChange) FOnChange(this);
  } catch (...) {
  }
  try {
    if (TGateInfoNetworkIpList* list = Owner()) {
      list->SetIsChanged(true);
      list->DoChanged();
    }
  } catch (...) {
  }
}

// Goes through the setters, so values are trimmed and only real differences mark a change. Absent
// keys leave their fields as they are.
bool TGateInfoNetworkIp::fromRtcRecord(const TRtcRecord& rec) {
  UpdateBegin();
  try {
    if (!rec.isNull("a")) SetAddress(rec.asString("a"));
    if (!rec.isNull("s")) SetSubNet(rec.asString("s"));
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
  return true;
}

void TGateInfoNetworkIp::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.Clear();
  rec.setString("a", FAddress);
  rec.setString("s", FSubNet);
}

// --- TGateInfoNetworkIpList -------------------------------------------------------------------

TGateInfoNetworkIpList::~TGateInfoNetworkIpList() { Clear(); }

void TGateInfoNetworkIpList::BeforeDestruction() noexcept {
  Clear();
  TGateInfoBase::BeforeDestruction();
}

TGateInfoNetworkAdapter* TGateInfoNetworkIpList::Owner() const {
  return dynamic_cast<TGateInfoNetworkAdapter*>(FOwner);
}

TGateInfoNetworkIp* TGateInfoNetworkIpList::Item(int index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

// Copies the given item's contents into the existing item at the index through its code form; the
// given object itself is not stored. An out-of-range index or a null item does nothing.
void TGateInfoNetworkIpList::SetItem(int index, const TGateInfoNetworkIp* item) {
  TGateInfoNetworkIp* target = Item(index);
  if (target != nullptr && item != nullptr) target->SetAsCodeEx(item->AsCodeEx());
}

// Exact, case-sensitive comparison with no trimming; the first match wins.
TGateInfoNetworkIp* TGateInfoNetworkIpList::Find(const std::string& aAddress) const {
  for (TGateInfoNetworkIp* ip : FItems) {
    if (ip->Address() == aAddress) return ip;
  }
  return nullptr;
}

// Reuses an item only when both address and subnet match, so the same address with another subnet
// becomes a second item.
TGateInfoNetworkIp* TGateInfoNetworkIpList::Add(const TRtcRecord& rec) {
  const std::string address = rec.asString("a");
  const std::string subNet = rec.asString("s");
  for (TGateInfoNetworkIp* ip : FItems) {
    if (ip->Address() == address && ip->SubNet() == subNet) return ip;
  }
  return new TGateInfoNetworkIp(this, address, subNet);  // joins this list, which owns it
}

void TGateInfoNetworkIpList::Add(const std::string& strIP, const std::string& strSubnet) {
  std::vector<std::string> addresses = SplitDelimited(strIP, '|');
  std::vector<std::string> subnets = SplitDelimited(strSubnet, '|');
  for (auto& a : addresses) a = vq::Trim(a);
  for (auto& s : subnets) s = vq::Trim(s);
  if (subnets.size() < addresses.size()) subnets.resize(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (Find(addresses[i]) == nullptr) new TGateInfoNetworkIp(this, addresses[i], subnets[i]);
  }
}

// Uses the same backward walk as the adapter list's ClearItems. Items owned here remove themselves
// while being freed; others are erased first.
void TGateInfoNetworkIpList::Clear() {
  for (size_t i = FItems.size(); i-- > 0;) {
    if (i >= FItems.size()) continue;
    TGateInfoNetworkIp* ip = FItems[i];
    if (ip->Owner() != this) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    TvqAbsClass::Free(ip);  // an item of ours takes itself out
  }
  FItems.clear();
}

std::string TGateInfoNetworkIpList::DelimitedText(char /*delimiter*/, TGateInfoNetworkIPVersion version) const {
  // Every caller passes ","; the joined form is always ", ".
  std::string out;
  for (const TGateInfoNetworkIp* ip : FItems) {
    if (ip->Version() != version) continue;
    if (!out.empty()) out += ", ";
    out += ip->Address();
  }
  return out;
}

void TGateInfoNetworkIpList::DoChanged() {
  try {
    if (TGateInfoNetworkAdapter* adapter = Owner()) {
      adapter->SetIsChanged(true);
      adapter->DoChanged();
    }
  } catch (...) {
  }
}

// Makes the list mirror the record: each element is reused or added and marked kept, then every
// item not kept is freed, working from the end. An absent "l" returns false and leaves the list as
// it is. toRtcRecord writes no "l" for an empty list, so reading an empty list back does not empty
// the target.
bool TGateInfoNetworkIpList::fromRtcRecord(const TRtcRecord& rec) {
  if (rec.isNull("l")) return false;
  const TRtcArray& arr = rec.asArray("l");
  UpdateBegin();
  try {
    std::unordered_set<const TGateInfoNetworkIp*> kept;
    for (size_t i = 0; i < arr.Count(); ++i) kept.insert(Add(arr.asRecord(i)));
    for (size_t i = FItems.size(); i-- > 0;) {
      // Freeing an item removes it from FItems, so the size check skips indices past the new end.
      if (i < FItems.size() && kept.count(FItems[i]) == 0) TvqAbsClass::Free(FItems[i]);
    }
  } catch (...) {
    UpdateEnd();
    throw;
  }
  UpdateEnd();
  return true;
}

void TGateInfoNetworkIpList::toRtcRecord(TRtcRecord& rec) const {
  rec.setAutoCreate(true);
  rec.Clear();
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->toRtcRecord(rec.asArray("l").asRecord(i));
}
