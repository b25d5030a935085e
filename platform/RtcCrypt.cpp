/*
 * Keeps the OpenSSL cipher context and the hashed key behind a private state object. SetKey stores
 * the raw bytes, hashes them with SHA-256 into the 32-byte ChaCha20 key and reinitialises the
 * context. Restart reinitialises with the stored digest. Every Crypt overload ends in the pointer
 * version, which advances the same key stream.
 */
#include "platform/RtcCrypt.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/TextBytes.h"

struct TRtcCrypt::TState {
  EVP_CIPHER_CTX* Ctx = nullptr;
  unsigned char Key[SHA256_DIGEST_LENGTH] = {};

  TState() : Ctx(EVP_CIPHER_CTX_new()) {
    if (!Ctx) throw std::bad_alloc();
  }
  ~TState() { EVP_CIPHER_CTX_free(Ctx); }

  void Init() {
    // OpenSSL's ChaCha20 IV is the 32-bit block counter followed by the 96-bit nonce: all zero.
    const unsigned char iv[16] = {};
    if (EVP_EncryptInit_ex(Ctx, EVP_chacha20(), nullptr, Key, iv) != 1)
      throw std::runtime_error("TRtcCrypt: cipher initialisation failed");
  }
};

// Setting the empty key here means the context is initialised before any Crypt call.
TRtcCrypt::TRtcCrypt() : FState(std::make_unique<TState>()) { SetKey(std::string_view{}); }
TRtcCrypt::~TRtcCrypt() = default;
TRtcCrypt::TRtcCrypt(TRtcCrypt&&) noexcept = default;
TRtcCrypt& TRtcCrypt::operator=(TRtcCrypt&&) noexcept = default;

void TRtcCrypt::SetKey(std::string_view keyBytes) {
  FKey.assign(keyBytes);
  SHA256(reinterpret_cast<const unsigned char*>(FKey.data()), FKey.size(), FState->Key);
  FState->Init();
}

void TRtcCrypt::SetKey(const RtcByteArray& keyBytes) {
  SetKey(std::string_view(reinterpret_cast<const char*>(keyBytes.data()), keyBytes.size()));
}

void TRtcCrypt::SetKeyText(std::string_view utf8) { SetKey(vq::LowBytes(utf8)); }

void TRtcCrypt::Restart() { FState->Init(); }

void TRtcCrypt::Crypt(uint8_t* data, size_t length) {
  while (length > 0) {
    // EVP takes int lengths: feed huge buffers in slices, the stream continues across them.
    const int slice = static_cast<int>(std::min<size_t>(length, INT_MAX / 2));
    int written = 0;
    if (EVP_EncryptUpdate(FState->Ctx, data, &written, data, slice) != 1 || written != slice)
      throw std::runtime_error("TRtcCrypt: cipher update failed");
    data += slice;
    length -= static_cast<size_t>(slice);
  }
}

void TRtcCrypt::Crypt(std::string& bytes) {
  Crypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
}

void TRtcCrypt::Crypt(RtcByteArray& bytes) { Crypt(bytes.data(), bytes.size()); }
