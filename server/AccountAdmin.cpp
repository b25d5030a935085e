/*
 * Runs the "admin" subcommand: it checks "--db FILE", opens an AccountStore on that file and
 * dispatches to create-account, add-server or list. Results go to out, messages go to err, and the
 * return value is the exit code: 0 on success, 1 on a refused action or a thrown std::exception, 2
 * on bad arguments. add-server runs its store changes inside one store transaction, so a taken
 * server code leaves no new customer behind.
 */
#include "AccountAdmin.h"

#include "AccountService.h"
#include "AccountStore.h"
#include "PasswordHash.h"
#include "app/vqApplicationConsts.h"
#include "gateway/vqGateConst.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace vq {
namespace {

// Eight upper-case hex digits of CRC32Str(password), zero-padded; buf holds the eight digits plus
// the terminator. For example, a CRC of 0x1A2B gives "00001A2B", which has the 8-hex-digit form
// that IsDigest accepts.
std::string Digest(const std::string& password) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", CRC32Str(password));
  return buf;
}

int Usage(std::ostream& err) {
  err << "usage: velquin-gateway admin --db FILE create-account EMAIL PASSWORD [NAME]\n"
         "       velquin-gateway admin --db FILE add-server EMAIL CODE [PORT PORT2]\n"
         "       velquin-gateway admin --db FILE list\n";
  return 2;
}

// Returns -1 for text that stoi rejects or for values outside 0..65535. For example, "70000" gives
// -1, while "80x" gives 80 because stoi stops at the first non-digit.
int ToPort(const std::string& text) {
  try {
    int v = std::stoi(text);
    return v >= 0 && v <= 65535 ? v : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace

int RunAccountAdmin(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv, argv + argc);
  // At least "--db FILE COMMAND" is needed; anything shorter, or a different first word, prints
  // usage and returns 2.
  if (args.size() < 3 || args[0] != "--db") return Usage(err);
  try {
    AccountStore store(args[1]);
    const std::string& cmd = args[2];
    // Five arguments means no NAME and six means NAME is given; any other count falls through to
    // usage.
    if (cmd == "create-account" && (args.size() == 5 || args.size() == 6)) {
      AccountUser user;
      user.Email = AccountService::NormalizeEmail(args[3]);
      user.Name = args.size() == 6 ? args[5] : "";
      // The typed password is turned into its digest first, then hashed by HashSecret.
      user.PasswordHash = HashSecret(Digest(args[4]));
      // An address that normalizes to empty gets the same message as a duplicate.
      if (user.Email.empty() || !store.CreateUser(user)) {
        err << "an account with this e-mail exists already\n";
        return 1;
      }
      out << "account " << user.Email << " created\n";
      return 0;
    }
    // The two ports come together or not at all, which is why only 5 or 7 arguments are accepted.
    if (cmd == "add-server" && (args.size() == 5 || args.size() == 7)) {
      auto user = store.FindUserByEmail(AccountService::NormalizeEmail(args[3]));
      if (!user) {
        err << "no account with this e-mail\n";
        return 1;
      }
      AccountServer server;
      // The caption starts out equal to the normalized code.
      server.Code = server.Caption = NormalizeCode(args[4]);
      if (args.size() == 7) {
        server.Port1 = ToPort(args[5]);
        server.Port2 = ToPort(args[6]);
        // A bad port returns 2 before the store is touched.
        if (server.Port1 < 0 || server.Port2 < 0) return Usage(err);
      }
      server.Key = RandomHex(16);
      if (server.Code.empty()) {
        err << "invalid server code\n";
        return 1;
      }
      bool taken = false;
      // Taken does not derive from std::exception, so this inner catch is the only thing that
      // stops it from leaving RunAccountAdmin.
      struct Taken {};
      try {
      store.Transaction([&] {
        // The account's first customer owns the server; one is made when it has none.
        uint32_t customerId = 0;
        TRtcRecord license = store.BuildLicenseForUser(user->Id);
        const auto& cus = license.asArray("cu");
        // The loop stops at the first "cu" entry whose "u" is this user, taking that entry's "c"
        // as the customer id.
        for (size_t i = 0; i < cus.Count() && !customerId; ++i)
          if (cus.asRecord(i).asCardinal("u") == user->Id) customerId = cus.asRecord(i).asCardinal("c");
        if (!customerId) {
          TRtcRecord customer;
          customer.setString("c", server.Code);
          // The customer's short title is the user's name, or the e-mail when the name is empty.
          customer.setString("st", user->Name.empty() ? user->Email : user->Name);
          customerId = store.CreateCustomer(customer);
          store.AddCustomerUser(customerId, user->Id, 0);
        }
        server.CustomerId = customerId;
        uint32_t id = store.CreateServer(server);
        if (!id) throw Taken{};  // rolls back a customer made just now
        store.SaveServerUser(id, user->Id, true, 0);
      });
      } catch (const Taken&) {
        taken = true;
      }
      if (taken) {
        err << "server code in use\n";
        return 1;
      }
      out << "server " << server.Code << " key " << server.Key << "\n";
      return 0;
    }
    if (cmd == "list" && args.size() == 3) {
      // Users are printed first, then servers, one line each.
      for (const auto& u : store.Users()) out << "user " << u.Id << " " << u.Email << " " << u.Name << "\n";
      for (const auto& s : store.Servers())
        out << "server " << s.Id << " " << s.Code << " customer " << s.CustomerId << " ports " << s.Port1
            << " " << s.Port2 << "\n";
      return 0;
    }
    return Usage(err);
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vq
