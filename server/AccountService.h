#pragma once
// The account service: module 0 behind the gateway. It signs sessions in, answers the account
// requests and pushes record changes to the signed-in sessions that may see them.
#include "AccountStore.h"
#include "MailOutbox.h"
#include "account/vqLicenseErrors.h"
#include "platform/RtcTypes.h"
#include "platform/RtcValue.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vq {

// What the service needs of the gateway; the gateway's module host adapts to it.
class IAccountSessionLink {
 public:
  virtual ~IAccountSessionLink() = default;
  // A server-data package (answers of module commands, pushes) to one connection.
  virtual void SendServerData(uint64_t session, uint32_t command, const RtcByteArray& payload) = 0;
  // An internal server command (21 acknowledgement, 22 answer) to one connection.
  virtual void SendInternal(uint64_t session, uint32_t command, const RtcByteArray& payload) = 0;
};

namespace acct {
constexpr uint32_t cmdStage = 100, cmdLoginClient = 200, cmdLoginUser = 201, cmdLoginServer = 202;
constexpr uint32_t cmdUserLookup = 205, cmdCustomerCreate = 301, cmdServerUserSave = 405,
                   cmdServerUserRemove = 406, cmdPasswordChange = 501, cmdCodeSend = 600,
                   cmdCodeCheck = 602;
constexpr uint32_t pushCustomer = 300, pushCustomerUser = 303, pushServer = 400,
                   pushServerUser = 405, pushServerUserRemoved = 406, pushUser = 500;
constexpr uint32_t icRequest = 20, icAck = 21, icAnswer = 22;
constexpr uint32_t stAccepted = 7, stRejected = 11;
constexpr int32_t errBadServerCode = accerr::BadServerCode, errServerCodeUsed = accerr::ServerCodeUsed,
                  errEmailUsed = accerr::EmailUsed, errBadTicket = accerr::BadTicket,
                  errNotAllowed = accerr::NotAllowed, errUnknown = accerr::Unknown,
                  errTooMany = accerr::TooMany, errUnknownEmail = accerr::UnknownEmail,
                  errWrongPassword = accerr::WrongPassword, errUnknownServer = accerr::UnknownServer,
                  errWrongKey = accerr::WrongKey;
constexpr int kCodeTries = 5;
constexpr int64_t kCodeLifetime = 15 * 60;
}  // namespace acct

class AccountService {
 public:
  struct Options {
    std::filesystem::path Outbox;
    std::function<int64_t()> Clock;  // seconds; the system clock when empty
    int HashIterations = 100000;
    int LoginFailuresPerEmail = 5;    // within LoginWindow
    int LoginFailuresPerAddress = 20;
    int CodesPerEmail = 5;            // 600 requests within LoginWindow
    int64_t LoginWindow = 15 * 60;
  };
  struct Answer {
    uint32_t Status = acct::stAccepted;
    int32_t Error = 0;
    TRtcRecord Data;
  };
  // A refusal with its error code and, when given, the message shown to the user.
  static Answer Reject(int32_t error, const std::string& message = "");

  AccountService(AccountStore& store, IAccountSessionLink& link, Options options);

  // A module package (module 0) from a connection; address is the peer's IP for rate limits.
  void OnModuleData(uint64_t session, const std::string& address, uint32_t command,
                    const RtcByteArray& payload);
  // Internal server command 20 (a request) from a connection: answers 21 then 22.
  void OnRequestPackage(uint64_t session, const std::string& address, const RtcByteArray& payload);
  void OnSessionClosed(uint64_t session);
  // One request, already decoded.
  Answer HandleRequest(uint64_t session, const std::string& address, uint32_t command,
                       const TRtcRecord& data);

  // Record changes made outside a request (admin): pushed to the sessions that may see them.
  void PushUser(uint32_t id);
  void PushCustomer(uint32_t id);
  void PushCustomerUser(uint32_t id);
  void PushServer(uint32_t id);

  static std::string NormalizeEmail(const std::string& text);

 private:
  struct Party {
    uint32_t UserId = 0, ServerId = 0;
  };
  struct Outgoing {
    uint64_t Session;
    uint32_t Command;
    RtcByteArray Payload;
  };

  int64_t Now() const;
  TRtcRecord Login(uint64_t session, const std::string& address, uint32_t command, const TRtcRecord& in);
  bool Limited(const std::string& key, int limit);
  void Fail(const std::string& key);
  enum class CodeCheck { Valid, Wrong, Dead };
  CodeCheck CheckCode(const std::string& email, const std::string& ticket, const std::string& code,
                      int& triesLeft);
  Answer SendCode(const std::string& address, const TRtcRecord& data);
  Answer CodeCheckRequest(const TRtcRecord& data);
  Answer CustomerCreate(const TRtcRecord& data);
  Answer ServerUserChange(uint64_t session, uint32_t command, const TRtcRecord& data);
  Answer PasswordChange(const TRtcRecord& data);
  // Sessions whose account record holds the record with this id in the array named.
  std::vector<uint64_t> Viewers(const char* array, uint32_t id);
  void Push(const char* array, uint32_t id, uint32_t command, const RtcByteArray& body);

  AccountStore& FStore;
  IAccountSessionLink& FLink;
  Options FOptions;
  MailOutbox FOutbox;
  std::mutex FMutex;  // guards the fields below
  std::map<uint64_t, Party> FSessions;
  std::map<std::string, std::deque<int64_t>> FFailures;
  uint32_t FNextRequestId = 1;
};

}  // namespace vq
