#pragma once
// Salted slow hash for the password digests clients send, and random tokens.
#include <string>

namespace vq {

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" for the given secret.
std::string HashSecret(const std::string& secret, int iterations = 100000);
// True when secret matches a HashSecret() result (constant-time compare).
bool VerifySecret(const std::string& secret, const std::string& stored);
// Hex SHA-256 of text: for high-entropy tokens where a slow hash buys nothing.
std::string Sha256Hex(const std::string& text);
// count random bytes as lower-case hex.
std::string RandomHex(size_t count);
// A random decimal code of the given number of digits.
std::string RandomDigits(int digits);

}  // namespace vq
