/*
 * Tests signatures appended to a file as a trailer after its data. One payload is signed with a
 * test secret key through MinisignSign, both with and without the legacy flag. It is also signed
 * by the minisign tool when that is installed, and each result must verify from memory and from
 * disk with the same verdict. A table of tampered inputs maps each kind of damage to the
 * SignatureCheck the verifier must report, and the secret key parser and Base64 helpers get their
 * own tests.
 */
#include "platform/Signature.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "VqTestSupport.h"

namespace fs = std::filesystem;
using vq::SignatureCheck;

namespace {

// VQ_TEST_KEYS_DIR is a macro supplied by the build and names the folder holding the test key
// pair.
std::string TestKeyFile(const char* name) { return vqtest::ReadFile(fs::path(VQ_TEST_KEYS_DIR) / name); }

std::string Payload() {
  // The literal is split after \x7f because "\x7fELF" would read E as a further hex digit of the
  // escape. The header is 21 bytes, followed by 5000 bytes of i*31 truncated to char, so every
  // byte value, zero included, appears in the data.
  std::string data = "\x7f" "ELF pretend program ";
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 31);
  return data;
}

// Name labels failure messages, Bytes is payload plus trailer, and PublicKey is the key file text
// that must verify it.
struct Signed {
  std::string Name;
  std::string Bytes;
  std::string PublicKey;
};

// The same payload signed every way the vendor may do it.
std::vector<Signed> SignedVariants(const vqtest::Sandbox& sandbox) {
  std::vector<Signed> variants;
  const std::string data = Payload();
  std::string why;
  auto key = vq::ParseMinisignSecretKey(TestKeyFile("velquin-test.key"), &why);
  EXPECT_TRUE(key) << why;
  if (!key) return variants;
  const std::string pub = TestKeyFile("velquin-test.pub");
  // Both signature forms come from our own signer with a fixed trusted comment; the names differ
  // only in the case of the algorithm tag.
  for (bool legacy : {false, true}) {
    auto text = vq::MinisignSign(data, *key, "file:VelquinSrv.exe", legacy);
    variants.push_back({legacy ? "own Ed" : "own ED", data + vq::MakeSignatureTrailer(text), pub});
  }
  // Signatures made by the minisign tool itself, when it is installed.
  if (std::system("command -v minisign >/dev/null 2>&1") == 0) {
    auto dir = sandbox.Dir();
    vqtest::WriteFile(dir / "payload", data);
    // -G -W makes an unencrypted key pair in the sandbox, -x names the signature file, and -l
    // makes the second signature legacy.
    std::string cmd = "cd '" + dir.string() + "' && minisign -G -W -p t.pub -s t.key >/dev/null && " +
                      "minisign -S -s t.key -m payload -x ed.minisig >/dev/null && " +
                      "minisign -S -l -s t.key -m payload -x leg.minisig >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::string toolPub = vqtest::ReadFile(dir / "t.pub");
    variants.push_back({"minisign ED", data + vq::MakeSignatureTrailer(vqtest::ReadFile(dir / "ed.minisig")), toolPub});
    variants.push_back({"minisign Ed", data + vq::MakeSignatureTrailer(vqtest::ReadFile(dir / "leg.minisig")), toolPub});
  }
  return variants;
}

// Writes the bytes to a file and verifies both the file and the in-memory copy. The two verdicts
// must match and the file verdict must carry a reason; the file verdict is returned.
SignatureCheck CheckBoth(const vqtest::Sandbox& sandbox, const std::string& bytes, const std::string& pub) {
  auto file = sandbox.Dir() / "checked.bin";
  vqtest::WriteFile(file, bytes);
  auto onDisk = vq::VerifySignedFile(file.string(), pub);
  auto inMemory = vq::VerifySignedBytes(bytes, pub);
  EXPECT_EQ(onDisk.Check, inMemory.Check) << onDisk.Reason << " / " << inMemory.Reason;
  EXPECT_FALSE(onDisk.Reason.empty());
  return onDisk.Check;
}

}  // namespace

TEST(Signature, GenuineFilesPassWhicheverWayTheyWereSigned) {
  vqtest::Sandbox sandbox;
  auto variants = SignedVariants(sandbox);
  // Our own two variants are always present; the minisign ones add two more when the tool exists.
  ASSERT_GE(variants.size(), 2u);
  for (const auto& v : variants) {
    auto verdict = vq::VerifySignedBytes(v.Bytes, v.PublicKey);
    EXPECT_TRUE(verdict.Ok()) << v.Name << ": " << verdict.Reason;
    // DataSize is the length of the signed data alone, without the trailer.
    EXPECT_EQ(verdict.DataSize, Payload().size()) << v.Name;
    EXPECT_EQ(CheckBoth(sandbox, v.Bytes, v.PublicKey), SignatureCheck::Ok) << v.Name;
    // The bare key line works as well as the key file.
    auto keyLine = v.PublicKey.substr(v.PublicKey.find('\n') + 1);
    EXPECT_TRUE(vq::VerifySignedBytes(v.Bytes, keyLine).Ok()) << v.Name;
  }
}

TEST(Signature, TamperedOrForeignFilesAreRejected) {
  vqtest::Sandbox sandbox;
  const std::string otherPub = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";  // minisign's own sample key
  for (const auto& v : SignedVariants(sandbox)) {
    const std::string& b = v.Bytes;
    const size_t dataSize = Payload().size();
    auto flip = [&](size_t at) {
      std::string copy = b;
      copy[at] = static_cast<char>(copy[at] ^ 0x01);
      return copy;
    };
    // Starting at the first newline after the data, 40 characters further is inside the base64
    // signature line, so one changed character there alters a signature byte.
    const size_t sigLine = b.find('\n', dataSize) + 40;  // signature bytes in the base64 line
    // The match is 17 characters long, so adding 18 lands on the second character of the trusted
    // comment text.
    const size_t trusted = b.find("trusted comment: ", dataSize + 20) + 18;
    struct Case {
      const char* what;
      std::string bytes;
      std::string pub;
      SignatureCheck expected;
    };
    const Case cases[] = {
        {"flipped data byte", flip(100), v.PublicKey, SignatureCheck::BadSignature},
        {"flipped first byte", flip(0), v.PublicKey, SignatureCheck::BadSignature},
        // The global signature covers the signature bytes, so it is the first to fail.
        {"changed signature", std::string(b).replace(sigLine, 1, b[sigLine] == 'A' ? "B" : "A"), v.PublicKey,
         SignatureCheck::BadGlobalSignature},
        {"flipped trusted comment", flip(trusted), v.PublicKey, SignatureCheck::BadGlobalSignature},
        {"wrong key", b, otherPub, SignatureCheck::KeyMismatch},
        {"no trailer", b.substr(0, dataSize), v.PublicKey, SignatureCheck::NoTrailer},
        {"trailer cut at the end", b.substr(0, b.size() - 1), v.PublicKey, SignatureCheck::NoTrailer},
        {"trailer cut in front", b.substr(dataSize + 10), v.PublicKey, SignatureCheck::DamagedTrailer},
        {"data after the trailer", b + "x", v.PublicKey, SignatureCheck::NoTrailer},
        {"length too large", std::string(b).replace(b.size() - 12, 4, "\xff\xff\x00\x00", 4), v.PublicKey,
         SignatureCheck::DamagedTrailer},
        {"length too small", std::string(b).replace(b.size() - 12, 1, "\x05", 1), v.PublicKey,
         SignatureCheck::DamagedTrailer},
        {"only the magic", std::string(vq::kSignatureMagic), v.PublicKey, SignatureCheck::NoTrailer},
        {"empty file", "", v.PublicKey, SignatureCheck::NoTrailer},
        {"broken public key", b, "not a key", SignatureCheck::BadPublicKey},
    };
    // Each case goes through CheckBoth, so file and memory verification must agree on every
    // damaged input. Cutting or adding a byte at the end gives NoTrailer, so the trailer is
    // recognised only when it ends exactly at the end of the input. Changing the length field 12
    // bytes from the end gives DamagedTrailer.
    for (const auto& c : cases)
      EXPECT_EQ(CheckBoth(sandbox, c.bytes, c.pub), c.expected) << v.Name << ": " << c.what;
  }
}

TEST(Signature, EncryptedOrDamagedSecretKeysAreRefused) {
  std::string why;
  auto text = TestKeyFile("velquin-test.key");
  ASSERT_TRUE(vq::ParseMinisignSecretKey(text, &why)) << why;
  // Skips the untrusted comment line; raw is the decoded key structure.
  auto line = text.substr(text.find('\n') + 1);
  auto raw = *vq::Base64Decode(line.substr(0, line.find('\n')));
  // Rebuilds a key file around altered raw bytes with a dummy comment line.
  auto remake = [&](std::string r) { return "untrusted comment: x\n" + vq::Base64Encode(r) + "\n"; };
  std::string encrypted = raw;
  // Bytes 2 and 3 name the key derivation; setting them to "Sc" marks the key as password
  // protected, and the parser must refuse it with a reason mentioning encryption.
  encrypted[2] = 'S';
  encrypted[3] = 'c';
  EXPECT_FALSE(vq::ParseMinisignSecretKey(remake(encrypted), &why));
  EXPECT_NE(why.find("encrypted"), std::string::npos);
  std::string damaged = raw;
  damaged[70] ^= 1;  // inside the seed: the stored public half no longer matches
  EXPECT_FALSE(vq::ParseMinisignSecretKey(remake(damaged), &why));
  // Text that is not Base64 is refused too.
  EXPECT_FALSE(vq::ParseMinisignSecretKey("untrusted comment: x\n!!!\n", &why));
  // The public key the secret one gives is the one kept beside it.
  auto pub = vq::ParseMinisignPublicKey(TestKeyFile("velquin-test.pub"));
  ASSERT_TRUE(pub);
  // The why pointer can be omitted.
  EXPECT_EQ(pub->Key, vq::ParseMinisignSecretKey(text)->PublicKey);
}

TEST(Signature, Base64RoundTripsAndRejectsBadText) {
  // Lengths 0 to 4 cover every padding remainder of the encoder.
  for (std::string s : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
    EXPECT_EQ(vq::Base64Decode(vq::Base64Encode(s)), s);
  }
  // Refused inputs: a length that is not a multiple of four, padding in the middle, too much
  // padding, padding alone, a character outside the alphabet, and data after padding.
  for (const char* bad : {"abc", "ab=c", "a===", "====", "ab!d", "YQ==YQ=="}) EXPECT_FALSE(vq::Base64Decode(bad)) << bad;
}
