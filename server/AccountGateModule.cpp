#include "AccountGateModule.h"

namespace vq {

AccountGateModule::AccountGateModule(AccountStore& store, AccountService::Options options)
    : FService(std::make_unique<AccountService>(store, static_cast<IAccountSessionLink&>(*this), std::move(options))) {}

void AccountGateModule::SessionClosed(IGateSender& sender, uint32_t uid) {
  FSender = &sender;
  FService->OnSessionClosed(uid);
}

void AccountGateModule::PackageReceived(IGateSender& sender, const TGatePackageIn& package) {
  FSender = &sender;
  if (package.DataType == gatePackageServerData) {
    if (package.Command == acct::icRequest)
      FService->OnRequestPackage(package.SenderUID, package.SenderAddress, package.Payload);
    return;  // 22 from a client answers a request we never send
  }
  // Only packages for the service itself; forwarding between clients is not ours to do.
  if (package.TargetUID != 0 || package.ModuleID != 0) return;
  FService->OnModuleData(package.SenderUID, package.SenderAddress, package.Command, package.Payload);
}

void AccountGateModule::SendServerData(uint64_t session, uint32_t command, const RtcByteArray& payload) {
  // Account commands answer as module-data packages of module 0, the command as package command.
  IGateSender* sender = FSender;
  if (!sender) return;
  TGateOutPackage out;
  out.DataType = gatePackageModuleData;
  out.ModuleID = 0;
  out.Command = static_cast<uint16_t>(command);
  out.Payload = payload;
  sender->SendPackage(static_cast<uint32_t>(session), out);
}

void AccountGateModule::SendInternal(uint64_t session, uint32_t command, const RtcByteArray& payload) {
  // Request acknowledgements and answers (21, 22) are gateway server data.
  IGateSender* sender = FSender;
  if (!sender) return;
  TGateOutPackage out;
  out.DataType = gatePackageServerData;
  out.ServerCommand = static_cast<uint16_t>(command);
  out.Payload = payload;
  sender->SendPackage(static_cast<uint32_t>(session), out);
}

}  // namespace vq
