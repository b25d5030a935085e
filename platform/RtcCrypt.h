#pragma once
// The stream cipher both ends of the gateway protocol use: ChaCha20 keyed with the SHA-256 of
// the key bytes, nonce and counter zero. One object is one key stream: every Crypt/DeCrypt call
// continues where the previous one stopped, so a message enciphered whole or in pieces gives
// the same bytes. Not thread-safe: one stream belongs to one direction of one connection.
#include <memory>
#include <string>
#include <string_view>

#include "platform/RtcTypes.h"

class TRtcCrypt {
 public:
  TRtcCrypt();
  ~TRtcCrypt();
  TRtcCrypt(TRtcCrypt&&) noexcept;
  TRtcCrypt& operator=(TRtcCrypt&&) noexcept;
  TRtcCrypt(const TRtcCrypt&) = delete;
  TRtcCrypt& operator=(const TRtcCrypt&) = delete;

  // The key as bytes. Setting it (also to the same value) restarts the stream.
  const std::string& Key() const { return FKey; }
  void SetKey(std::string_view keyBytes);
  void SetKey(const RtcByteArray& keyBytes);
  // A key given as text: one byte per character (vq::LowBytes).
  void SetKeyText(std::string_view utf8);

  // Starts the key stream again from its first byte.
  void Restart();

  // Encipher / decipher in place (the same operation for a stream cipher), continuing the
  // key stream. Text variants treat the std::string as bytes.
  void Crypt(std::string& bytes);
  void Crypt(RtcByteArray& bytes);
  void Crypt(uint8_t* data, size_t length);
  void DeCrypt(std::string& bytes) { Crypt(bytes); }
  void DeCrypt(RtcByteArray& bytes) { Crypt(bytes); }
  void DeCrypt(uint8_t* data, size_t length) { Crypt(data, length); }

 private:
  struct TState;
  std::string FKey;
  std::unique_ptr<TState> FState;
};
