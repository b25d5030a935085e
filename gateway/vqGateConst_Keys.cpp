// Keys of single use for the gateway protocol's key streams.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "gateway/vqGateConst.h"

namespace vq {

std::string GateUseKey(std::string_view key, TGateKeyUse use, std::string_view nonce, uint32_t counter) {
  // A fixed label keeps these keys apart from any other HMAC of the same key; the nonce length
  // goes in so that no two (nonce, counter) pairs share an input.
  std::string input = "velquin-gate";
  input += static_cast<char>(use);
  input += static_cast<char>(nonce.size());
  input.append(nonce);
  for (int shift = 24; shift >= 0; shift -= 8) input += static_cast<char>((counter >> shift) & 0xFF);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
            input.size(), out, &outLen))
    throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<const char*>(out), outLen);
}

std::string GateRandomNonce() {
  std::string nonce(GateNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size())) != 1)
    throw std::runtime_error("no random bytes");
  return nonce;
}

std::string GateNonceText(std::string_view nonce) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : nonce) {
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

std::optional<std::string> GateNonceFromText(std::string_view text) {
  if (text.size() != GateNonceSize * 2) return std::nullopt;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string nonce;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    nonce += static_cast<char>(hi * 16 + lo);
  }
  return nonce;
}

}  // namespace vq
