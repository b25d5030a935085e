/*
 * Client side of the account protocol. The manager keeps a TvqLicense model, sends login, stage
 * and request messages through SendAccount, and applies the gateway's answers in
 * ProcessAccountData. Incoming packets are filtered by command in ProcessServerData and passed to
 * the UI thread through RunOnUi. Model events from TvqLicenseHandler first update the manager's
 * own user, customer, server and link pointers. They are then mapped to gateway actions and fanned
 * out to every active handler component; handlers and managers each sit in a process-wide list. A
 * login call deactivates the manager, stores the mode and credentials, saves the settings and
 * reactivates it. Login answers are counted, so answers to an abandoned login are dropped.
 */
#include "account/vqModManager.LicenseCli.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "account/vqLicenseErrors.h"
#include "app/vqApplicationConsts.h"
#include "platform/UiDispatcher.h"

namespace {

// Formats eight uppercase hex digits; for example, 255 becomes "000000FF".
std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The digest is CRC32 of the password as eight hex digits. User login and password change send
// this digest, while server login sends FPassword as stored.
std::string PasswordDigest(const std::string& password) { return Hex8(CRC32Str(password)); }

// Any action outside the four listed cases maps to DeleteFromDB.
TGatewayObjectAction MapAction(TvqLicenseEventAction a) {
  switch (a) {
    case leaAdd: return gateObjAct_Add;
    case leaChange: return gateObjAct_Change;
    case leaRemove: return gateObjAct_Remove;
    case leaSaveToDB: return gateObjAct_SaveToDB;
    default: return gateObjAct_DeleteFromDB;
  }
}

}  // namespace

// The list is a function-local static, so it exists on first use whatever the order of static
// initialisation.
std::vector<TGateModuleManager_LicenseCli*>& TGateModuleManager_LicenseCli::Managers() {
  static std::vector<TGateModuleManager_LicenseCli*> list;
  return list;
}

std::vector<TGateModuleManageHandlerLicenseCli*>& TGateModuleManageHandlerLicenseCli::Handlers() {
  static std::vector<TGateModuleManageHandlerLicenseCli*> list;
  return list;
}

// Iterates over a copy of the handler list, so a callback that creates or destroys a handler does
// not disturb the loop. Inactive handlers are skipped. An exception from one handler is swallowed
// so that the rest are still called.
template <class Fn>
void TGateModuleManager_LicenseCli::ForHandlers(Fn fn) {
  const auto handlers = TGateModuleManageHandlerLicenseCli::Handlers();
  for (auto* h : handlers) {
    if (!h->Active()) continue;
    try {
      fn(h);
    } catch (...) {
    }
  }
}

// The model is created in the initialiser because WireHandlers binds the event handler to it.
TGateModuleManager_LicenseCli::TGateModuleManager_LicenseCli() : FLicense(std::make_unique<TvqLicense>()) {
  FSettings = std::make_unique<TGateLicenseCli_Settings>(this);
  WireHandlers();
}

// FStartingDestroy makes UI-queued ProcessAccountData calls return at once. The explicit erase
// covers the case where no client was set, since SetClientPtr(nullptr) returns early then. The
// handler is reset before FLicense because the handler was built on it.
TGateModuleManager_LicenseCli::~TGateModuleManager_LicenseCli() {
  FStartingDestroy = true;
  // The base class empties the connection list after this part is gone; its events must not
  // reach our handlers then.
  Connections()->SetOnItemEvent(nullptr);
  SetClientPtr(nullptr);
  std::erase(Managers(), this);
  FLicenseHandler.reset();
  FLicense.reset();
  FSettings.reset();
}

// Each model event follows one order: update the manager's own pointers, notify handlers, then
// clear the pointer on removal. Handlers therefore still see the removed object as the manager's
// own during the remove event.
void TGateModuleManager_LicenseCli::WireHandlers() {
  FLicenseHandler = std::make_unique<TvqLicenseHandler>(FLicense.get());
  auto& h = *FLicenseHandler;
  h.OnUser = [this](TvqLicense*, TvqLicenseUser* u, TvqLicenseEventAction a) {
    // The own user is recognised by exact equality with FEMail, which LoginAsUser lowercases.
    if (u != FMyUser && u->EMail() == FEMail && !FEMail.empty()) FMyUser = u;
    ForHandlers([&](auto* c) { if (c->OnLicUser) c->OnLicUser(c, this, u, MapAction(a)); });
    if (a == leaRemove && u == FMyUser) FMyUser = nullptr;
  };
  h.OnCustomer = [this](TvqLicense*, TvqLicenseCustomer* c, TvqLicenseEventAction a) {
    // A customer becomes the own customer when a customer-user links it to the own user, or when
    // the own server belongs to it.
    if (FMyUser && FLicense->CustomerUsers().FindIf([&](const TvqLicenseCustomerUser& x) {
          return x.IdCustomer == c->RecId() && x.IdUser == FMyUser->RecId();
        }))
      FMyCustomer = c;
    if (FMyServer && FMyServer->IDCustomer == c->RecId()) FMyCustomer = c;
    ForHandlers([&](auto* k) { if (k->OnLicCustomer) k->OnLicCustomer(k, this, c, MapAction(a)); });
    if (a == leaRemove && c == FMyCustomer) FMyCustomer = nullptr;
  };
  h.OnCustomerUser = [this](TvqLicense*, TvqLicenseCustomerUser* cu, TvqLicenseEventAction a) {
    // A link of the own user also fixes the own customer through that link.
    if (cu != FMyCustomerUser && FMyUser && cu->User() == FMyUser) {
      FMyCustomerUser = cu;
      FMyCustomer = cu->Customer();
    }
    ForHandlers([&](auto* k) { if (k->OnLicCustomerUser) k->OnLicCustomerUser(k, this, cu, MapAction(a)); });
    if (a == leaRemove && cu == FMyCustomerUser) FMyCustomerUser = nullptr;
  };
  h.OnServer = [this](TvqLicense*, TvqLicenseServer* s, TvqLicenseEventAction a) {
    // A server is the own server when its code equals the connection's real server code; an empty
    // code never matches.
    if (FClient && !s->ServerCode.empty() && s->ServerCode == FClient->Info().RealServerCode()) {
      FMyServer = s;
      FMyCustomer = s->Customer();
    }
    ForHandlers([&](auto* k) { if (k->OnLicServer) k->OnLicServer(k, this, s, MapAction(a)); });
    if (a == leaRemove && s == FMyServer) FMyServer = nullptr;
  };
  h.OnServerUser = [this](TvqLicense*, TvqLicenseServerUser* su, TvqLicenseEventAction a) {
    // A server-user link of the own user pulls in its server and customer. It also pulls in the
    // customer-user link if none is known yet.
    if (FMyUser && su->User() == FMyUser) {
      FMyServerUser = su;
      if (auto* s = su->Server()) {
        FMyServer = s;
        if (auto* c = s->Customer()) {
          FMyCustomer = c;
          if (!FMyCustomerUser)
            FMyCustomerUser = FLicense->CustomerUsers().FindIf([&](const TvqLicenseCustomerUser& x) {
              return x.IdCustomer == c->RecId() && x.IdUser == su->IdUser;
            });
        }
      }
    }
    ForHandlers([&](auto* k) { if (k->OnLicServerUser) k->OnLicServerUser(k, this, su, MapAction(a)); });
    if (a == leaRemove && su == FMyServerUser) FMyServerUser = nullptr;
  };
  // Connection-list events are forwarded unchanged. const_cast is used only because the handler
  // callback takes a non-const pointer.
  Connections()->SetOnItemEvent([this](TGatewayListConnections*, const TGatewayObjectConnection* cc,
                                       TGatewayObjectAction a) {
    auto* conn = const_cast<TGatewayObjectConnection*>(cc);
    ForHandlers([&](auto* k) { if (k->OnConnection) k->OnConnection(k, this, conn, a); });
  });
}

// Membership in Managers follows whether a client is set, and settings are loaded whenever a
// client is attached.
void TGateModuleManager_LicenseCli::SetClientPtr(TvqHttpGateClient* value) {
  if (value == FClient) return;
  std::erase(Managers(), this);
  if (value) Managers().push_back(this);
  TGateModuleManagerBaseCli::SetClientPtr(value);
  if (FClient) FSettings->Settings_Load();
}

// When the gateway identity differs from what the mode and FServerCode want, automatic login is
// stopped and the identity rewritten, so the client logs in again under the new one. Deactivating
// moves pending login answers to the stale count. For example, with one login pending, due 1/stale
// 0 becomes due 0/stale 1, and the next 200–202 answer is dropped.
void TGateModuleManager_LicenseCli::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  bool restart = false;
  if (FClient && GetClientIdentity && SetClientIdentity) {
    // FMode is used as an index here, so the mode values select entries in this order.
    static constexpr TGateConnectionType kTypes[] = {connTypeUnknown, connTypeClient, connTypeManager, connTypeServer};
    const auto [type, code] = GetClientIdentity();
    const TGateConnectionType want = kTypes[FMode];
    if (type != want || code != FServerCode) {
      // The client logs in again under the new identity.
      restart = FClient->Active();
      FClient->SetAutoLogin(false);
      SetClientIdentity(want, FServerCode);
    }
  }
  FSettings->Settings_Load();
  // Automatic login is restored only if the client was logging in automatically before. It is then
  // set to the new active state.
  if (restart) FClient->SetAutoLogin(value);
  ConnStatusChanged();
  if (value) {
    FErrorCode = 0;
    SendLogin();
  } else {
    {
      std::lock_guard lock(FLoginAnswersLock);
      FStaleLoginAnswers += FLoginAnswersDue;
      FLoginAnswersDue = 0;
    }
    SetLicStatus(licManager_NotReady);
  }
}

// Stale answers are consumed before due ones. A false result tells the caller to drop the answer.
bool TGateModuleManager_LicenseCli::TakeLoginAnswer() {
  std::lock_guard lock(FLoginAnswersLock);
  if (FStaleLoginAnswers > 0) {
    --FStaleLoginAnswers;
    return false;
  }
  if (FLoginAnswersDue > 0) --FLoginAnswersDue;
  return true;
}

void TGateModuleManager_LicenseCli::SetLicStatus(TGateModuleManagerLicenseStatus s) {
  // A repeated status is ignored, except ConnectionError, which is reported every time. Reaching
  // Connected sends the login.
  if (s == FStatus && s != licManager_ConnectionError) return;
  FStatus = s;
  ForHandlers([&](auto* k) { if (k->OnStatus) k->OnStatus(k, this); });
  if (FStatus == licManager_Connected) SendLogin();
}

void TGateModuleManager_LicenseCli::ConnStatusChanged() {
  // The gateway status is translated into the account status only while active and with a login
  // mode set.
  if (FActive && FMode != licConnTypeUnknown) {
    switch (FConnStatus) {
      case manager_NotReady: SetLicStatus(licManager_NotReady); break;
      case manager_Connecting:
      case manager_Login:
      case manager_Starting: SetLicStatus(licManager_Connecting); break;
      case manager_Online: SetLicStatus(licManager_Connected); break;
      case manager_Disconnected: SetLicStatus(licManager_Disconnected); break;
      default: SetLicStatus(licManager_ConnectionError); break;
    }
    if (FConnStatus == manager_Login) {
      SetConnStatus(manager_Starting);
      // The gateway client may report itself online a moment before it accepts data; a stage
      // message refused then is sent again once it has logged in (LoggedInNotify).
      FStagePending = !SendAccount(100, nullptr);
    }
  }
  ForHandlers([&](auto* k) { if (k->OnConnStatus) k->OnConnStatus(k, this); });
  // Outside the login, starting and online states, both answer counts and both request lists are
  // reset.
  if (FConnStatus != manager_Login && FConnStatus != manager_Starting && FConnStatus != manager_Online) {
    {
      std::lock_guard lock(FLoginAnswersLock);  // a lost connection answers nothing more
      FLoginAnswersDue = FStaleLoginAnswers = 0;
    }
    FRequestsReceived->Clear();
    FRequestsSended->Clear();
  }
}

// A null record sends an empty payload; otherwise the record's code is compressed. The result is
// what SendModuleData returns.
bool TGateModuleManager_LicenseCli::SendAccount(uint16_t command, const TRtcRecord* rec) {
  RtcByteArray data;
  if (rec) data = vq::ZCompress(rec->toCodeEx(), FCompressionLevel);
  return SendModuleData(0, 0, command, data);
}

void TGateModuleManager_LicenseCli::LoggedInNotify() {
  // exchange clears the flag in one step, so only one resend happens per notification. A failed
  // resend sets the flag again for the next notification.
  if (FConnStatus == manager_Starting && FStagePending.exchange(false) && !SendAccount(100, nullptr))
    FStagePending = true;
}

void TGateModuleManager_LicenseCli::SendLogin() {
  if (!FActive) return;
  // Before the gateway is online, the only action is to report a missing login mode as an error.
  if (FConnStatus != manager_Online) {
    if (FMode == licConnTypeUnknown) {
      FErrorCode = vq::accerr::NoLoginMode;
      SetLicStatus(licManager_Error);
    }
    return;
  }
  TRtcRecord rec;
  rec.setAutoCreate(true);
  uint16_t cmd = 0;
  switch (FMode) {
    case licConnTypeClient:
      cmd = 200;
      rec.setWideString("server_code", FServerCode);
      break;
    case licConnTypeManager:
      // A manager login without both e-mail and password sends nothing and leaves the status
      // unchanged.
      if (FEMail.empty() || FPassword.empty()) return;
      cmd = 201;
      rec.setWideString("user_mail", FEMail).setWideString("password", PasswordDigest(FPassword));
      break;
    case licConnTypeServer:
      cmd = 202;
      rec.setWideString("server_code", FServerCode).setWideString("password", FPassword);
      // Ports are added only when nonzero.
      if (FServerPort1) rec.setInteger("server_port1", FServerPort1);
      if (FServerPort2) rec.setInteger("server_port2", FServerPort2);
      break;
    default: return;
  }
  SetLicStatus(licManager_Login);
  {
    std::lock_guard lock(FLoginAnswersLock);
    ++FLoginAnswersDue;  // before sending: the answer may come before the send returns
  }
  // A failed send takes back the answer counted for it.
  if (!SendAccount(cmd, &rec)) {
    std::lock_guard lock(FLoginAnswersLock);
    if (FLoginAnswersDue > 0) --FLoginAnswersDue;
  }
}

// Runs inline when no dispatcher exists or when already on the main thread. Otherwise it is passed
// to the dispatcher's Invoke.
void TGateModuleManager_LicenseCli::RunOnUi(const std::function<void()>& fn) {
  auto d = vq::CurrentUiDispatcher();
  if (!d || d->IsMainThread())
    fn();
  else
    d->Invoke(fn);
}

// Every packet is claimed as handled, but only the listed commands with header and footer are
// processed. The payload is cut to TotalSize when that is shorter; for example, 120 bytes with a
// total of 100 keep 100. A negative total leaves the bytes as they are, and the lambda keeps its
// own copy of them.
bool TGateModuleManager_LicenseCli::ProcessServerData(TGateConnection*, TGateClientDataPackage* package, bool& handled) {
  handled = true;
  const uint16_t c = package->Command();
  const bool known = c == 100 || (c >= 200 && c <= 205) || c == 300 || c == 303 || c == 400 || c == 405 ||
                     c == 406 || c == 500;
  if (known && package->HeaderAndFooter()) {
    RtcByteArray payload = package->Bytes();
    const auto total = package->TotalSize();
    if (total >= 0 && static_cast<size_t>(total) < payload.size()) payload.resize(static_cast<size_t>(total));
    RunOnUi([this, c, payload] { ProcessAccountData(c, payload); });
  }
  return true;
}

bool TGateModuleManager_LicenseCli::ProcessModuleData(TGateConnection*, TGateClientDataPackage*, bool& handled) {
  handled = false;  // no modules are registered with this manager
  return true;
}

RtcByteArray TGateModuleManager_LicenseCli::OwnConnectionCode() const {
  return OwnConnection ? OwnConnection() : RtcByteArray{};
}

// Command 100 marks the manager online. Commands 203–205 are ignored. An answer to an abandoned
// login is dropped before decompression. Any exception raised while applying a message is
// swallowed.
void TGateModuleManager_LicenseCli::ProcessAccountData(uint16_t command, const RtcByteArray& payload) {
  if (FStartingDestroy) return;
  if (command == 100) {
    SetConnStatus(manager_Online);
    return;
  }
  if (command >= 203 && command <= 205) return;
  if (command >= 200 && command <= 202 && !TakeLoginAnswer()) return;
  auto plain = vq::ZDecompress(payload);
  if (!plain) return;  // a damaged message changes nothing
  try {
    switch (command) {
      case 200:
      case 201:
      case 202: {
        TRtcRecord rec = TRtcRecord::FromCodeEx(*plain);
        FErrorCode = rec.asInteger("error");
        if (FErrorCode != 0) {
          // A failed user login needs the user to act and only sets the Error status. A failed
          // client or server login is retried: deactivate, pause the calling thread for
          // RetryPauseMs, then reactivate, which sends the login again.
          if (command == 201) {
            SetLicStatus(licManager_Error);
          } else if (FActive) {
            SetActive(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs));
            SetActive(true);
          }
          return;
        }
        // The answer's server code, when present, replaces the identity's code and keeps the
        // current connection type. The license record replaces the model, and both settings and
        // license are saved under FEMail before the status becomes Ready.
        FServerPort1 = static_cast<uint16_t>(rec.asInteger("server_port1"));
        FServerPort2 = static_cast<uint16_t>(rec.asInteger("server_port2"));
        if (!rec.isNull("server_code")) {
          FServerCode = rec.asWideString("server_code");
          if (SetClientIdentity && GetClientIdentity) SetClientIdentity(GetClientIdentity().first, FServerCode);
        }
        if (rec.ValueType("license") == rtc_Record) FLicense->fromRtcRecord(rec.asRecord("license"));
        FSettings->Settings_Save();
        FSettings->License_Save(FEMail);
        SetLicStatus(licManager_Ready);
        break;
      }
      // An incremental update goes to the matching list's Add, which merges or adds the object and
      // reports it.
      case 300: FLicense->Customers().Add(*plain); break;
      case 303: FLicense->CustomerUsers().Add(*plain); break;
      case 400: FLicense->Servers().Add(*plain); break;
      case 500: FLicense->Users().Add(*plain); break;
      case 405:
      case 406: {
        // Bytes 0–3 hold the server record id and bytes 4–7 the user record id; for 405, the rest
        // is the server-user code. Both ids must already be known locally. 406 removes by the
        // user's e-mail, not by the server id.
        if (plain->size() < 8) return;
        auto* srv = FLicense->Servers().FindFromRecordId(Bytes2Int(*plain, 0));
        auto* usr = FLicense->Users().FindFromRecordId(Bytes2Int(*plain, 4));
        if (!srv || !usr) return;
        if (command == 406) {
          FLicense->ServerUsers().Remove(usr->EMail());
        } else {
          RtcByteArray code(plain->begin() + 8, plain->end());
          if (auto* su = FLicense->ServerUsers().Add(code)) {
            // A saved link revives the user by clearing its delete date, and both objects are
            // reported as changed.
            usr->RecInfo().SetdtDelete(0);
            usr->Changed();
            su->Changed();
          }
        }
        break;
      }
      default: break;
    }
  } catch (...) {
  }
}

// ---- logins -------------------------------------------------------------------------------------

void TGateModuleManager_LicenseCli::LoginAsUser(const std::string& aEmail, const std::string& aPassword) {
  // Only ASCII A–Z are lowercased; the e-mail is not trimmed. The server code is cleared so the
  // identity check in SetActive wants an empty code.
  SetActive(false);
  FMode = licConnTypeManager;
  FEMail = aEmail;
  for (char& ch : FEMail)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  FServerCode.clear();
  FPassword = aPassword;
  FSettings->Settings_Save();
  SetActive(true);
}

void TGateModuleManager_LicenseCli::LoginAsClient(const std::string& aServerCode) {
  SetActive(false);
  FMode = licConnTypeClient;
  FEMail.clear();
  // Client and server logins store the code after NormalizeCode, which is the form the identity
  // check compares.
  FServerCode = NormalizeCode(aServerCode);
  FPassword.clear();
  FSettings->Settings_Save();
  SetActive(true);
}

void TGateModuleManager_LicenseCli::LoginAsServer(const std::string& aServerCode, const std::string& aPassword,
                                                  uint16_t aPort1, uint16_t aPort2) {
  SetActive(false);
  FMode = licConnTypeServer;
  FEMail.clear();
  FServerCode = NormalizeCode(aServerCode);
  FServerPort1 = aPort1;
  FServerPort2 = aPort2;
  FPassword = aPassword;
  FSettings->Settings_Save();
  SetActive(true);
}

void TGateModuleManager_LicenseCli::CancelLogin() {
  // The manager stops, but gateway automatic login is turned back on, so the connection itself
  // stays up.
  SetActive(false);
  if (FClient) FClient->SetAutoLogin(true);
}

void TGateModuleManager_LicenseCli::SettingsLoad() {
  FSettings->Settings_Load();
  FSettings->License_Load(FEMail);
}
void TGateModuleManager_LicenseCli::SettingsSave() {
  FSettings->License_Save(FEMail);
  FSettings->Settings_Save();
}
// The license file name depends on FEMail, so it changes with the logged-in user.
std::string TGateModuleManager_LicenseCli::FileName_License() const { return FSettings->FileName_License(FEMail); }

// ---- requests -----------------------------------------------------------------------------------

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::MakeRequest(const std::string& name, uint16_t cmd, TNotify ev) {
  // Each request enters the sent list with its command and callback, and callers fill Data
  // afterwards. These lists are cleared when the connection is lost.
  auto* r = FRequestsSended->Add(true, 0, 0, name, nullptr, cmd);
  r->OnStatus = std::move(ev);
  return r;
}

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_CustomerCreate(TNotify ev) {
  return MakeRequest("customer_create", 301, std::move(ev));
}

// A null user gives an empty e-mail and an empty user record.
static void FillServerUser(TGateCli_ModuleGUIRequest* r, const std::string& code, TGatewayObjectUser* u) {
  r->Data().setWideString("server_code", code);
  r->Data().setWideString("user_email", u ? u->EMail() : std::string());
  TRtcRecord ur;
  if (u) u->toRtcRecord(ur);
  r->Data().setRecord("user", std::move(ur));
}

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_ServerUserRemove(const std::string& aServerCode,
                                                                                      TGatewayObjectUser* u, TNotify ev) {
  auto* r = MakeRequest("", 406, std::move(ev));
  FillServerUser(r, aServerCode, u);
  return r;
}

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_ServerUserSave(const std::string& aServerCode,
                                                                                    TGatewayObjectUser* u, TNotify ev) {
  auto* r = MakeRequest("", 405, std::move(ev));
  FillServerUser(r, aServerCode, u);
  return r;
}

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_UserChangePassword(const std::string& aUserEMail,
                                                                                        const std::string& NewPassword,
                                                                                        TNotify ev) {
  auto* r = MakeRequest("", 501, std::move(ev));
  r->Data().setWideString("email", aUserEMail).setWideString("password", PasswordDigest(NewPassword));
  return r;
}

// Adds the validation ticket and code to the plain password-change request.
TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_UserChangePassword(
    const std::string& aUserEMail, const std::string& NewPassword, const std::string& aTicket, const std::string& aCode,
    TNotify ev) {
  auto* r = GUIRequest_UserChangePassword(aUserEMail, NewPassword, std::move(ev));
  r->Data().setWideString("auth_ticket", aTicket).setWideString("auth_code", aCode);
  return r;
}

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_UserInfo(const std::string& aUserEMail, TNotify ev) {
  auto* r = MakeRequest("", 205, std::move(ev));
  r->Data().setWideString("email", aUserEMail);
  return r;
}

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_ValidateEMail(const std::string& aEMail, TNotify ev) {
  auto* r = MakeRequest("", 600, std::move(ev));
  r->Data().setWideString("email", aEMail);
  return r;
}

TGateCli_ModuleGUIRequest* TGateModuleManager_LicenseCli::GUIRequest_CheckEMailCode(const std::string& aEMail,
                                                                                    const std::string& aTicket,
                                                                                    const std::string& aCode, TNotify ev) {
  auto* r = MakeRequest("", 602, std::move(ev));
  r->Data().setWideString("email", aEMail).setWideString("auth_ticket", aTicket).setWideString("auth_code", aCode);
  return r;
}

// ---- handler component --------------------------------------------------------------------------

TGateModuleManageHandlerLicenseCli::TGateModuleManageHandlerLicenseCli() { Handlers().push_back(this); }
TGateModuleManageHandlerLicenseCli::~TGateModuleManageHandlerLicenseCli() {
  std::erase(Handlers(), this);
  FActive = false;
}

// Returns the first registered manager, meaning the first one with a client set, or null when
// there is none.
TGateModuleManager_LicenseCli* TGateModuleManageHandlerLicenseCli::LicenseManager() const {
  auto& m = TGateModuleManager_LicenseCli::Managers();
  return m.empty() ? nullptr : m.front();
}

// Activation replays the current state to this handler for every manager: both status callbacks,
// then every listed object as an Add, in the order users, customers, customer users, servers,
// server users. Each call is guarded, and Count is read again on every step.
void TGateModuleManageHandlerLicenseCli::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (!value) return;
  for (auto* m : TGateModuleManager_LicenseCli::Managers()) {
    auto guard = [](auto&& fn) {
      try {
        fn();
      } catch (...) {
      }
    };
    if (OnConnStatus) guard([&] { OnConnStatus(this, m); });
    if (OnStatus) guard([&] { OnStatus(this, m); });
    auto& l = m->License();
    for (size_t i = 0; OnLicUser && i < l.Users().Count(); ++i) guard([&] { OnLicUser(this, m, l.Users()[i], gateObjAct_Add); });
    for (size_t i = 0; OnLicCustomer && i < l.Customers().Count(); ++i)
      guard([&] { OnLicCustomer(this, m, l.Customers()[i], gateObjAct_Add); });
    for (size_t i = 0; OnLicCustomerUser && i < l.CustomerUsers().Count(); ++i)
      guard([&] { OnLicCustomerUser(this, m, l.CustomerUsers()[i], gateObjAct_Add); });
    for (size_t i = 0; OnLicServer && i < l.Servers().Count(); ++i)
      guard([&] { OnLicServer(this, m, l.Servers()[i], gateObjAct_Add); });
    for (size_t i = 0; OnLicServerUser && i < l.ServerUsers().Count(); ++i)
      guard([&] { OnLicServerUser(this, m, l.ServerUsers()[i], gateObjAct_Add); });
  }
}

// These login helpers do nothing when no manager has a client.
void TGateModuleManageHandlerLicenseCli::LoginAsUser(const std::string& e, const std::string& p) {
  if (auto* m = LicenseManager()) m->LoginAsUser(e, p);
}
void TGateModuleManageHandlerLicenseCli::LoginAsClient(const std::string& c) {
  if (auto* m = LicenseManager()) m->LoginAsClient(c);
}
void TGateModuleManageHandlerLicenseCli::LoginAsServer(const std::string& c, const std::string& p, uint16_t p1, uint16_t p2) {
  if (auto* m = LicenseManager()) m->LoginAsServer(c, p, p1, p2);
}
void TGateModuleManageHandlerLicenseCli::CancelLogin() {
  if (auto* m = LicenseManager()) m->CancelLogin();
}
