/*
 * Derives the protocol's keys and session names from CRC32Str and TRtcCrypt, keying a fresh cipher
 * per call, so each result depends only on its arguments. GateUidCode and GateUidFromCode mirror
 * each other for one address: crcInt2Bytes, encipher and base-64 one way; base-64, decipher and
 * crcBytes2Int the other.
 */
#include "server/GateKeys.h"

#include <cstdio>

#include "gateway/vqGateConst.h"
#include "platform/RtcCrypt.h"
#include "server/GateFrames.h"

namespace vq {

std::string GatePrimaryKeyFromSeed(std::string_view keySeed) {
  char hex[9];
  // Zero-padded to 8 digits, e.g. 0x1A2B gives "00001A2B"; 9 bytes leave room for the terminator.
  std::snprintf(hex, sizeof hex, "%08X", CRC32Str(keySeed));
  return hex;
}

std::string GateLoginKey(std::string_view primaryKey, std::string_view clientAddress) {
  TRtcCrypt cipher;
  cipher.SetKeyText(clientAddress);
  std::string key(primaryKey);
  cipher.Crypt(key);
  return key;
}

std::string GateSessionKey(std::string_view loginKey, std::string_view secondaryKey) {
  std::string key(loginKey);
  // An empty secondary key leaves the login key as the session key.
  if (secondaryKey.empty()) return key;
  TRtcCrypt cipher;
  cipher.SetKeyText(secondaryKey);
  cipher.Crypt(key);
  return key;
}

std::string GateUidCode(uint32_t uid, std::string_view clientAddress) {
  RtcByteArray bytes = crcInt2Bytes(uid);
  TRtcCrypt cipher;
  cipher.SetKeyText(clientAddress);
  cipher.Crypt(bytes);
  return GateBase64(Bytes2Int(bytes, 0));
}

std::optional<uint32_t> GateUidFromCode(std::string_view code, std::string_view clientAddress) {
  uint32_t value = 0;
  if (code.empty() || !GateBase64Decode(code, value)) return std::nullopt;
  RtcByteArray bytes = Int2Bytes(value);
  TRtcCrypt cipher;
  cipher.SetKeyText(clientAddress);
  cipher.DeCrypt(bytes);
  // crcBytes2Int throwing ERtcOutOfBounds becomes no UID.
  try {
    return crcBytes2Int(bytes, 0);
  } catch (const ERtcOutOfBounds&) {
    return std::nullopt;
  }
}

}  // namespace vq
