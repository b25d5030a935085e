/*
 * Builds the echo answer field by field; ServerCommand reuses the package's command, SenderUID
 * stays 0, and SendPackage's result is ignored.
 */
#include "server/GateModuleService.h"

namespace vq {

void TGateEchoModule::PackageReceived(IGateSender& sender, const TGatePackageIn& package) {
  TGateOutPackage answer;
  answer.DataType = package.DataType;
  answer.ServerCommand = package.Command;
  answer.ModuleID = package.ModuleID;
  answer.Command = package.Command;
  answer.ModuleItemID = package.ModuleItemID;
  answer.Payload = package.Payload;
  sender.SendPackage(package.SenderUID, answer);
}

}  // namespace vq
