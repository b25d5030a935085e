#pragma once
// Account data in SQLite (WAL): users, customers, customer users, servers, server users and
// e-mail validation codes. Every statement binds its values.
#include "platform/RtcValue.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vq {

struct AccountUser {
  uint32_t Id = 0;
  std::string Email, Name, Surname, Title, PasswordHash;
  int Gender = 0;
  double Created = 0, Updated = 0;
};

struct AccountServer {
  uint32_t Id = 0, CustomerId = 0;
  std::string Code, Caption, Key;
  int Port1 = 0, Port2 = 0;
  double Created = 0, Updated = 0;
};

struct EmailCode {
  std::string Email, CodeHash;
  int64_t Expires = 0;
  int Tries = 0;
};

class AccountStore {
 public:
  static constexpr int kSchemaVersion = 1;
  // Opens or creates the data file (mode 0600) and brings its schema up to date; throws on failure.
  explicit AccountStore(const std::string& path);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  std::optional<AccountUser> FindUserByEmail(const std::string& email);
  std::optional<AccountUser> FindUser(uint32_t id);
  std::optional<AccountServer> FindServerByCode(const std::string& code);
  std::optional<AccountServer> FindServer(uint32_t id);
  uint32_t CreateUser(const AccountUser& user);  // 0 when the e-mail is taken
  void SetPasswordHash(uint32_t userId, const std::string& hash);
  void SetServerPorts(uint32_t serverId, int port1, int port2);
  uint32_t CreateCustomer(const TRtcRecord& fields);  // keys as in the customer record
  uint32_t AddCustomerUser(uint32_t customerId, uint32_t userId, int type);
  uint32_t CreateServer(const AccountServer& server);  // 0 when the code is taken
  // Adds or refreshes the pair; returns its id.
  uint32_t SaveServerUser(uint32_t serverId, uint32_t userId, bool active, int type);
  bool RemoveServerUser(uint32_t serverId, uint32_t userId);
  std::vector<AccountUser> Users();
  std::vector<AccountServer> Servers();

  // Record forms sent to clients.
  bool UserRecord(uint32_t id, TRtcRecord& out);
  bool CustomerRecord(uint32_t id, TRtcRecord& out);
  bool CustomerUserRecord(uint32_t id, TRtcRecord& out);
  bool ServerRecord(uint32_t id, TRtcRecord& out);
  bool ServerUserRecord(uint32_t id, TRtcRecord& out);
  std::optional<uint32_t> ServerUserId(uint32_t serverId, uint32_t userId);
  std::optional<int> CustomerUserType(uint32_t customerId, uint32_t userId);
  // The account record a user (or a server) may see, with arrays "u", "c", "cu", "s", "su".
  TRtcRecord BuildLicenseForUser(uint32_t userId);
  TRtcRecord BuildLicenseForServer(uint32_t serverId);

  void PutEmailCode(const std::string& ticketHash, const EmailCode& code);
  std::optional<EmailCode> GetEmailCode(const std::string& ticketHash);
  void SetEmailCodeTries(const std::string& ticketHash, int tries);
  void DeleteEmailCode(const std::string& ticketHash);

  // Runs fn in one transaction; rolls back when it throws.
  template <class F>
  void Transaction(F&& fn) {
    std::lock_guard lock(FMutex);
    Exec("BEGIN IMMEDIATE");
    try {
      fn();
      Exec("COMMIT");
    } catch (...) {
      Exec("ROLLBACK");
      throw;
    }
  }

  std::recursive_mutex& Mutex() { return FMutex; }

 private:
  void Exec(const char* sql);
  void Migrate();
  struct Ids;
  void Collect(Ids& ids);
  TRtcRecord LicenseOf(Ids& ids);

  sqlite3* FDb = nullptr;
  std::recursive_mutex FMutex;
};

double NowAsDateTime();

}  // namespace vq
