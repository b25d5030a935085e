#pragma once
// Key material of the gateway protocol, derived the same way on both ends: the primary key from
// the shared key seed, the session key from the primary key and the client's address as the
// gateway sees it, and the "u" value that names a session on every stream request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

// 8 upper-case hexadecimal digits of CRC32Str(seed): the gateway primary key.
std::string GatePrimaryKeyFromSeed(std::string_view keySeed);

// K1: the primary key's bytes enciphered with a fresh cipher keyed with the address text.
// With a non-empty secondary key the session key is K1 enciphered once more with a fresh cipher
// keyed with that text. Both results are raw bytes (not text).
std::string GateLoginKey(std::string_view primaryKey, std::string_view clientAddress);
std::string GateSessionKey(std::string_view loginKey, std::string_view secondaryKey);

// The "u" value of a stream request: crcInt2Bytes(uid) enciphered with a fresh cipher keyed with
// the address, read as a big-endian 32-bit number, written in the protocol's base 64.
std::string GateUidCode(uint32_t uid, std::string_view clientAddress);
// The UID a "u" value names for this address; nothing when it is malformed or fails the check.
std::optional<uint32_t> GateUidFromCode(std::string_view code, std::string_view clientAddress);

}  // namespace vq
