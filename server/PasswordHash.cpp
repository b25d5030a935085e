/*
 * Derives PBKDF2-HMAC-SHA256 digests with a fresh 16-byte random salt and stores them as
 * "$"-separated text, which VerifySecret parses back so it can recompute and compare. Also
 * supplies fast SHA-256 hex digests and random hex or decimal tokens from OpenSSL's generator. A
 * failure to get random bytes or to derive throws std::runtime_error.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace vq {
namespace {

std::string ToHex(const unsigned char* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Accepts only lower-case digits, matching what ToHex writes; an odd length or any other character
// fails.
bool FromHex(const std::string& text, std::vector<unsigned char>& out) {
  if (text.size() % 2) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

std::vector<unsigned char> Derive(const std::string& secret, const std::vector<unsigned char>& salt,
                                  int iterations) {
  std::vector<unsigned char> out(32);
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

}  // namespace

std::string HashSecret(const std::string& secret, int iterations) {
  std::vector<unsigned char> salt(16);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("no random bytes");
  auto hash = Derive(secret, salt, iterations);
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + ToHex(salt.data(), salt.size()) +
         "$" + ToHex(hash.data(), hash.size());
}

bool VerifySecret(const std::string& secret, const std::string& stored) {
  const std::string prefix = "pbkdf2-sha256$";
  // Parses "pbkdf2-sha256$<iterations>$<salt>$<hash>": a and b bracket the count and c starts the
  // hash, so "pbkdf2-sha256$100000$ab..$cd.." yields 100000 iterations. A missing "$" or a
  // malformed count returns false instead of throwing.
  if (stored.rfind(prefix, 0) != 0) return false;
  size_t a = prefix.size();
  size_t b = stored.find('$', a);
  if (b == std::string::npos) return false;
  size_t c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  int iterations = 0;
  try {
    iterations = std::stoi(stored.substr(a, b - a));
  } catch (...) {
    return false;
  }
  // A stored value outside this range was not written by us: refuse rather than spin.
  if (iterations < 1 || iterations > 10000000) return false;
  std::vector<unsigned char> salt, expected;
  // Only a 32-byte hash is accepted, the length Derive produces, so the fixed-length compare below
  // stays inside both buffers.
  if (!FromHex(stored.substr(b + 1, c - b - 1), salt) || !FromHex(stored.substr(c + 1), expected) ||
      expected.size() != 32)
    return false;
  auto actual = Derive(secret, salt, iterations);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
  // much of the hash matched.
  return CRYPTO_memcmp(actual.data(), expected.data(), 32) == 0;
}

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return ToHex(digest, sizeof digest);
}

std::string RandomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("no random bytes");
  return ToHex(bytes.data(), count);
}

std::string RandomDigits(int digits) {
  std::string out;
  while (static_cast<int>(out.size()) < digits) {
    unsigned char b = 0;
    if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("no random bytes");
    // 250 is the largest multiple of 10 that fits in a byte, so values 0..249 give each digit
    // exactly 25 times. For example 137 becomes '7', while 253 is dropped and another byte is
    // drawn.
    if (b < 250) out += static_cast<char>('0' + b % 10);  // reject 250..255: no bias
  }
  return out;
}

}  // namespace vq
