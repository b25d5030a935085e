// The account requests that change data, the e-mail code flow and the pushes.
#include "AccountService.h"

#include "PasswordHash.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "platform/ZlibHelpers.h"

#include <algorithm>

namespace vq {
namespace {

// Appends v as four big-endian bytes.
void PutBE(RtcByteArray& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// True for exactly eight hex digits in either case, the form the admin tool's Digest produces.
bool IsDigest(const std::string& text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
         });
}

// The store keeps this SHA-256 of "ticket:code", never the code itself.
std::string CodeHash(const std::string& ticket, const std::string& code) {
  return Sha256Hex(ticket + ":" + code);
}

// Looks through each element of the named array and matches the id against the "i" of that
// element's "lr" record.
bool Contains(const TRtcRecord& license, const char* array, uint32_t id) {
  const auto& arr = license.asArray(array);
  for (size_t i = 0; i < arr.Count(); ++i)
    if (arr.asRecord(i).asRecord("lr").asCardinal("i") == id) return true;
  return false;
}

}  // namespace

// Refuses an address that is empty, has no '@' or is longer than 254 bytes. Every accepted send
// counts against both the e-mail and the address, so the counters measure sends, not failures.
// With CodesPerEmail 5, the sixth request for one address within LoginWindow is refused, and an IP
// address gets 20.
AccountService::Answer AccountService::SendCode(const std::string& address, const TRtcRecord& data) {
  std::string email = NormalizeEmail(data.asString("email"));
  if (email.empty() || email.find('@') == std::string::npos || email.size() > 254)
    return Reject(acct::errUnknown, "Geçersiz e-posta adresi.");
  const std::string mailKey = "c:" + email, addrKey = "ca:" + address;
  if (Limited(mailKey, FOptions.CodesPerEmail) || Limited(addrKey, FOptions.CodesPerEmail * 4))
    return Reject(acct::errTooMany, "Çok fazla deneme. Lütfen daha sonra tekrar deneyin.");
  // Both counters grow before mailing, even if the mail then fails.
  Fail(mailKey);
  Fail(addrKey);
  std::string code = RandomDigits(6);
  std::string ticket = RandomHex(16);
  // The record is keyed by the ticket's SHA-256 and holds the e-mail, the code hash, an expiry
  // kCodeLifetime seconds ahead and zero tries.
  FStore.PutEmailCode(Sha256Hex(ticket),
                      EmailCode{email, CodeHash(ticket, code), Now() + acct::kCodeLifetime, 0});
  // An empty result from Send is treated as a failed mail; the stored code remains.
  if (FOutbox.Send(email, "Velquin doğrulama kodu", "Doğrulama kodunuz: " + code).empty())
    return Reject(acct::errUnknown, "E-posta gönderilemedi.");
  Answer a;
  a.Data.setString("auth_code", ticket);
  a.Data.setString("auth_ticket", ticket);
  return a;
}

// Returns Dead for a missing ticket, an unknown key, another e-mail, an expired code or used-up
// tries, deleting the record in the last two cases. Valid does not consume the code; callers
// delete it after use. Trace with kCodeTries 5: stored tries 3 and a wrong code give tries 4 and 1
// left, so Wrong. The next wrong code gives 5 tries and 0 left, so the record is deleted and the
// result is Dead.
AccountService::CodeCheck AccountService::CheckCode(const std::string& email,
                                                    const std::string& ticket,
                                                    const std::string& code, int& triesLeft) {
  triesLeft = 0;
  if (ticket.empty()) return CodeCheck::Dead;
  // Holding the store's mutex across read and update keeps concurrent checks from each counting
  // from the same stored tries.
  std::lock_guard lock(FStore.Mutex());  // one check at a time per store: tries stay exact
  const std::string key = Sha256Hex(ticket);
  auto stored = FStore.GetEmailCode(key);
  // A ticket for another e-mail is Dead without using up a try.
  if (!stored || stored->Email != email) return CodeCheck::Dead;
  if (stored->Expires <= Now() || stored->Tries >= acct::kCodeTries) {
    FStore.DeleteEmailCode(key);
    return CodeCheck::Dead;
  }
  // Both sides are hashed again and the hex strings compared.
  if (Sha256Hex(CodeHash(ticket, code)) == Sha256Hex(stored->CodeHash)) {
    // A valid code reports its remaining tries without using one.
    triesLeft = acct::kCodeTries - stored->Tries;
    return CodeCheck::Valid;
  }
  int tries = stored->Tries + 1;
  triesLeft = acct::kCodeTries - tries;
  if (triesLeft <= 0)
    FStore.DeleteEmailCode(key);
  else
    FStore.SetEmailCodeTries(key, tries);
  return triesLeft > 0 ? CodeCheck::Wrong : CodeCheck::Dead;
}

AccountService::Answer AccountService::CodeCheckRequest(const TRtcRecord& data) {
  int triesLeft = 0;
  auto result = CheckCode(NormalizeEmail(data.asString("email")), data.asString("auth_ticket"),
                          data.asString("auth_code"), triesLeft);
  Answer a;
  // "tries_left" is added only when the code is not valid.
  a.Data.setBoolean("valid", result == CodeCheck::Valid);
  if (result != CodeCheck::Valid) a.Data.setInteger("tries_left", triesLeft);
  return a;
}

AccountService::Answer AccountService::CustomerCreate(const TRtcRecord& data) {
  std::string email = NormalizeEmail(data.asString("User_EMail"));
  std::string ticket = data.asString("auth_ticket");
  int triesLeft = 0;
  // Without a valid code for this e-mail, nothing else in the request is examined.
  if (email.empty() || CheckCode(email, ticket, data.asString("auth_code"), triesLeft) != CodeCheck::Valid)
    return Reject(acct::errBadTicket);
  std::string digest = data.asString("User_Password");
  // The digest is stored uppercased, as Login expects.
  if (!IsDigest(digest)) return Reject(acct::errUnknown, "Geçersiz şifre.");
  std::string serverCode = NormalizeCode(data.asString("Server_Code"));
  if (serverCode.empty()) return Reject(acct::errBadServerCode);
  // These checks give an early answer; the transaction below repeats them through the store.
  if (FStore.FindUserByEmail(email)) return Reject(acct::errEmailUsed);
  if (FStore.FindServerByCode(serverCode)) return Reject(acct::errServerCodeUsed);

  AccountUser user;
  user.Email = email;
  user.Gender = data.asInteger("User_Gender");
  user.Name = data.asString("User_Name");
  user.Surname = data.asString("User_Surename");
  user.Title = data.asString("User_Title");
  user.PasswordHash = HashSecret(UpperAscii(digest), FOptions.HashIterations);
  TRtcRecord customer;
  customer.setString("c", serverCode);
  customer.setInteger("ct", data.asInteger("Customer_Type"));
  customer.setString("st", data.asString("Customer_ShortName"));
  customer.setString("t", data.asString("Customer_Name"));
  customer.setString("url", data.asString("Customer_URL"));
  customer.setString("a", data.asString("Customer_Address"));
  customer.setString("at", data.asString("Customer_City"));

  // userId and error are set inside the lambda and read after it.
  uint32_t userId = 0;
  int32_t error = 0;
  struct Conflict {};
  try {
    FStore.Transaction([&] {
      // Checked again inside the transaction: another request may have won meanwhile.
      userId = FStore.CreateUser(user);
      // CreateUser returns 0 when the e-mail is already taken.
      if (!userId) { error = acct::errEmailUsed; throw Conflict{}; }
      uint32_t customerId = FStore.CreateCustomer(customer);
      FStore.AddCustomerUser(customerId, userId, 0);
      AccountServer server;
      server.CustomerId = customerId;
      server.Code = serverCode;
      server.Caption = serverCode;
      server.Key = RandomHex(16);
      uint32_t serverId = FStore.CreateServer(server);
      // A taken server code is found only after the user and customer were created within the same
      // transaction.
      if (!serverId) { error = acct::errServerCodeUsed; throw Conflict{}; }
      FStore.SaveServerUser(serverId, userId, true, 0);
    });
  } catch (const Conflict&) {
    // The e-mail code is deleted only on success, so after a conflict the same ticket can be tried
    // again.
    return Reject(error);
  }
  FStore.DeleteEmailCode(Sha256Hex(ticket));
  Answer a;
  a.Data.setRecord("license", FStore.BuildLicenseForUser(userId));
  return a;
}

AccountService::Answer AccountService::ServerUserChange(uint64_t session, uint32_t command,
                                                        const TRtcRecord& data) {
  uint32_t actor = 0;
  {
    std::lock_guard lock(FMutex);
    auto it = FSessions.find(session);
    if (it != FSessions.end()) actor = it->second.UserId;
  }
  // Server sessions have UserId 0, so only a signed-in user session may change server users.
  if (!actor) return Reject(acct::errNotAllowed);
  auto server = FStore.FindServerByCode(NormalizeCode(data.asString("server_code")));
  std::string email = data.asString("user_email");
  // The e-mail comes from "user_email", or else from the "e" field of the "user" record.
  if (email.empty() && !data.isNull("user")) email = data.asRecord("user").asString("e");
  auto user = FStore.FindUserByEmail(NormalizeEmail(email));
  if (!server || !user) return Reject(acct::errUnknown);
  // Only an administrator of the server's customer manages who may use it.
  auto type = FStore.CustomerUserType(server->CustomerId, actor);
  // Only customer-user types 0 and 1 pass; a missing link or a higher type is refused.
  if (!type || *type > 1) return Reject(acct::errNotAllowed);

  // The body starts with the server id and the user id as four big-endian bytes each.
  RtcByteArray body;
  PutBE(body, server->Id);
  PutBE(body, user->Id);
  if (command == acct::cmdServerUserSave) {
    // Without a "user" record the type is 2; a given type is clamped to 0..2.
    int userType = data.isNull("user") ? 2 : data.asRecord("user").asInteger("ut");
    uint32_t id = FStore.SaveServerUser(server->Id, user->Id, true, std::clamp(userType, 0, 2));
    TRtcRecord rec;
    FStore.ServerUserRecord(id, rec);
    auto code = rec.toCodeEx();
    body.insert(body.end(), code.begin(), code.end());
    // The client applies 405 only for a user it holds: a user new to the account goes first.
    PushUser(user->Id);
    Push("su", id, acct::pushServerUser, body);
  } else {
    auto id = FStore.ServerUserId(server->Id, user->Id);
    if (!id) return Reject(acct::errUnknown);
    auto viewers = Viewers("su", *id);  // before removal: they held it
    FStore.RemoveServerUser(server->Id, user->Id);
    // The removal push carries only the two ids.
    auto packed = ZCompress(body);
    for (auto s : viewers) FLink.SendServerData(s, acct::pushServerUserRemoved, packed);
  }
  return Answer{};
}

// Needs a valid e-mail code, like CustomerCreate. It replaces the hash, deletes the code and
// pushes the user record to the sessions that hold it.
AccountService::Answer AccountService::PasswordChange(const TRtcRecord& data) {
  std::string email = NormalizeEmail(data.asString("email"));
  std::string ticket = data.asString("auth_ticket");
  int triesLeft = 0;
  if (email.empty() || CheckCode(email, ticket, data.asString("auth_code"), triesLeft) != CodeCheck::Valid)
    return Reject(acct::errBadTicket);
  std::string digest = data.asString("password");
  if (!IsDigest(digest)) return Reject(acct::errUnknown, "Geçersiz şifre.");
  auto user = FStore.FindUserByEmail(email);
  if (!user) return Reject(acct::errUnknownEmail);
  FStore.SetPasswordHash(user->Id, HashSecret(UpperAscii(digest), FOptions.HashIterations));
  FStore.DeleteEmailCode(Sha256Hex(ticket));
  PushUser(user->Id);
  Answer a;
  a.Data.setBoolean("success", true);
  return a;
}

// Copies FSessions under the lock, then builds one license per session without it, so store calls
// never run while FMutex is held.
std::vector<uint64_t> AccountService::Viewers(const char* array, uint32_t id) {
  std::map<uint64_t, Party> sessions;
  {
    std::lock_guard lock(FMutex);
    sessions = FSessions;
  }
  std::vector<uint64_t> out;
  for (const auto& [session, party] : sessions) {
    TRtcRecord license = party.UserId ? FStore.BuildLicenseForUser(party.UserId)
                                      : FStore.BuildLicenseForServer(party.ServerId);
    if (Contains(license, array, id)) out.push_back(session);
  }
  return out;
}

// Compresses once and sends the same bytes to every viewer.
void AccountService::Push(const char* array, uint32_t id, uint32_t command, const RtcByteArray& body) {
  auto packed = ZCompress(body);
  for (auto s : Viewers(array, id)) FLink.SendServerData(s, command, packed);
}

// Each Push helper sends nothing when the record cannot be read; the array names are "u", "c",
// "cu" and "s".
void AccountService::PushUser(uint32_t id) {
  TRtcRecord r;
  if (FStore.UserRecord(id, r)) Push("u", id, acct::pushUser, r.toCodeEx());
}
void AccountService::PushCustomer(uint32_t id) {
  TRtcRecord r;
  if (FStore.CustomerRecord(id, r)) Push("c", id, acct::pushCustomer, r.toCodeEx());
}
void AccountService::PushCustomerUser(uint32_t id) {
  TRtcRecord r;
  if (FStore.CustomerUserRecord(id, r)) Push("cu", id, acct::pushCustomerUser, r.toCodeEx());
}
void AccountService::PushServer(uint32_t id) {
  TRtcRecord r;
  if (FStore.ServerRecord(id, r)) Push("s", id, acct::pushServer, r.toCodeEx());
}

}  // namespace vq
