#pragma once
// The account client facade: one gateway client set up for the account gateway (host, ports and
// key seed from the deployment settings) and one account manager bound to it. Owned by the main
// window for the whole run; UI thread.
#include <memory>
#include <string>

#include "account/vqModManager.LicenseCli.h"

namespace vq {
// The gateway client's view of the object model's own connection record.
class TGateConnectionInfo : public IGateClientInfo {
 public:
  TGateConnectionInfo();
  ~TGateConnectionInfo() override;
  TGatewayObjectConnection& Conn() { return *FConn; }
  std::string RealServerCode() const override { return FConn->RealServerCode(); }
  uint32_t SessionUID() const override { return FConn->UID(); }
  void SetSessionUID(uint32_t uid) override { FConn->SetUID(uid); }
  void SetAppVersion(const std::string& v) override { FConn->AppVersion = v; }
  void Refresh() override { FConn->Refresh(); }
  void SetDeviceIsLocalNetwork(bool v) override { FConn->SetIsLocalNetwork(v); }
  RtcByteArray toLoginDataEx() override { return FConn->toLoginDataEx(); }
  void SetAsCode(const std::string& code) override { FConn->SetAsCode(code); }
  uint32_t UID() const override { return FConn->UID(); }
  void SetOnline(bool v) override { FConn->SetOnline(v); }
  void DeviceInfoChanged(std::optional<RtcByteArray>& device, std::optional<RtcByteArray>& session) override;

 private:
  TGatewayObjectConnection* FConn;
};
}  // namespace vq

class TvqLicenseClient {
 public:
  explicit TvqLicenseClient(TGateConnectionType aConnType);
  ~TvqLicenseClient();
  TvqLicenseClient(const TvqLicenseClient&) = delete;
  TvqLicenseClient& operator=(const TvqLicenseClient&) = delete;

  // Reads and writes the gateway client's automatic login.
  bool Active() const;
  void SetActive(bool value);
  TGateModuleManager_LicenseCli* LicenseManager() const { return FLicenseManager.get(); }
  TvqHttpGateClient* GateClient() const { return FGateCli.get(); }
  vq::TGateConnectionInfo& ConnInfo() { return *FInfo; }
  void LoginAsClient(const std::string& aServerCode) { FLicenseManager->LoginAsClient(aServerCode); }
  void LoginAsUser(const std::string& aEmail, const std::string& aPassword) {
    FLicenseManager->LoginAsUser(aEmail, aPassword);
  }
  void LoginAsServer(const std::string& aServerCode, const std::string& aPassword, uint16_t p1, uint16_t p2) {
    FLicenseManager->LoginAsServer(aServerCode, aPassword, p1, p2);
  }

 private:
  vq::TGateConnectionInfo* FInfo = nullptr;  // owned by the gateway client
  std::unique_ptr<TvqHttpGateClient> FGateCli;
  std::unique_ptr<TGateModuleManager_LicenseCli> FLicenseManager;
};
