/*
 * Implements the account service's sign-in and request paths. OnModuleData answers the stage probe
 * and the three login commands by decoding a zlib-packed record, running Login and sending the
 * packed result back under the same command. OnRequestPackage decodes a request, first sends an
 * acknowledgement pairing the client's id with a fresh gateway id, then dispatches through
 * HandleRequest and sends the answer. FMutex guards the session map, the failure timestamps and
 * the id counter, and store calls are made outside it. Login records which user or server each
 * session speaks for, and later requests and pushes rely on that.
 */
#include "AccountService.h"

#include "PasswordHash.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "platform/ZlibHelpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vq {
namespace {

// Appends v as four big-endian bytes, for example 0x01020304 as 01 02 03 04.
void PutBE(RtcByteArray& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The record's toCodeEx form, compressed; Unpack reverses it.
RtcByteArray Packed(const TRtcRecord& rec) { return ZCompress(rec.toCodeEx()); }

// zlib(code) of a record; false when the payload is not one.
bool Unpack(const uint8_t* data, size_t size, TRtcRecord& out) {
  // An empty payload is refused before any decompression is tried.
  if (size == 0) return false;
  auto raw = ZDecompress(data, size);
  if (!raw) return false;
  try {
    out = TRtcRecord::FromCodeEx(*raw);
    return true;
  } catch (const ERtcValueError&) {
    return false;
  }
}

}  // namespace

// Status becomes stRejected, and "error_msg" is set only for a non-empty message.
AccountService::Answer AccountService::Reject(int32_t error, const std::string& message) {
  AccountService::Answer a;
  a.Status = acct::stRejected;
  a.Error = error;
  if (!message.empty()) a.Data.setWideString("error_msg", message);
  return a;
}


AccountService::AccountService(AccountStore& store, IAccountSessionLink& link, Options options)
    : FStore(store), FLink(link), FOptions(std::move(options)), FOutbox(FOptions.Outbox) {}

std::string AccountService::NormalizeEmail(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n");
  std::string s = text.substr(b, e - b + 1);
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Without a Clock, this returns system-clock seconds since the epoch.
int64_t AccountService::Now() const {
  if (FOptions.Clock) return FOptions.Clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Drops timestamps at or before Now() minus LoginWindow, then reports whether the remaining count
// has reached limit. With a window of 900, a limit of 5 and failures at 100, 200, 300, 400 and
// 500, a call at 1000 drops the one at 100 and leaves 4, so the result is false. It only reads the
// counts; Fail adds to them.
bool AccountService::Limited(const std::string& key, int limit) {
  std::lock_guard lock(FMutex);
  auto it = FFailures.find(key);
  if (it == FFailures.end()) return false;
  auto& times = it->second;
  while (!times.empty() && times.front() <= Now() - FOptions.LoginWindow) times.pop_front();
  if (times.empty()) {
    FFailures.erase(it);  // forgotten keys cost no memory
    return false;
  }
  return static_cast<int>(times.size()) >= limit;
}

// The key is created on its first failure. Prefixes such as "a:", "m:", "s:", "c:" and "ca:" keep
// the different kinds of key apart.
void AccountService::Fail(const std::string& key) {
  std::lock_guard lock(FMutex);
  FFailures[key].push_back(Now());
}

void AccountService::OnModuleData(uint64_t session, const std::string& address, uint32_t command,
                                  const RtcByteArray& payload) {
  // The stage command is answered at once with an empty payload.
  if (command == acct::cmdStage) {
    FLink.SendServerData(session, acct::cmdStage, {});
    return;
  }
  if (command != acct::cmdLoginClient && command != acct::cmdLoginUser &&
      command != acct::cmdLoginServer)
    return;
  TRtcRecord in;
  // An undecodable payload becomes an empty record, so Login fails with an unknown e-mail or
  // server code.
  if (!Unpack(payload.data(), payload.size(), in)) in = TRtcRecord();
  TRtcRecord answer = Login(session, address, command, in);
  // The answer goes out before any PushServer that follows it.
  FLink.SendServerData(session, command, Packed(answer));
  // A server's login may change its ports: the accounts that see it hear of it after the answer.
  if (command == acct::cmdLoginServer && answer.asInteger("error") == 0)
    if (auto server = FStore.FindServerByCode(answer.asString("server_code"))) PushServer(server->Id);
}

// Clears the session's party before anything else, so a failed login leaves the session signed
// out.
TRtcRecord AccountService::Login(uint64_t session, const std::string& address, uint32_t command,
                                 const TRtcRecord& in) {
  TRtcRecord out;
  {
    std::lock_guard lock(FMutex);
    FSessions.erase(session);  // a new login replaces the old party
  }
  const std::string addrKey = "a:" + address;
  if (command == acct::cmdLoginUser) {
    std::string email = NormalizeEmail(in.asString("user_mail"));
    const std::string mailKey = "m:" + email;
    // A limited login answers like a wrong password: no hint beyond what 2001 already says.
    if (Limited(mailKey, FOptions.LoginFailuresPerEmail) ||
        Limited(addrKey, FOptions.LoginFailuresPerAddress)) {
      out.setInteger("error", acct::errWrongPassword);
      return out;
    }
    // An empty address skips the store lookup.
    auto user = email.empty() ? std::nullopt : FStore.FindUserByEmail(email);
    if (!user) {
      // With no account, only the address's counter grows.
      Fail(addrKey);
      out.setInteger("error", acct::errUnknownEmail);
      return out;
    }
    // The client's digest is uppercased before checking, matching how CustomerCreate stores it, so
    // digests differing only in hex case are accepted.
    if (!VerifySecret(UpperAscii(in.asString("password")), user->PasswordHash)) {
      Fail(mailKey);
      Fail(addrKey);
      out.setInteger("error", acct::errWrongPassword);
      return out;
    }
    out.setInteger("error", 0);
    out.setRecord("license", FStore.BuildLicenseForUser(user->Id));
    std::lock_guard lock(FMutex);
    FSessions[session] = Party{user->Id, 0};
    return out;
  }
  // cmdLoginClient and cmdLoginServer both arrive here. A client login needs only a known code;
  // the key is checked only for cmdLoginServer.
  std::string code = NormalizeCode(in.asString("server_code"));
  const std::string codeKey = "s:" + code;
  if (Limited(codeKey, FOptions.LoginFailuresPerEmail) ||
      Limited(addrKey, FOptions.LoginFailuresPerAddress)) {
    out.setInteger("error", acct::errTooMany);
    return out;
  }
  auto server = code.empty() ? std::nullopt : FStore.FindServerByCode(code);
  if (!server) {
    Fail(addrKey);
    out.setInteger("error", acct::errUnknownServer);
    return out;
  }
  if (command == acct::cmdLoginServer) {
    if (in.asString("password") != server->Key) {
      Fail(codeKey);
      Fail(addrKey);
      out.setInteger("error", acct::errWrongKey);
      return out;
    }
    int p1 = in.asInteger("server_port1"), p2 = in.asInteger("server_port2");
    // A zero port means keep the stored one. The store is written only when a non-zero port
    // differs; for example, stored 8000/8001 and sent 0/9001 saves 8000/9001.
    if ((p1 && p1 != server->Port1) || (p2 && p2 != server->Port2)) {
      if (p1) server->Port1 = p1;
      if (p2) server->Port2 = p2;
      FStore.SetServerPorts(server->Id, server->Port1, server->Port2);
    }
  }
  out.setInteger("error", 0);
  out.setInteger("server_port1", server->Port1);
  out.setInteger("server_port2", server->Port2);
  out.setWideString("server_code", server->Code);
  out.setRecord("license", FStore.BuildLicenseForServer(server->Id));
  {
    std::lock_guard lock(FMutex);
    // A server party has UserId 0; Viewers uses this to build the server's license instead of a
    // user's.
    FSessions[session] = Party{0, server->Id};
  }
  return out;
}

void AccountService::OnSessionClosed(uint64_t session) {
  std::lock_guard lock(FMutex);
  FSessions.erase(session);
}

void AccountService::OnRequestPackage(uint64_t session, const std::string& address,
                                      const RtcByteArray& payload) {
  TRtcRecord req;
  // An undecodable request gets neither an acknowledgement nor an answer.
  if (!Unpack(payload.data(), payload.size(), req)) return;  // nothing to acknowledge
  uint32_t gatewayId;
  {
    std::lock_guard lock(FMutex);
    // The counter skips 0 when it wraps: after 0xFFFFFFFF is handed out, the next id is 1.
    gatewayId = FNextRequestId++;
    if (FNextRequestId == 0) FNextRequestId = 1;
  }
  RtcByteArray ack;
  // The acknowledgement is eight bytes: the client's "i", then the gateway id.
  PutBE(ack, req.asCardinal("i"));
  PutBE(ack, gatewayId);
  FLink.SendInternal(session, acct::icAck, ack);

  Answer answer;
  TRtcRecord data;
  std::string code = req.asString("d");
  bool parsed = true;
  // "d" carries the request data as a code string; when it is empty, data stays an empty record.
  if (!code.empty()) {
    try {
      data = TRtcRecord::FromCode(code);
    } catch (const ERtcValueError&) {
      parsed = false;
    }
  }
  // Data that fails to parse, or a non-zero "m", is refused without dispatching.
  if (!parsed || req.asCardinal("m") != 0)
    answer = Reject(acct::errUnknown);
  else
    answer = HandleRequest(session, address, static_cast<uint32_t>(req.asInteger("c")), data);
  // The answer body is the gateway id, the status and the error as four bytes each, then the
  // packed Data; a negative error is written in its two's-complement form.
  RtcByteArray body;
  PutBE(body, gatewayId);
  PutBE(body, answer.Status);
  PutBE(body, static_cast<uint32_t>(answer.Error));
  auto packed = Packed(answer.Data);
  body.insert(body.end(), packed.begin(), packed.end());
  FLink.SendInternal(session, acct::icAnswer, body);
}

AccountService::Answer AccountService::HandleRequest(uint64_t session, const std::string& address,
                                                     uint32_t command, const TRtcRecord& data) {
  // Any std::exception from a handler is logged to stderr and turned into errUnknown, so the
  // client still gets an answer.
  try {
    switch (command) {
      case acct::cmdUserLookup: {
        Answer a;
        TRtcRecord user;
        auto found = FStore.FindUserByEmail(NormalizeEmail(data.asString("email")));
        // "user" is null both when no account matches and when its record cannot be built.
        if (found && FStore.UserRecord(found->Id, user))
          a.Data.setRecord("user", std::move(user));
        else
          a.Data.setNull("user");
        return a;
      }
      case acct::cmdCodeSend: return SendCode(address, data);
      case acct::cmdCodeCheck: return CodeCheckRequest(data);
      case acct::cmdCustomerCreate: return CustomerCreate(data);
      case acct::cmdServerUserSave:
      case acct::cmdServerUserRemove: return ServerUserChange(session, command, data);
      case acct::cmdPasswordChange: return PasswordChange(data);
      default: return Reject(acct::errUnknown);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velquin-gateway: account request %u failed: %s\n", command, e.what());
    return Reject(acct::errUnknown);
  }
}

}  // namespace vq
