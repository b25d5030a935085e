#pragma once
// Shared pieces of the gateway client tests: a connection description that carries the UID as
// decimal text, a module manager that records what it is given, and builders of the frames the
// gateway sends.
#include <mutex>
#include <string>
#include <vector>

#include "gateway/vqGateCli.h"

namespace vqtest {

class FakeInfo : public vq::IGateClientInfo {
 public:
  std::string RealServerCode() const override { return "SRV"; }
  uint32_t SessionUID() const override { return FSession; }
  void SetSessionUID(uint32_t uid) override { FSession = uid; }
  void SetAppVersion(const std::string&) override {}
  void Refresh() override {}
  void SetDeviceIsLocalNetwork(bool) override {}
  RtcByteArray toLoginDataEx() override { return RtcByteArray{'l', 'o', 'g', 'i', 'n'}; }
  void SetAsCode(const std::string& code) override { FUID = static_cast<uint32_t>(std::stoul(code.substr(code.find('=') + 1))); }
  uint32_t UID() const override { return FUID; }
  void SetOnline(bool) override {}
  void DeviceInfoChanged(std::optional<RtcByteArray>&, std::optional<RtcByteArray>&) override {}

 private:
  uint32_t FSession = 0;
  uint32_t FUID = 0;
};

struct TSeenPackage {
  uint8_t DataType;
  uint16_t Command;
  uint32_t ID;
  RtcByteArray Bytes;
  int64_t TotalSize;
};

class RecordingManager : public vq::IGateModuleManagerCli {
 public:
  void SetClient(TvqHttpGateClient*) override {}
  TGateModuleManagerCliStatus ConnectionStatus() const override { return FStatus; }
  void SetConnectionStatus(TGateModuleManagerCliStatus s) override { FStatus = s; }
  void ProcessData(TGateConnection*, TGateClientDataPackage* p, bool& handled) override {
    handled = true;
    if (!p->HeaderAndFooter()) return;  // a part that is still being collected
    std::lock_guard guard(Lock);
    Seen.push_back({p->DataType(), p->Command(), p->ID(), p->Bytes(), p->TotalSize()});
  }
  void FreeModuleItem(uint32_t moduleId, uint32_t itemId) override {
    std::lock_guard guard(Lock);
    Freed.emplace_back(moduleId, itemId);
  }
  size_t Count() {
    std::lock_guard guard(Lock);
    return Seen.size();
  }
  std::mutex Lock;
  std::vector<TSeenPackage> Seen;
  std::vector<std::pair<uint32_t, uint32_t>> Freed;
  std::atomic<TGateModuleManagerCliStatus> FStatus{manager_NotReady};
};

// A module data frame as the gateway sends it: internal command 2 (whole), 4 (first part, with
// the whole package's payload size), 5 or 6 (later parts).
inline RtcByteArray ModuleFrame(uint16_t internal, uint32_t sender, uint32_t module, uint16_t command,
                                const RtcByteArray& payload, uint32_t wholePayload = 0) {
  RtcByteArray f = PackageHeader2Bytes(4, internal, sender);
  const uint32_t fields = 4 + 2 + (internal == 4 ? 4 : 0);
  crcInt2Bytes(fields + static_cast<uint32_t>(payload.size()), f);
  if (internal == 4) Int2Bytes(4 + 4 + 2 + wholePayload, f);
  Int2Bytes(module, f);
  Word2Bytes(command, f);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline RtcByteArray ServerDataFrame(uint16_t command, uint32_t sender, const RtcByteArray& payload) {
  RtcByteArray f = PackageHeader2Bytes(2, command, sender);
  crcInt2Bytes(4 + static_cast<uint32_t>(payload.size()), f);
  Int2Bytes(0, f);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline RtcByteArray Cat(std::initializer_list<RtcByteArray> parts) {
  RtcByteArray out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace vqtest
