#pragma once
// Signed files: a file's bytes, then the text of a minisign signature of those bytes, then that
// text's length (4 bytes little-endian), then the 8 bytes "VQSIGv1\n". The check accepts only
// what the given public key signed: key id, signature and global (trusted comment) signature.
// "ED" signatures sign the BLAKE2b-512 hash of the data, legacy "Ed" ones the data itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

inline constexpr std::string_view kSignatureMagic = "VQSIGv1\n";

struct MinisignPublicKey {
  std::array<uint8_t, 8> KeyId{};
  std::array<uint8_t, 32> Key{};
};

// The secret half as minisign keeps it unencrypted (made by "minisign -G -W").
struct MinisignSecretKey {
  std::array<uint8_t, 8> KeyId{};
  std::array<uint8_t, 32> Seed{};
  std::array<uint8_t, 32> PublicKey{};
};

// Accepts a public key file (comment line + key line) or the bare base64 key line.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text);
// Accepts an unencrypted minisign secret key file; why says what is wrong otherwise.
std::optional<MinisignSecretKey> ParseMinisignSecretKey(std::string_view text, std::string* why = nullptr);
// The public key file text ("untrusted comment: ..." + key line) of a secret key.
std::string MinisignPublicKeyText(const MinisignSecretKey& key);
// Key id as minisign prints it (16 upper-case hex digits).
std::string MinisignKeyIdText(const std::array<uint8_t, 8>& keyId);

// The text of a minisign signature of data ("ED", or "Ed" when legacy is set), as minisign -S
// writes it. Empty when signing fails.
std::string MinisignSign(std::string_view data, const MinisignSecretKey& key, std::string_view trustedComment,
                         bool legacy = false);

enum class SignatureCheck {
  Ok,
  Unreadable,          // the file cannot be read
  NoTrailer,           // no "VQSIGv1" end mark
  DamagedTrailer,      // end mark present, length or signature text unusable
  BadPublicKey,        // the trusted key itself does not parse
  KeyMismatch,         // signed with another key
  BadSignature,        // data does not match the signature
  BadGlobalSignature,  // trusted comment does not match
};

struct SignatureVerdict {
  SignatureCheck Check = SignatureCheck::Unreadable;
  std::string Reason;
  uint64_t DataSize = 0;  // bytes before the trailer
  std::string TrustedComment;
  bool Ok() const { return Check == SignatureCheck::Ok; }
};

// Checks a minisign signature text for data.
SignatureVerdict VerifyMinisign(std::string_view data, std::string_view signatureText, const MinisignPublicKey& key);
// Checks a whole signed file held in memory / on disk. publicKeyText as for ParseMinisignPublicKey.
SignatureVerdict VerifySignedBytes(std::string_view bytes, std::string_view publicKeyText);
SignatureVerdict VerifySignedFile(const std::string& path, std::string_view publicKeyText);

// The trailer to append after the data for a signature text.
std::string MakeSignatureTrailer(std::string_view signatureText);
// Where the trailer begins (= size of the signed data); nullopt when there is none.
std::optional<uint64_t> FindSignatureTrailer(std::string_view bytes);

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace vq
