#pragma once
// Connects the account service to the gateway as the service of module 0.
#include "server/AccountService.h"
#include "server/GateModuleService.h"

#include <atomic>
#include <memory>

namespace vq {

class AccountGateModule : public IGateModuleService, private IAccountSessionLink {
 public:
  AccountGateModule(AccountStore& store, AccountService::Options options);

  void SessionClosed(IGateSender& sender, uint32_t uid) override;
  void PackageReceived(IGateSender& sender, const TGatePackageIn& package) override;
  AccountService& Service() { return *FService; }

 private:
  void SendServerData(uint64_t session, uint32_t command, const RtcByteArray& payload) override;
  void SendInternal(uint64_t session, uint32_t command, const RtcByteArray& payload) override;

  // The gateway hands the same sender to every call; kept for pushes to other sessions.
  std::atomic<IGateSender*> FSender{nullptr};
  std::unique_ptr<AccountService> FService;
};

}  // namespace vq
