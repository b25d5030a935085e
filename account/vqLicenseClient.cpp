/*
 * Builds the account client: a gateway client pointed at the deployment's gateway host and its two
 * ports, and an account manager attached to that client. The connection-info adapter is created
 * first. Its raw pointer is kept in FInfo, and then ownership passes to the gateway client. The
 * manager's identity callbacks read and rewrite the connection record through FInfo, and the
 * manager is attached last through SetClientPtr. Destruction runs in reverse: the manager is
 * detached, then the gateway client goes, then the manager. Active maps straight onto the gateway
 * client's automatic login.
 */
#include "account/vqLicenseClient.h"

#include <cstdio>

#include "platform/DeploymentSettings.h"

namespace vq {

// The connection object is created here and released through TvqAbsClass::Free in the destructor,
// so this adapter owns it.
TGateConnectionInfo::TGateConnectionInfo() : FConn(new TGatewayObjectConnection()) {}
TGateConnectionInfo::~TGateConnectionInfo() { TvqAbsClass::Free(FConn); }

// Refreshes the connection, then fills each output only for the part that is marked changed, and
// clears that mark. A change is therefore handed out once. An output whose part is unchanged or
// absent keeps whatever value the caller passed in.
void TGateConnectionInfo::DeviceInfoChanged(std::optional<RtcByteArray>& device, std::optional<RtcByteArray>& session) {
  FConn->Refresh();
  if (FConn->Device() && FConn->Device()->isChanged()) {
    device = FConn->Device()->AsCodeEx();
    FConn->Device()->SetIsChanged(false);
  }
  if (FConn->Session() && FConn->Session()->isChanged()) {
    session = FConn->Session()->AsCodeEx();
    FConn->Session()->SetIsChanged(false);
  }
}

}  // namespace vq

TvqLicenseClient::TvqLicenseClient(TGateConnectionType aConnType) {
  auto info = std::make_unique<vq::TGateConnectionInfo>();
  // FInfo stays valid only while FGateCli lives, because the gateway client takes ownership of the
  // adapter on the next line.
  FInfo = info.get();
  FGateCli = std::make_unique<TvqHttpGateClient>(std::move(info));
  // Automatic login stays off until SetActive turns it on, so building the client does not start a
  // login.
  FGateCli->SetAutoLogin(false);
  const auto settings = vq::DeploymentSettings::Current();
  FGateCli->Gateways().AddAddress(settings->GatewayHost);
  FGateCli->Gateways().AddPort(settings->GatewayPort1);
  FGateCli->Gateways().AddPort(settings->GatewayPort2);
  FInfo->Conn().SetConnType(aConnType);
  // Nine bytes hold eight uppercase hex digits plus the terminator; for example, a CRC of 0x1F
  // becomes "0000001F".
  char key[9];
  std::snprintf(key, sizeof key, "%08X", CRC32Str(settings->KeySeed));
  FGateCli->SetGatePrimaryKey(key);
  FGateCli->OnStatus = [](TvqHttpGateClient*, TGateConnectionStatus) {};
  FLicenseManager = std::make_unique<TGateModuleManager_LicenseCli>();
  // Only the client, manager and server connection types choose a mode. Any other type keeps the
  // manager's current mode.
  FLicenseManager->SetMode(aConnType == connTypeClient    ? licConnTypeClient
                           : aConnType == connTypeManager ? licConnTypeManager
                           : aConnType == connTypeServer  ? licConnTypeServer
                                                          : FLicenseManager->Mode());
  // These callbacks let the manager read and replace the connection type and server code without
  // knowing the connection record. The setter brackets both writes in UpdateBegin/UpdateEnd and
  // then clears the changed mark.
  FLicenseManager->GetClientIdentity = [this] {
    return std::pair{FInfo->Conn().ConnType(), FInfo->Conn().RealServerCode()};
  };
  FLicenseManager->SetClientIdentity = [this](TGateConnectionType type, const std::string& code) {
    auto& c = FInfo->Conn();
    c.UpdateBegin();
    c.SetConnType(type);
    c.SetRealServerCode(code);
    c.UpdateEnd();
    c.SetIsChanged(false);
  };
  // Before the gateway gave a UID there is nothing to merge.
  FLicenseManager->OwnConnection = [this] { return FInfo->UID() ? FInfo->Conn().AsCodeEx() : RtcByteArray{}; };
  FLicenseManager->SetClientPtr(FGateCli.get());
}

TvqLicenseClient::~TvqLicenseClient() {
  // The client goes first so that no report reaches a manager being destroyed.
  if (FLicenseManager) FLicenseManager->SetClientPtr(nullptr);
  FGateCli.reset();
  // The manager is released after the gateway client, so it is never left attached to a destroyed
  // client.
  FLicenseManager.reset();
}

bool TvqLicenseClient::Active() const { return FGateCli->AutoLogin(); }
void TvqLicenseClient::SetActive(bool value) { FGateCli->SetAutoLogin(value); }
