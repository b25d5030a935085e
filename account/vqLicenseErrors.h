#pragma once
// Error codes of the account protocol, shared by the account client and the account service so
// that both sides read one table (docs/account-protocol.md, "Error codes").
#include <cstdint>

namespace vq::accerr {
// Client only: the manager was activated without a login mode.
constexpr int32_t NoLoginMode = 1;
// Customer creation (301).
constexpr int32_t BadServerCode = 1003;   // empty after normalising
constexpr int32_t ServerCodeUsed = 1004;
constexpr int32_t EmailUsed = 1005;
// 301 and 501: the e-mail validation ticket or code is invalid or expired.
constexpr int32_t BadTicket = 1006;
// 405 and 406.
constexpr int32_t NotAllowed = 1007;
constexpr int32_t Unknown = 1008;         // also: an unknown request or one that failed
// Client and server logins: too many failed attempts.
constexpr int32_t TooMany = 1009;
// User login (201). A rate-limited user login answers WrongPassword.
constexpr int32_t UnknownEmail = 2001;
constexpr int32_t WrongPassword = 2002;
// Client and server logins (200, 202).
constexpr int32_t UnknownServer = 2003;
constexpr int32_t WrongKey = 2004;        // 202 only

// True for a refused login answer that only a changed entry can mend (the user must act).
constexpr bool IsUserLoginError(int32_t code) { return code == UnknownEmail || code == WrongPassword; }
}  // namespace vq::accerr
