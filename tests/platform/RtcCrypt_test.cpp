/*
 * Pins the exact bytes produced by TRtcCrypt and by vq::LowBytes, which turns UTF-8 text into one
 * byte per UTF-16 unit. The crypt tests show that Crypt keeps its position in the key stream
 * across calls, so a message encrypted in pieces matches the same message encrypted in one call.
 * Restart returns to the key's starting point, and SetKey also restarts. Hex renders bytes as text
 * so that mismatches print readably.
 */
#include "platform/RtcCrypt.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/TextBytes.h"

namespace {

// Writes two lowercase hex digits per byte, high nibble first; byte 0xAC gives "ac". Iterating as
// unsigned char keeps bytes above 0x7F from becoming negative indexes.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const std::string kPlain = "The quick brown fox jumps over the lazy dog";

}  // namespace

TEST(LowBytes, TakesTheLowByteOfEachUtf16Unit) {
  struct Row {
    const char* utf8;
    std::string expected;
  } rows[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xC5\x9E" "ifre", "\x5E" "ifre"},               // U+015E -> 0x5E
      {"G\xC3\xBC\xC3\xA7", "G\xFC\xE7"},                // U+00FC, U+00E7 keep their byte
      {"\xE2\x82\xAC", "\xAC"},                          // U+20AC
      {"\xF0\x9F\x98\x80", std::string("\x3D\x00", 2)},  // U+1F600 -> D83D DE00
      {"a\xFF" "b", "a\xFD" "b"},                        // stray byte -> U+FFFD
      {"\xC3", "\xFD"},                                  // truncated sequence
      {"\xC0\xAF", "\xFD\xFD"},                          // overlong form
      {"\xED\xA0\x80", "\xFD\xFD\xFD"},                  // encoded surrogate
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(vq::LowBytes(row.utf8)), Hex(row.expected)) << "input " << Hex(row.utf8);
  }
}

TEST(RtcCrypt, MatchesFixedVectorsSoStoredDataStaysReadable) {
  TRtcCrypt crypt;
  crypt.SetKey(std::string("Velquin anahtar"));
  std::string data = kPlain;
  crypt.Crypt(data);
  EXPECT_EQ(Hex(data),
            "2e587248dbd000403eaa9019103eeeacacdfd6395f2341fc6b2f1f77b262418af1fde39c116c79332890fa");

  TRtcCrypt textKey;
  textKey.SetKeyText("\xC5\x9E" "ifre");  // "Şifre": one byte per character
  EXPECT_EQ(textKey.Key(), "\x5E" "ifre");
  std::string abc = "abc";
  textKey.Crypt(abc);
  EXPECT_EQ(Hex(abc), "1be2a4");
}

TEST(RtcCrypt, PiecesContinueTheStreamAndRestartStartsOver) {
  TRtcCrypt whole;
  whole.SetKey(std::string("k"));
  std::string expected = kPlain;
  whole.Crypt(expected);

  // Cuts step by 7 and 5 and include 0, equal cuts and the full length, so empty first, middle and
  // last pieces are all covered. The middle piece goes through the RtcByteArray overload, which
  // shows that both overloads share one stream position.
  for (size_t cut1 = 0; cut1 <= kPlain.size(); cut1 += 7) {
    for (size_t cut2 = cut1; cut2 <= kPlain.size(); cut2 += 5) {
      TRtcCrypt pieces;
      pieces.SetKey(std::string("k"));
      std::string a = kPlain.substr(0, cut1), b = kPlain.substr(cut1, cut2 - cut1), c = kPlain.substr(cut2);
      pieces.Crypt(a);
      RtcByteArray bytes(b.begin(), b.end());
      pieces.Crypt(bytes);
      pieces.Crypt(c);
      EXPECT_EQ(a + std::string(bytes.begin(), bytes.end()) + c, expected) << cut1 << "/" << cut2;
    }
  }

  whole.Restart();
  std::string again = kPlain;
  whole.Crypt(again);
  EXPECT_EQ(again, expected);

  // Decrypting after a restart recovers the plain text, so decryption must begin from the same
  // restart point as the encryption did.
  whole.Restart();
  whole.DeCrypt(again);
  EXPECT_EQ(again, kPlain);
}

TEST(RtcCrypt, SettingTheKeyRestartsAndDifferentKeysDiffer) {
  TRtcCrypt a, b;
  a.SetKey(std::string("one"));
  b.SetKey(std::string("two"));
  std::string x = kPlain, y = kPlain;
  a.Crypt(x);
  b.Crypt(y);
  EXPECT_NE(x, y);
  // Re-keying an object that has already encrypted gives the same output as a fresh object with
  // that key, so SetKey discards the earlier stream position.
  a.SetKey(std::string("two"));
  std::string z = kPlain;
  a.Crypt(z);
  EXPECT_EQ(z, y);
}
