#pragma once
// The account module manager: logs in to the account service (client, user or server mode) over
// a gateway client, keeps the account container current from the service's messages, finds the
// signed-in party's own records, saves its local files and offers the account requests.
//
// Threads: everything on the UI thread, except ProcessServerData (IN connection thread), which
// only copies the package and hands it to the UI thread, and status reports of the gateway
// client, which arrive on the thread that changed its status.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/vqGateLicense.h"
#include "model/vqGateModule.h"

enum TvqLicenseConnType : int32_t { licConnTypeUnknown, licConnTypeClient, licConnTypeManager, licConnTypeServer };
enum TGateModuleManagerLicenseStatus : int32_t {
  licManager_NotReady, licManager_Connecting, licManager_Connected, licManager_Login, licManager_Ready,
  licManager_Disconnected, licManager_ConnectionError, licManager_Error
};

class TGateModuleManager_LicenseCli;

// The local files: settings file of the mode and the account-data file (enciphered with the
// settings key; written owner-only and atomically).
class TGateLicenseCli_Settings {
 public:
  explicit TGateLicenseCli_Settings(TGateModuleManager_LicenseCli* aModuleManager);
  std::string FileName_Settings() const;
  std::string FileName_License(const std::string& aManagerEMail) const;
  bool Settings_Load();
  bool Settings_Save();
  bool License_Load(const std::string& aManagerEMail);
  bool License_Save(const std::string& aManagerEMail);
  // Pause between client settings write attempts (tests shorten it).
  int RetryDelayMs = 1000;

 private:
  TGateModuleManager_LicenseCli* FModuleManager;
};

namespace vq {
// The server parameter file: record "c" (code), "k" (key), "p", "p2" (ports), code form,
// enciphered with the settings key. Written 0600 and atomically.
struct TServerParams {
  std::string ServerCode, Key;
  int32_t Port1 = 0, Port2 = 0;
};
bool WriteServerParamsFile(const std::string& fileName, const TServerParams& params);
bool ReadServerParamsFile(const std::string& fileName, TServerParams& params);
// DATA + "Server/" + SERVERNAME + ".prm" for a server program file name.
std::string ServerParamsFileName(const std::string& serverProgramFileName);
// Enciphered whole-file helpers with a given key (one byte per character).
bool WriteCipheredFile(const std::string& fileName, const std::string& text, const std::string& key);
bool ReadCipheredFile(const std::string& fileName, std::string& text, const std::string& key);
}  // namespace vq

class TGateModuleManageHandlerLicenseCli;

class TGateModuleManager_LicenseCli : public TGateModuleManagerBaseCli {
 public:
  TGateModuleManager_LicenseCli();
  ~TGateModuleManager_LicenseCli() override;

  bool Active() const { return FActive; }
  void SetActive(bool value);
  void SetClientPtr(TvqHttpGateClient* value) override;
  TvqLicense& License() { return *FLicense; }
  TGateLicenseCli_Settings& Settings() { return *FSettings; }
  TvqLicenseCustomer* MyCustomer() const { return FMyCustomer; }
  TvqLicenseCustomerUser* MyCustomerUser() const { return FMyCustomerUser; }
  TvqLicenseServer* MyServer() const { return FMyServer; }
  TvqLicenseServerUser* MyServerUser() const { return FMyServerUser; }
  TvqLicenseUser* MyUser() const { return FMyUser; }
  int32_t ErrorCode() const { return FErrorCode; }
  TvqLicenseConnType Mode() const { return FMode; }
  void SetMode(TvqLicenseConnType m) { FMode = m; }
  const std::string& EMail() const { return FEMail; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& v) { FPassword = v; }
  const std::string& ServerCode() const { return FServerCode; }
  void SetServerCode(const std::string& v) { FServerCode = v; }
  uint16_t ServerPort1() const { return FServerPort1; }
  uint16_t ServerPort2() const { return FServerPort2; }
  void SetServerPort1(uint16_t v) { FServerPort1 = v; }
  void SetServerPort2(uint16_t v) { FServerPort2 = v; }
  TGateModuleManagerLicenseStatus Status() const { return FStatus; }

  void LoginAsUser(const std::string& aEmail, const std::string& aPassword);
  void LoginAsClient(const std::string& aServerCode);
  void LoginAsServer(const std::string& aServerCode, const std::string& aPassword, uint16_t aPort1, uint16_t aPort2);
  void CancelLogin();
  void SettingsLoad();
  void SettingsSave();
  std::string FileName_License() const;

  using TNotify = TGateCli_ModuleGUIRequest::TNotifyEvent;
  TGateCli_ModuleGUIRequest* GUIRequest_CustomerCreate(TNotify aStatusEvent);
  TGateCli_ModuleGUIRequest* GUIRequest_ServerUserRemove(const std::string& aServerCode, TGatewayObjectUser* aUserInfo,
                                                         TNotify aStatusEvent);
  TGateCli_ModuleGUIRequest* GUIRequest_ServerUserSave(const std::string& aServerCode, TGatewayObjectUser* aUserInfo,
                                                       TNotify aStatusEvent);
  TGateCli_ModuleGUIRequest* GUIRequest_UserChangePassword(const std::string& aUserEMail, const std::string& NewPassword,
                                                           TNotify aStatusEvent);
  // The same, carrying the e-mail confirmation (ticket and typed code) the service checks first.
  TGateCli_ModuleGUIRequest* GUIRequest_UserChangePassword(const std::string& aUserEMail, const std::string& NewPassword,
                                                           const std::string& aTicket, const std::string& aCode,
                                                           TNotify aStatusEvent);
  TGateCli_ModuleGUIRequest* GUIRequest_UserInfo(const std::string& aUserEMail, TNotify aStatusEvent);
  TGateCli_ModuleGUIRequest* GUIRequest_ValidateEMail(const std::string& aEMail, TNotify aStatusEvent);
  // E-mail code check: the service decides whether the typed code is right.
  TGateCli_ModuleGUIRequest* GUIRequest_CheckEMailCode(const std::string& aEMail, const std::string& aTicket,
                                                       const std::string& aCode, TNotify aStatusEvent);

  // UI thread: one account message (command and payload as received).
  void ProcessAccountData(uint16_t command, const RtcByteArray& payload);

  // The attached client's own connection identity (type, real server code), given by whoever
  // built the client (the facade); unset, the identity is left alone.
  std::function<std::pair<TGateConnectionType, std::string>()> GetClientIdentity;
  std::function<void(TGateConnectionType, const std::string&)> SetClientIdentity;
  // The code bytes of the client's own connection record, merged into Connections at every
  // status change.
  std::function<RtcByteArray()> OwnConnection;

  // Pause before a refused client/server login is retried (tests shorten it).
  int RetryPauseMs = 500;

  static std::vector<TGateModuleManager_LicenseCli*>& Managers();

 protected:
  bool CanLogin() override { return true; }
  // The gateway client logged in: a stage message it refused before goes out now.
  void LoggedInNotify() override;
  void ConnStatusChanged() override;
  bool ProcessServerData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) override;
  bool ProcessModuleData(TGateConnection* sender, TGateClientDataPackage* package, bool& handled) override;
  RtcByteArray OwnConnectionCode() const override;
  // Runs fn on the UI thread (synchronously); the default uses the process's UI dispatcher.
  virtual void RunOnUi(const std::function<void()>& fn);

 private:
  void SetLicStatus(TGateModuleManagerLicenseStatus s);
  void SendLogin();
  bool SendAccount(uint16_t command, const TRtcRecord* rec);
  // False for the late answer to a login record sent before the current activation.
  bool TakeLoginAnswer();
  TGateCli_ModuleGUIRequest* MakeRequest(const std::string& name, uint16_t cmd, TNotify ev);
  void WireHandlers();
  template <class Fn>
  void ForHandlers(Fn fn);

  std::unique_ptr<TvqLicense> FLicense;
  std::unique_ptr<TGateLicenseCli_Settings> FSettings;
  std::unique_ptr<TvqLicenseHandler> FLicenseHandler;
  bool FActive = false;
  std::atomic<bool> FStagePending{false};
  int32_t FErrorCode = 0;
  TvqLicenseConnType FMode = licConnTypeUnknown;
  std::string FEMail, FPassword, FServerCode;
  TGateModuleManagerLicenseStatus FStatus = licManager_NotReady;
  uint16_t FServerPort1 = 0, FServerPort2 = 0;
  TvqLicenseCustomer* FMyCustomer = nullptr;
  TvqLicenseCustomerUser* FMyCustomerUser = nullptr;
  TvqLicenseServer* FMyServer = nullptr;
  TvqLicenseServerUser* FMyServerUser = nullptr;
  TvqLicenseUser* FMyUser = nullptr;
  // Login records sent and not answered yet. Those of an earlier activation are stale: one
  // stream answers in order, so their answers come first and must not pass for the new one's.
  std::mutex FLoginAnswersLock;
  int FLoginAnswersDue = 0, FStaleLoginAnswers = 0;
};

// Screens follow the manager through these; all of them are reached in order of creation.
class TGateModuleManageHandlerLicenseCli {
 public:
  using TMgr = TGateModuleManager_LicenseCli;
  using H = TGateModuleManageHandlerLicenseCli;
  TGateModuleManageHandlerLicenseCli();
  ~TGateModuleManageHandlerLicenseCli();
  TGateModuleManageHandlerLicenseCli(const H&) = delete;
  H& operator=(const H&) = delete;

  bool Active() const { return FActive; }
  // Becoming active brings the handler up to date with every manager.
  void SetActive(bool value);
  TMgr* LicenseManager() const;
  void LoginAsUser(const std::string& aEmail, const std::string& aPassword);
  void LoginAsClient(const std::string& aServerCode);
  void LoginAsServer(const std::string& aServerCode, const std::string& aPassword, uint16_t aPort1, uint16_t aPort2);
  void CancelLogin();

  std::function<void(H*, TMgr*)> OnConnStatus;
  std::function<void(H*, TMgr*)> OnStatus;
  std::function<void(H*, TMgr*, TGatewayObjectConnection*, TGatewayObjectAction)> OnConnection;
  std::function<void(H*, TMgr*, TvqLicenseCustomer*, TGatewayObjectAction)> OnLicCustomer;
  std::function<void(H*, TMgr*, TvqLicenseCustomerUser*, TGatewayObjectAction)> OnLicCustomerUser;
  std::function<void(H*, TMgr*, TvqLicenseServer*, TGatewayObjectAction)> OnLicServer;
  std::function<void(H*, TMgr*, TvqLicenseServerUser*, TGatewayObjectAction)> OnLicServerUser;
  std::function<void(H*, TMgr*, TvqLicenseUser*, TGatewayObjectAction)> OnLicUser;

  static std::vector<H*>& Handlers();

 private:
  bool FActive = false;
};
