#pragma once
// Network adapters and IP lists of unit vqDevice (included by vqDevice.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/vqClasses.h"
#include "model/vqGateClasses.h"
#include "platform/RtcValue.h"

enum TqxNetworkIPVersion : int { netIPv4, netIPv6 };

// The adapter states are those of the connection records (same values, same order), so one
// enumeration serves both names.
using TqxNetworkAdapterStatus = TGateInfoNetworkAdapterStatus;

class TqxNetworkIPList;
class TqxNetworkAdapter;
class TqxNetworkAdapters;

using TqxNetworkAdapterEvent = std::function<void(TqxNetworkAdapters* Sender, TqxNetworkAdapter* Adapter)>;

// One address with its subnet. Owned by its list when it has one.
class TqxNetworkIP : public TvqBaseObject {
 public:
  TqxNetworkIP(TqxNetworkIPList* aOwner, const std::string& aAddress, const std::string& aSubnet);
  ~TqxNetworkIP() override;

  const std::string& Address() const { return FAddress; }
  void SetAddress(const std::string& v) { FAddress = v; }
  const std::string& SubNet() const { return FSubNet; }
  void SetSubNet(const std::string& v) { FSubNet = v; }
  TqxNetworkIPVersion Version() const;
  TqxNetworkIPList* IPOwner() const { return FIPOwner; }
  // Detaches from the list without touching it (the list is going away).
  void ForgetOwner() { FIPOwner = nullptr; }

 protected:
  void LoadFromRecord(const TRtcRecord& Rec) override;
  void SaveToRecord(TRtcRecord& Rec) const override;

 private:
  TqxNetworkIPList* FIPOwner;
  std::string FAddress;
  std::string FSubNet;
};

class TqxNetworkIPList : public TvqBaseObject {
 public:
  explicit TqxNetworkIPList(TvqBaseObject* aOwner = nullptr);
  ~TqxNetworkIPList() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // nullptr when out of range.
  TqxNetworkIP* Items(int index) const;
  // Loads the code form of ip into the item at index (ip itself is not stored).
  void SetItems(int index, const TqxNetworkIP* ip);
  // Addresses of that version joined by ", " (the delimiter argument is kept for callers).
  std::string DelimitedText(char Delimiter, TqxNetworkIPVersion IPVersion) const;
  TqxNetworkIP* Add(const TRtcRecord& Rec);
  // Addresses and subnets as "|"-joined texts; an address already in the list is skipped.
  void Add(const std::string& strIP, const std::string& strSubnet);
  TqxNetworkIP* Find(const std::string& aAddress) const;
  void Clear();

  // Used by TqxNetworkIP to join and leave the list.
  void AttachItem(TqxNetworkIP* ip);
  void DetachItem(TqxNetworkIP* ip);

 protected:
  void LoadFromRecord(const TRtcRecord& Rec) override;
  void SaveToRecord(TRtcRecord& Rec) const override;

 private:
  std::vector<TqxNetworkIP*> FItems;
};

class TqxNetworkAdapter : public TvqBaseObject {
 public:
  explicit TqxNetworkAdapter(TqxNetworkAdapters* AOwner = nullptr);
  ~TqxNetworkAdapter() override;

  int Idx() const { return FIdx; }
  const std::string& Manufacturer() const { return FManufacturer; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& ConnectionName() const { return FConnectionName; }
  TqxNetworkAdapterStatus Status() const { return FStatus; }
  const std::string& IPMAC() const { return FIPMAC; }
  TqxNetworkIPList* IP() const { return FIP; }
  TqxNetworkIPList* DNS() const { return FDNS; }
  const std::string& Gateway() const { return FGateway; }
  TqxNetworkAdapters* AdapterOwner() const { return FAdapterOwner; }
  void ForgetOwner() { FAdapterOwner = nullptr; }

  // This program never changes adapter settings; these do nothing.
  void ChangeDNS(const std::string& aIP, const std::string& aSubnet, const std::string& aGateway);
  void ChangeGateway(const std::string& aIP, const std::string& aSubnet, const std::string& aGateway);
  void ChangeIP(const std::string& aIP, const std::string& aSubnet, const std::string& aGateway,
                const std::string& aDNS);
  std::string DelimitedText(char Delimiter, TqxNetworkIPVersion IPVersion) const;
  // The first IPv4 address; empty when none.
  std::string IPv4() const;
  std::string StatusAsText() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent h) { FOnChange = std::move(h); }

 protected:
  void LoadFromRecord(const TRtcRecord& Rec) override;
  void SaveToRecord(TRtcRecord& Rec) const override;

 private:
  friend class TqxNetworkAdapters;
  TqxNetworkAdapters* FAdapterOwner;
  TqxNetworkIPList* FIP;
  TNotifyEvent FOnChange;
  int FIdx = 0;
  std::string FProductName;
  std::string FManufacturer;
  TqxNetworkIPList* FDNS;
  std::string FConnectionName;
  TqxNetworkAdapterStatus FStatus = nicDisabled;
  std::string FIPMAC;
  std::string FGateway;
};

class TqxNetworkAdapters : public TvqBaseObject {
 public:
  explicit TqxNetworkAdapters(TvqBaseObject* AOwner = nullptr);
  ~TqxNetworkAdapters() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  TqxNetworkAdapter* Items(int Index) const;
  std::string IPv4() const;
  std::string IPv6() const;
  std::string IPv4_Default() const;

  void AssignFromNetworkAdapters() {}
  TqxNetworkAdapter* FindFromConectionName(const std::string& aValue) const;
  TqxNetworkAdapter* FindFromMacIp(const std::string& aValue) const;
  TqxNetworkAdapter* FindFromProductName(const std::string& aValue) const;
  bool FindIp(const std::string& aValue) const;
  std::string IPListToCode() const;
  void IPListToRecord(TRtcRecord& Rec) const;
  // Full refresh from the adapter queries at most every 60000 ms unless forced; in between the
  // last refresh's code form is restored. Never raises.
  void Refresh(bool Force);

  const TqxNetworkAdapterEvent& OnAdd() const { return FOnAdd; }
  void SetOnAdd(TqxNetworkAdapterEvent h) { FOnAdd = std::move(h); }
  const TqxNetworkAdapterEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TqxNetworkAdapterEvent h) { FOnChange = std::move(h); }
  const TqxNetworkAdapterEvent& OnRemove() const { return FOnRemove; }
  void SetOnRemove(TqxNetworkAdapterEvent h) { FOnRemove = std::move(h); }

  // Used by TqxNetworkAdapter to join (with OnAdd) and leave the list.
  void AttachAdapter(TqxNetworkAdapter* adapter, bool fireAdd);
  void DetachAdapter(TqxNetworkAdapter* adapter);

 protected:
  void LoadFromRecord(const TRtcRecord& Rec) override;
  void SaveToRecord(TRtcRecord& Rec) const override;

 private:
  void RemoveAll();
  void FullRefresh();

  std::vector<TqxNetworkAdapter*> FItems;
  TqxNetworkAdapterEvent FOnAdd;
  TqxNetworkAdapterEvent FOnChange;
  TqxNetworkAdapterEvent FOnRemove;
};

// Maker names as people know them: "ASUSTeK Computer Inc." -> "ASUS", "Hewlett-Packard" -> "HP".
std::string NormalizeVendorName(const std::string& value);
// The product name without "Model", "System Product Name", "AWRDACPI" and the maker's name.
std::string CleanProductName(const std::string& name, const std::string& manufacturer);

namespace vq {
// The Turkish text of an adapter status; "?" for a value outside the enumeration.
std::string AdapterStatusText(int status);
// The refresh cache of the adapter list (unit end; tests).
void ClearAdapterCache();
}  // namespace vq
