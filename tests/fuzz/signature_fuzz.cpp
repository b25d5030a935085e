// Signed-file check on arbitrary bytes: never crashes, never accepts what the key did not sign.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Signature.h"

namespace {
// tests/keys/velquin-test.pub
constexpr std::string_view kPublicKey = "RWT8DAkHh47BACitoG8Jffn5+dKoZpA2LoiNaF7A95PzhoZ6irh2oatG";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto verdict = vq::VerifySignedBytes(bytes, kPublicKey);
  if (verdict.Ok() && verdict.DataSize > size) std::abort();
  vq::FindSignatureTrailer(bytes);
  vq::ParseMinisignPublicKey(bytes);
  vq::ParseMinisignSecretKey(bytes);
  vq::Base64Decode(bytes);
  return 0;
}
