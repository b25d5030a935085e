/*
 * Provides payloads that can be rebuilt from a size and a seed, SHA-256 helpers for comparing a
 * downloaded file with what was served, and a count of files by name suffix under a directory.
 */
#pragma once
// Shared pieces of the download tests: contents, digests and a UI loop on the test's thread.
#include <openssl/sha.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FaultHttpServer.h"
#include "VqTestSupport.h"
#include "platform/UiDispatcher.h"

namespace vqtest {

// The same n and seed give the same bytes, so a test can rebuild the expected content; the seed is
// mixed once, and then each byte takes the high bits of a linear congruential step.
inline std::string Content(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return s;
}

inline std::string Sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Returns the raw 32-byte digest, not hex text.
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

inline std::string FileSha256(const std::filesystem::path& file) {
  // The marker "missing" has 7 bytes and a digest has 32, so an absent file compares unequal to
  // every real digest.
  return std::filesystem::exists(file) ? Sha256(ReadFile(file)) : std::string("missing");
}

inline int CountFiles(const std::filesystem::path& dir, const std::string& suffix) {
  int n = 0;
  std::error_code ec;
  // With the error_code form, a directory that cannot be opened yields the end iterator, so the
  // count is 0 instead of an exception.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    if (it->path().string().ends_with(suffix)) ++n;
  return n;
}

}  // namespace vqtest
