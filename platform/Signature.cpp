/*
 * Produces and checks minisign signatures, and a signed-file layout that puts the signature text,
 * its length and a magic mark after the data. Key and signature texts are split by Lines, trimmed
 * and base64-decoded into fixed-size fields. A check runs in a fixed order: key id, then the
 * global signature over signature plus trusted comment (CheckEnvelope), and last the data
 * signature, made over the BLAKE2b-512 digest for "ED" or the raw data for "Ed". VerifySignedBytes
 * and VerifySignedFile find the text from the trailer's last 12 bytes. MinisignSign and
 * MakeSignatureTrailer build the layout that the checks read.
 */
#include "Signature.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vq {

namespace {

// Upper bound on the trailer's declared text length; it also caps what VerifySignedFile allocates
// and reads for the text.
constexpr size_t kMaxSignatureText = 16384;
constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space is part of the prefix, so the trusted comment starts right after it; the
// untrusted prefix is only matched, never stored.
constexpr std::string_view kTrusted = "trusted comment: ";

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a base64 character, e.g. 'A' gives 0 and '/' gives 63, or -1 for
// anything else, '=' included. strchr finds the terminating NUL when asked for '\0', which is why
// that character is excluded explicitly.
int Base64Index(char c) {
  const char* p = std::strchr(kAlphabet, c);
  return (c != '\0' && p) ? static_cast<int>(p - kAlphabet) : -1;
}

std::string_view Bytes(const void* data, size_t size) { return {static_cast<const char*>(data), size}; }

// Lines of a text without their line ends (a final empty line is dropped).
std::vector<std::string_view> Lines(std::string_view text) {
  // Example: "a\r\nb\n" gives {"a", "b"} and "a\n\n" gives {"a", ""}. Only the empty piece after
  // the last newline is lost, because the loop stops once start reaches the end. The line counts
  // checked by the parsers rely on this.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Stripping one CR lets CRLF files parse like LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Only spaces and tabs are removed, and only at the ends; whitespace inside is left to fail in
// Base64Decode.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Deleters for unique_ptr, so OpenSSL objects are freed on every early return below.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Ed25519 goes through the one-shot EVP_DigestVerify with no digest given to Init. signature must
// point at 64 bytes. Any OpenSSL failure, including a public key OpenSSL rejects, yields false,
// the same as a mismatch.
bool Ed25519Verify(const std::array<uint8_t, 32>& publicKey, std::string_view message, const uint8_t* signature) {
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// The 32-byte seed is the raw Ed25519 private key. signature must have room for 64 bytes. The
// final size test makes anything but a full 64-byte signature count as failure.
bool Ed25519Sign(const std::array<uint8_t, 32>& seed, std::string_view message, uint8_t* signature) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  size_t size = 64;
  return key && ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                        message.size()) == 1 &&
         size == 64;
}

// Incremental BLAKE2b-512, the prehash of "ED" signatures.
class Blake2b512 {
 public:
  // FOk is sticky: after any failed step, Update skips OpenSSL by short-circuit and Final returns
  // nullopt, so callers need to check only Final.
  Blake2b512() : FCtx(EVP_MD_CTX_new()) { FOk = FCtx && EVP_DigestInit_ex(FCtx.get(), EVP_blake2b512(), nullptr) == 1; }
  void Update(std::string_view data) { FOk = FOk && EVP_DigestUpdate(FCtx.get(), data.data(), data.size()) == 1; }
  // Returns the 64-byte binary digest, which is then signed or verified as the message for "ED"
  // signatures.
  std::optional<std::string> Final() {
    unsigned char out[64];
    unsigned int size = 0;
    if (!FOk || EVP_DigestFinal_ex(FCtx.get(), out, &size) != 1 || size != 64) return std::nullopt;
    return std::string(Bytes(out, 64));
  }

 private:
  MdCtx FCtx;
  bool FOk = false;
};

struct ParsedSignature {
  // True for "ED" (digest signed), false for legacy "Ed" (data signed).
  bool Prehashed = true;
  std::array<uint8_t, 8> KeyId{};
  std::array<uint8_t, 64> Signature{};
  std::string TrustedComment;
  std::array<uint8_t, 64> GlobalSignature{};
};

// Needs exactly four lines: untrusted comment, base64 of 74 bytes ("ED" or "Ed", an 8-byte key id,
// a 64-byte signature), trusted comment, and base64 of the 64-byte global signature. A trailing
// newline is fine; an extra blank line in between or after fails the count. On failure, why is set
// and nullopt is returned.
std::optional<ParsedSignature> ParseSignature(std::string_view text, std::string& why) {
  auto lines = Lines(text);
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    why = "the signature text is not in minisign form";
    return std::nullopt;
  }
  auto main = Base64Decode(Trim(lines[1]));
  auto global = Base64Decode(Trim(lines[3]));
  if (!main || main->size() != 74 || !global || global->size() != 64) {
    why = "the signature text holds no valid signature";
    return std::nullopt;
  }
  ParsedSignature sig;
  if (main->compare(0, 2, "ED") == 0) sig.Prehashed = true;
  else if (main->compare(0, 2, "Ed") == 0) sig.Prehashed = false;
  else {
    why = "unknown signature algorithm";
    return std::nullopt;
  }
  // The offsets follow the 74-byte layout: the key id at 2, the signature at 2 + 8 = 10.
  std::memcpy(sig.KeyId.data(), main->data() + 2, 8);
  std::memcpy(sig.Signature.data(), main->data() + 10, 64);
  std::memcpy(sig.GlobalSignature.data(), global->data(), 64);
  // The comment is kept byte for byte, untrimmed, because the global signature covers exactly
  // these bytes.
  sig.TrustedComment = std::string(lines[2].substr(kTrusted.size()));
  return sig;
}

// Leaves TrustedComment empty and DataSize 0; only successful paths fill them in.
SignatureVerdict Verdict(SignatureCheck check, std::string reason) {
  SignatureVerdict verdict;
  verdict.Check = check;
  verdict.Reason = std::move(reason);
  return verdict;
}

// Checks everything but the data: the key id, then the global signature over the trusted comment.
SignatureVerdict CheckEnvelope(const ParsedSignature& sig, const MinisignPublicKey& key) {
  // Comparing the key id first gives a clear reason for a wrong key before any cryptography runs.
  if (sig.KeyId != key.KeyId)
    return Verdict(SignatureCheck::KeyMismatch, "signed with key " + MinisignKeyIdText(sig.KeyId) +
                                                    ", not with the trusted key " + MinisignKeyIdText(key.KeyId));
  // The global message is the 64 signature bytes followed by the comment bytes. This ties the
  // trusted comment to this very signature; MinisignSign builds the same message.
  std::string global(Bytes(sig.Signature.data(), 64));
  global += sig.TrustedComment;
  if (!Ed25519Verify(key.Key, global, sig.GlobalSignature.data()))
    return Verdict(SignatureCheck::BadGlobalSignature, "the trusted comment does not match its signature");
  // DataSize stays 0 here; callers set it once the data signature has also been checked.
  SignatureVerdict ok = Verdict(SignatureCheck::Ok, "OK");
  ok.TrustedComment = sig.TrustedComment;
  return ok;
}

}  // namespace

// Standard base64 with '=' padding. Example: "M" (0x4D) gives "TQ==" and "Ma" gives "TWE=". Empty
// input gives an empty string.
std::string Base64Encode(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  // Writing the test as i + 2 < size avoids unsigned underflow for inputs shorter than 3 bytes;
  // the 1 or 2 bytes left over go to the padded branches.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Strict decoding: the length must be a multiple of 4, '=' may appear only at positions 2 and 3 of
// the last group, and no data character may follow a '='. Example: "TQ==" gives one byte, 0x4D,
// while "TQ=A" and "T=Q=" fail. Empty text decodes to an empty string, not nullopt.
std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = Base64Index(c)) < 0) {
        return std::nullopt;
      }
    }
    // Four 6-bit values form 24 bits. Each '=' removes one trailing byte: 0 pads give 3 bytes, 1
    // gives 2, 2 gives 1.
    uint32_t word = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((word >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((word >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(word & 0xff);
  }
  return out;
}

// Bytes are printed from index 7 down to 0, so an id whose byte 0 is 0x01 and whose other bytes
// are zero prints as "0000000000000001". hex holds two digits plus the NUL.
std::string MinisignKeyIdText(const std::array<uint8_t, 8>& keyId) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string out;
  char hex[3];
  for (int i = 7; i >= 0; --i) {
    std::snprintf(hex, sizeof hex, "%02X", keyId[i]);
    out += hex;
  }
  return out;
}

// Accepts one bare key line, or two lines whose first starts with the untrusted prefix. The key
// line must decode to 42 bytes: "Ed", an 8-byte id at offset 2, and a 32-byte key at 10. The key
// bytes themselves are first tested by OpenSSL during verification.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text) {
  auto lines = Lines(text);
  std::string_view keyLine;
  if (lines.size() == 1) keyLine = lines[0];
  else if (lines.size() == 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted) keyLine = lines[1];
  else return std::nullopt;
  auto raw = Base64Decode(Trim(keyLine));
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignPublicKey key;
  std::memcpy(key.KeyId.data(), raw->data() + 2, 8);
  std::memcpy(key.Key.data(), raw->data() + 10, 32);
  return key;
}

// Reports failures through the optional why pointer. The 158-byte blob must start with "Ed", and
// bytes 2 and 3 (the KDF algorithm) must be zero. Any other value is treated as an encrypted key
// and refused.
std::optional<MinisignSecretKey> ParseMinisignSecretKey(std::string_view text, std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<MinisignSecretKey> {
    if (why) *why = reason;
    return std::nullopt;
  };
  auto lines = Lines(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return fail("not a minisign secret key file");
  auto raw = Base64Decode(Trim(lines[1]));
  // sig alg(2) kdf alg(2) checksum alg(2) salt(32) opslimit(8) memlimit(8) key id(8) key(64) checksum(32)
  if (!raw || raw->size() != 158 || raw->compare(0, 2, "Ed") != 0) return fail("not a minisign secret key");
  if ((*raw)[2] != 0 || (*raw)[3] != 0) return fail("the secret key is encrypted; make one with minisign -G -W");
  MinisignSecretKey key;
  // Offset 54 = 2 + 2 + 2 + 32 + 8 + 8 skips the algorithm fields, salt and limits. The 64-byte
  // key that follows the id is the seed followed by the public key, hence offsets 8 and 40.
  const char* body = raw->data() + 54;
  std::memcpy(key.KeyId.data(), body, 8);
  std::memcpy(key.Seed.data(), body + 8, 32);
  std::memcpy(key.PublicKey.data(), body + 40, 32);
  // The stored public half must be the one the seed gives: catches a damaged key file.
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.Seed.data(), 32));
  // The public key is derived from the seed and compared with the stored one; a mismatch fails the
  // parse rather than yielding a key that signs under the wrong public half.
  std::array<uint8_t, 32> derived{};
  size_t size = derived.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), derived.data(), &size) != 1 || derived != key.PublicKey)
    return fail("the secret key is damaged");
  return key;
}

// Rebuilds the 42-byte "Ed" + id + key blob in the layout ParseMinisignPublicKey reads, so its
// output parses back to the same id and key.
std::string MinisignPublicKeyText(const MinisignSecretKey& key) {
  std::string raw = "Ed";
  raw += Bytes(key.KeyId.data(), 8);
  raw += Bytes(key.PublicKey.data(), 32);
  return "untrusted comment: minisign public key " + MinisignKeyIdText(key.KeyId) + "\n" + Base64Encode(raw) + "\n";
}

// A trusted comment holding CR or LF would break the four-line layout ParseSignature requires, so
// it is refused with an empty result, the same as any signing failure. The output is the four
// lines, each ending in "\n".
std::string MinisignSign(std::string_view data, const MinisignSecretKey& key, std::string_view trustedComment,
                         bool legacy) {
  if (trustedComment.find('\n') != std::string_view::npos || trustedComment.find('\r') != std::string_view::npos)
    return {};
  uint8_t signature[64];
  // Legacy signs the raw data; otherwise the 64-byte BLAKE2b-512 digest is signed, matching the
  // Prehashed branch in verification.
  if (legacy) {
    if (!Ed25519Sign(key.Seed, data, signature)) return {};
  } else {
    Blake2b512 hash;
    hash.Update(data);
    auto digest = hash.Final();
    if (!digest || !Ed25519Sign(key.Seed, *digest, signature)) return {};
  }
  // Same global message as CheckEnvelope: the data signature followed by the comment.
  std::string global(Bytes(signature, 64));
  global += trustedComment;
  uint8_t globalSignature[64];
  if (!Ed25519Sign(key.Seed, global, globalSignature)) return {};
  std::string main = legacy ? "Ed" : "ED";
  main += Bytes(key.KeyId.data(), 8);
  main += Bytes(signature, 64);
  return "untrusted comment: signature from minisign secret key\n" + Base64Encode(main) + "\n" +
         std::string(kTrusted) + std::string(trustedComment) + "\n" + Base64Encode(Bytes(globalSignature, 64)) + "\n";
}

// Order: parse, then key id and global signature, then data. An unparsable text is reported as
// DamagedTrailer even when no trailer is involved. DataSize is set only on success.
SignatureVerdict VerifyMinisign(std::string_view data, std::string_view signatureText, const MinisignPublicKey& key) {
  std::string why;
  auto sig = ParseSignature(signatureText, why);
  if (!sig) return Verdict(SignatureCheck::DamagedTrailer, why);
  auto verdict = CheckEnvelope(*sig, key);
  if (!verdict.Ok()) return verdict;
  bool good;
  if (sig->Prehashed) {
    Blake2b512 hash;
    hash.Update(data);
    auto digest = hash.Final();
    good = digest && Ed25519Verify(key.Key, *digest, sig->Signature.data());
  } else {
    good = Ed25519Verify(key.Key, data, sig->Signature.data());
  }
  if (!good) return Verdict(SignatureCheck::BadSignature, "the file does not match its signature");
  verdict.DataSize = data.size();
  return verdict;
}

// Layout: text, then its length as 4 little-endian bytes, then the magic. Example: a 300-byte text
// (0x12C) gets bytes 2C 01 00 00, for a 312-byte trailer. TrailerTextSize rejects lengths above
// kMaxSignatureText, so a longer text makes a trailer that readers refuse.
std::string MakeSignatureTrailer(std::string_view signatureText) {
  std::string trailer(signatureText);
  uint32_t size = static_cast<uint32_t>(signatureText.size());
  for (int i = 0; i < 4; ++i) trailer += static_cast<char>((size >> (8 * i)) & 0xff);
  trailer += kSignatureMagic;
  return trailer;
}

namespace {

// Reads the trailer's end (length + magic) from the last 12 bytes; the signature text size.
std::optional<uint32_t> TrailerTextSize(std::string_view tail12, uint64_t fileSize, bool& hasMagic) {
  // hasMagic is reported apart from the size, so callers can tell "no trailer" from "damaged
  // trailer".
  hasMagic = tail12.size() == 12 && tail12.substr(4) == kSignatureMagic;
  if (!hasMagic) return std::nullopt;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(tail12[i])) << (8 * i);
  // Callers pass fileSize >= 12, so the subtraction cannot wrap. A size of exactly fileSize - 12
  // is allowed and leaves zero data bytes.
  if (size == 0 || size > kMaxSignatureText || size > fileSize - 12) return std::nullopt;
  return size;
}

}  // namespace

// Returns nullopt both for a missing mark and for a bad length; it does not parse the text.
std::optional<uint64_t> FindSignatureTrailer(std::string_view bytes) {
  if (bytes.size() < 12) return std::nullopt;
  bool hasMagic = false;
  auto size = TrailerTextSize(bytes.substr(bytes.size() - 12), bytes.size(), hasMagic);
  if (!size) return std::nullopt;
  return bytes.size() - 12 - *size;
}

// The key is parsed first, so a bad key is reported even for an unsigned file. Example: 1000 bytes
// with a declared length of 300 give data bytes 0-687, text bytes 688-987, and the last 12 bytes
// as length and mark.
SignatureVerdict VerifySignedBytes(std::string_view bytes, std::string_view publicKeyText) {
  auto key = ParseMinisignPublicKey(publicKeyText);
  if (!key) return Verdict(SignatureCheck::BadPublicKey, "the trusted public key is not a minisign key");
  bool hasMagic = false;
  std::optional<uint32_t> size;
  // Under 12 bytes, hasMagic stays false and the result is NoTrailer.
  if (bytes.size() >= 12) size = TrailerTextSize(bytes.substr(bytes.size() - 12), bytes.size(), hasMagic);
  if (!hasMagic) return Verdict(SignatureCheck::NoTrailer, "the file carries no signature");
  if (!size) return Verdict(SignatureCheck::DamagedTrailer, "the signature trailer is damaged");
  uint64_t dataSize = bytes.size() - 12 - *size;
  return VerifyMinisign(bytes.substr(0, dataSize), bytes.substr(dataSize, *size), *key);
}

namespace {

// Retries after EINTR and continues after short reads. An error or end of file before size bytes
// (n == 0) returns false, leaving out partly filled.
bool ReadAt(int fd, uint64_t offset, size_t size, std::string& out) {
  out.resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Follows the same steps as VerifySignedBytes plus VerifyMinisign, but reads through a descriptor
// so the data is never loaded whole for "ED" signatures. Closer closes fd on every return path.
SignatureVerdict VerifySignedFile(const std::string& path, std::string_view publicKeyText) {
  auto key = ParseMinisignPublicKey(publicKeyText);
  if (!key) return Verdict(SignatureCheck::BadPublicKey, "the trusted public key is not a minisign key");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Verdict(SignatureCheck::Unreadable, "cannot open the file: " + std::string(std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Only regular files are accepted, so st_size is the real byte count that the trailer offsets
  // depend on.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Verdict(SignatureCheck::Unreadable, "not a regular file");
  const auto fileSize = static_cast<uint64_t>(st.st_size);
  std::string tail;
  // A file shorter than 12 bytes, or one whose tail cannot be read, is reported as unsigned.
  if (fileSize < 12 || !ReadAt(fd, fileSize - 12, 12, tail))
    return Verdict(SignatureCheck::NoTrailer, "the file carries no signature");
  bool hasMagic = false;
  auto size = TrailerTextSize(tail, fileSize, hasMagic);
  if (!hasMagic) return Verdict(SignatureCheck::NoTrailer, "the file carries no signature");
  if (!size) return Verdict(SignatureCheck::DamagedTrailer, "the signature trailer is damaged");
  const uint64_t dataSize = fileSize - 12 - *size;
  std::string text;
  // At most kMaxSignatureText bytes are read here, as TrailerTextSize enforced.
  if (!ReadAt(fd, dataSize, *size, text)) return Verdict(SignatureCheck::Unreadable, "cannot read the signature");

  std::string why;
  auto sig = ParseSignature(text, why);
  if (!sig) return Verdict(SignatureCheck::DamagedTrailer, why);
  auto verdict = CheckEnvelope(*sig, *key);
  if (!verdict.Ok()) return verdict;

  // Hash in pieces: downloaded programs may be large. Legacy signatures need the data whole.
  bool good = false;
  if (sig->Prehashed) {
    Blake2b512 hash;
    std::string chunk;
    for (uint64_t offset = 0; offset < dataSize;) {
      // Pieces are at most 1 << 20 = 1 MiB; the last one is shorter, and chunk is reused each
      // time.
      size_t n = static_cast<size_t>(std::min<uint64_t>(1 << 20, dataSize - offset));
      if (!ReadAt(fd, offset, n, chunk)) return Verdict(SignatureCheck::Unreadable, "cannot read the file");
      hash.Update(chunk);
      offset += n;
    }
    auto digest = hash.Final();
    good = digest && Ed25519Verify(key->Key, *digest, sig->Signature.data());
  } else {
    std::string data;
    // Legacy "Ed" verification needs the whole data in memory at once.
    if (!ReadAt(fd, 0, static_cast<size_t>(dataSize), data)) return Verdict(SignatureCheck::Unreadable, "cannot read the file");
    good = Ed25519Verify(key->Key, data, sig->Signature.data());
  }
  if (!good) return Verdict(SignatureCheck::BadSignature, "the file does not match its signature");
  verdict.DataSize = dataSize;
  return verdict;
}

}  // namespace vq
