#pragma once
// The small records that describe one gateway connection: login history, user session, contact
// details and the machine's network adapters with their address lists, plus the connection-state
// enumerations shared by the gateway client and the gateway objects.
//
// All classes are change-tracked TvqBaseClass objects (see vqClasses.h for lifetime and
// threading). The device layer sits above this one, so what these records copy from this
// machine comes through the sources installed with vq::SetGateDeviceSources.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/vqClasses.h"

enum TGateConnectionApproval : int32_t { gca_WaitingForApprove, gca_Approved, gca_Blocked };

enum TGateConnectionStatus : int32_t { gcs_Offline, gcs_Connecting, gcs_ConnectionError, gcs_Online, gcs_Destroying };

enum TGateConnectionType : int32_t { connTypeUnknown, connTypeClient, connTypeManager, connTypeServer };

enum TGateInfoNetworkIPVersion : int32_t { NetworkIPver4, NetworkIPver6 };

enum TGateInfoNetworkAdapterStatus : int32_t {
  nicDisabled,
  nicConnecting,
  nicConnected,
  nicDisconnecting,
  nicHandwareUnknow,
  nicHardwareError,
  nicDisconnected,
  nicWaitingConfirmation,
  nicConfirmed,
  nicRejected,
  nicInvalidIP,
  nicNeedSecurity,
};

namespace vq {

// The user of this machine's session as the device information knows it.
struct TGateDeviceUser {
  std::string UserCaption;
  std::string UserDomain;
  std::string UserName;
  bool Console = true;
};

// This machine's facts, supplied by the device layer (which sits above the object model) when it
// starts. A missing source gives empty facts and a missing Refresh does nothing.
struct TGateDeviceSources {
  // Refreshes the device information and the adapters (starting their periodic refresh).
  std::function<void()> Refresh;
  std::function<TGateDeviceUser()> User;
  // Writes the device record (keys of TGatewayObjectDevice, "r" as the bare record id).
  std::function<void(TRtcRecord& rec)> DeviceRecord;
  // Writes the adapters in the record form of TGateInfoNetworkAdapters ("nal").
  std::function<void(TRtcRecord& rec)> NetworkAdapters;
};
void SetGateDeviceSources(TGateDeviceSources sources);
// A copy of the installed sources, so that a call never runs under the lock.
TGateDeviceSources GateDeviceSources();

}  // namespace vq

// Common part of the connection records: the object id is the record info's id.
class TGateInfoBase : public TvqBaseClass {
 public:
  using TvqBaseClass::TvqBaseClass;
  uint32_t GetObjId() const override { return FRecInfo.Id(); }
  void SetObjId(uint32_t value) override { FRecInfo.SetId(value); }
};

// Login history. Keys "lc", "li", "lo", "i"; ApprovalStatus is never stored.
class TGateInfoLogon : public TGateInfoBase {
 public:
  using TGateInfoBase::TGateInfoBase;

  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  TGateConnectionApproval ApprovalStatus = gca_WaitingForApprove;
  uint32_t CountLogin = 0;
  TDateTime LoginTime = 0;
  TDateTime LogoutTime = 0;
  std::string IPv4;
};

// Who is logged in on which session, with the account user's e-mail and password of a login.
class TGateInfoSession : public TGateInfoBase {
 public:
  using TGateInfoBase::TGateInfoBase;

  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  // Copies the session user from the device information, inside one update bracket.
  void AssignFromDevice();

  uint32_t UID() const { return FUID; }
  void SetUID(uint32_t value) { FUID = value; }
  TGateConnectionType ConnType() const { return FConnType; }
  void SetConnType(TGateConnectionType value);
  const std::string& UserName() const { return FUserName; }
  // Held in NormalizeCode form.
  void SetUserName(const std::string& value);
  const std::string& UserDomain() const { return FUserDomain; }
  void SetUserDomain(const std::string& value);
  const std::string& UserCaption() const { return FUserCaption; }
  void SetUserCaption(const std::string& value);
  bool Console() const { return FConsole; }
  void SetConsole(bool value) { FConsole = value; }
  const std::string& Manager_EMail() const { return FManager_EMail; }
  void SetManager_EMail(const std::string& value) { FManager_EMail = value; }
  const std::string& Manager_Password() const { return FManager_Password; }
  void SetManager_Password(const std::string& value) { FManager_Password = value; }
  // "DOMAIN\NAME", or the name alone without a domain.
  std::string UserNameWithDomainName() const;

 private:
  uint32_t FUID = 0;
  TGateConnectionType FConnType = connTypeUnknown;
  std::string FUserName;
  std::string FUserDomain;
  std::string FUserCaption;
  bool FConsole = false;
  std::string FManager_EMail;
  std::string FManager_Password;
};

// Caption and contact data.
class TGateInfoDetails : public TGateInfoBase {
 public:
  using TGateInfoBase::TGateInfoBase;

  // Copies the keys present; a bad value is skipped with the rest, never raised.
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  const std::string& Phone() const { return FPhone; }
  void SetPhone(const std::string& value);
  const std::string& Internal() const { return FInternal; }
  void SetInternal(const std::string& value);
  const std::string& CellPhone() const { return FCellPhone; }
  void SetCellPhone(const std::string& value);
  const std::string& EMail() const { return FEMail; }
  void SetEMail(const std::string& value);

 private:
  void SetText(std::string& field, const std::string& value);

  std::string FCaption;
  std::string FPhone;
  std::string FInternal;
  std::string FCellPhone;
  std::string FEMail;
};

class TGateInfoNetworkIpList;
class TGateInfoNetworkAdapter;
class TGateInfoNetworkAdapters;

// One address with its subnet mask. Created with a list as owner it joins that list; freed, it
// leaves it.
class TGateInfoNetworkIp : public TGateInfoBase {
 public:
  explicit TGateInfoNetworkIp(TvqAbsClass* aOwner = nullptr, const std::string& address = "",
                              const std::string& subNet = "");

  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  const std::string& Address() const { return FAddress; }
  void SetAddress(const std::string& value);
  const std::string& SubNet() const { return FSubNet; }
  void SetSubNet(const std::string& value);
  // Version 6 when the address holds a colon.
  TGateInfoNetworkIPVersion Version() const;
  // The owning list, or null when the owner is of another class.
  TGateInfoNetworkIpList* Owner() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

 protected:
  void DoChanged() override;
  void BeforeDestruction() noexcept override;

 private:
  std::string FSubNet;
  TNotifyEvent FOnChange;
  std::string FAddress;
};

// The addresses of one adapter (or its DNS servers). Owns its items. Key "l".
class TGateInfoNetworkIpList : public TGateInfoBase {
 public:
  using TGateInfoBase::TGateInfoBase;
  ~TGateInfoNetworkIpList() override;

  // Without "l" nothing changes and the result is false. Otherwise the list matches the array.
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Null outside the list.
  TGateInfoNetworkIp* Item(int index) const;
  // Copies `item` into the existing item at `index` through its code form; ignored outside.
  void SetItem(int index, const TGateInfoNetworkIp* item);
  // First item whose address is exactly `aAddress`.
  TGateInfoNetworkIp* Find(const std::string& aAddress) const;
  // The item with the record's "a" and "s", created when missing.
  TGateInfoNetworkIp* Add(const TRtcRecord& rec);
  // "|"-separated addresses and subnets (blanks separate too); adds the addresses not present.
  void Add(const std::string& strIP, const std::string& strSubnet);
  void Clear();
  // The addresses of one version, joined by ", ".
  std::string DelimitedText(char delimiter, TGateInfoNetworkIPVersion version) const;
  // The owning adapter, or null.
  TGateInfoNetworkAdapter* Owner() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

 protected:
  friend class TGateInfoNetworkIp;
  void DoChanged() override;
  void BeforeDestruction() noexcept override;

 private:
  std::vector<TGateInfoNetworkIp*> FItems;
  TNotifyEvent FOnChange;
};

// One network adapter as the device information reported it.
class TGateInfoNetworkAdapter : public TGateInfoBase {
 public:
  explicit TGateInfoNetworkAdapter(TvqAbsClass* aOwner = nullptr);
  ~TGateInfoNetworkAdapter() override;

  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  int32_t Idx() const { return FIdx; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& Manufacturer() const { return FManufacturer; }
  const std::string& ConnectionName() const { return FConnectionName; }
  TGateInfoNetworkAdapterStatus Status() const { return FStatus; }
  const std::string& IPMAC() const { return FIPMAC; }
  const std::string& Gateway() const { return FGateway; }
  TGateInfoNetworkIpList* IP() const { return FIP.get(); }
  TGateInfoNetworkIpList* DNS() const { return FDNS.get(); }

  // The Turkish text of Status; "?" for an unknown value.
  std::string StatusAsText() const;
  std::string DelimitedText(char delimiter, TGateInfoNetworkIPVersion version) const;
  // First version-4 address, or "".
  std::string IPv4() const;
  // The owning adapter list, or null.
  TGateInfoNetworkAdapters* Owner() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

 protected:
  friend class TGateInfoNetworkIpList;
  void DoChanged() override;
  void BeforeDestruction() noexcept override;

 private:
  TvqOwned<TGateInfoNetworkIpList> FIP;
  TNotifyEvent FOnChange;
  int32_t FIdx = 0;
  std::string FProductName;
  std::string FManufacturer;
  TvqOwned<TGateInfoNetworkIpList> FDNS;
  std::string FConnectionName;
  TGateInfoNetworkAdapterStatus FStatus = nicDisabled;
  std::string FIPMAC;
  std::string FGateway;
};

// The machine's adapters. Owns its items. Key "nal".
class TGateInfoNetworkAdapters : public TGateInfoBase {
 public:
  using TAdapterEvent = std::function<void(TGateInfoNetworkAdapters* sender, TGateInfoNetworkAdapter* adapter)>;

  explicit TGateInfoNetworkAdapters(TvqAbsClass* aOwner = nullptr);
  ~TGateInfoNetworkAdapters() override;

  // Without "nal" false. Adapters are matched by connection name, then by MAC; adapters the
  // array does not mention are kept.
  bool fromRtcRecord(const TRtcRecord& rec) override;
  void toRtcRecord(TRtcRecord& rec) const override;

  // Loads the machine's adapters, keeping this record's Id and IdUpdate.
  void AssignFromNetworkAdapters();

  int Count() const { return static_cast<int>(FItems.size()); }
  TGateInfoNetworkAdapter* Item(int index) const;
  // First adapter whose value equals the trimmed `aValue`, ASCII case ignored.
  TGateInfoNetworkAdapter* FindFromConectionName(const std::string& aValue) const;
  TGateInfoNetworkAdapter* FindFromMacIp(const std::string& aValue) const;
  TGateInfoNetworkAdapter* FindFromProductName(const std::string& aValue) const;
  // The trimmed `aValue` occurs inside some adapter's address.
  bool FindIp(const std::string& aValue) const;
  // One "a"/"s" record per address of every adapter, under "l".
  void IPListToRecord(TRtcRecord& rec) const;
  std::string IPListToCode() const;

  // Version-4 (or 6) addresses: ", " within an adapter, "," between adapters.
  std::string IPv4() const;
  std::string IPv6() const;
  // The address to show for this machine: a version-4 address of an adapter with a gateway,
  // else the first version-4 address at all.
  std::string IPv4_Default() const;

  const TAdapterEvent& OnAdd() const { return FOnAdd; }
  void SetOnAdd(TAdapterEvent handler) { FOnAdd = std::move(handler); }
  const TAdapterEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TAdapterEvent handler) { FOnChange = std::move(handler); }
  const TAdapterEvent& OnRemove() const { return FOnRemove; }
  void SetOnRemove(TAdapterEvent handler) { FOnRemove = std::move(handler); }

 protected:
  friend class TGateInfoNetworkAdapter;
  void DoChanged() override {}
  void BeforeDestruction() noexcept override;

 private:
  TGateInfoNetworkAdapter* FindBy(const std::string& aValue,
                                  const std::string& (TGateInfoNetworkAdapter::*field)() const) const;
  std::string JoinVersion(TGateInfoNetworkIPVersion version) const;
  void ClearItems() noexcept;

  std::vector<TGateInfoNetworkAdapter*> FItems;
  TAdapterEvent FOnAdd;
  TAdapterEvent FOnChange;
  TAdapterEvent FOnRemove;
};
