// Text routines, codes, addresses and checksums.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"

namespace {

// Reference CRC-32 from zlib over the raw bytes, starting from 0, to compare with the project's
// checksums.
uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Matching ignores case; an empty search returns the source unchanged. Removing "ab" from "aabb"
// exposes a new "ab" that is removed too, giving "", yet "a" to "aa" in "banana" grows each "a"
// only once.
TEST(ReplaceTextAll, CasesOfTheSearchAreIgnoredAndTheSearchRestarts) {
  struct Case {
    const char* searched;
    const char* replacement;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"ab", "x", "AbcaBab", "xcxx"},
      {"", "x", "abc", "abc"},
      {"ab", "", "aabb", ""},  // restarting finds the "ab" the first removal made
      {"(R)", "", "Intel(r) Core(R)", "Intel Core"},
      {"a", "aa", "banana", "baanaanaa"},  // replacement holding the text: one pass, no hang
      {"ş", "s", "şeker", "seker"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceTextAll(c.searched, c.replacement, c.source), c.expected) << c.source;
  // Each replacement makes a new occurrence: the search must still end.
  EXPECT_LT(ReplaceTextAll("ab", "bbaa", "aab").size(), 4096u);
}

// ZeroPad pads to the width but never cuts, so 1234 stays whole in width 2, and width 0 still
// prints "0"; BytesToDigits writes each byte as three digits, {7, 200} giving "007200".
TEST(ZeroPadAndDigits, PadAndRoundTrip) {
  EXPECT_EQ(ZeroPad(3, 7), "007");
  EXPECT_EQ(ZeroPad(2, 1234), "1234");
  EXPECT_EQ(ZeroPad(0, 0), "0");
  EXPECT_EQ(BytesToDigits({7, 200}), "007200");
  EXPECT_EQ(BytesToDigits({}), "");

  // Text is read in three-character groups, so "1" yields nothing by the same last-character rule
  // as "0010020030". In "001é02" the two bytes of é fall into the second group, which is no
  // number.
  struct Case {
    const char* text;
    RtcByteArray bytes;
  };
  const Case cases[] = {
      {"001002003", {1, 2, 3}},
      {"001x02003", {1, 0}},      // a group that is no number ends with a 0 byte
      {"0010020030", {1, 2, 3}},  // a group starting at the last character is not read
      {"00102", {1, 2}},          // a short final group is read
      {"256", {0}},               // low byte
      {"", {}},
      {"1", {}},
      {"001é02", {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(DigitsToBytes(c.text), c.bytes) << c.text;

  // Every byte value 0 to 255 survives BytesToDigits followed by DigitsToBytes.
  RtcByteArray all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(DigitsToBytes(BytesToDigits(all)), all);
}

// Below 1024 the size stays in Bayt with grouping and no decimals, and negatives show as 0. Larger
// sizes divide by 1024 per unit up to the index largest allows: 2 stops at MB, so 5 GiB is
// 5,120.00 MB, while 9 reaches GB and TB. Largest 0 keeps bytes with grouping and -1 drops the
// grouping. The unit is chosen before rounding, so 1048575 / 1024 = 1023.999 shows as 1,024.00 KB,
// not 1.00 MB.
TEST(FormatByteSize, UnitsGroupingAndDecimals) {
  const vq::TNumberSeparators en{",", "."};
  const vq::TNumberSeparators tr{".", ","};
  struct Case {
    int largest;
    int64_t size;
    const vq::TNumberSeparators& sep;
    const char* expected;
  };
  const Case cases[] = {
      {2, 0, en, "0 Bayt"},
      {2, -5, en, "0 Bayt"},
      {2, 1023, en, "1,023 Bayt"},
      {2, 1024, en, "1.00 KB"},
      {2, 1536, tr, "1,50 KB"},
      {2, 1048576, en, "1.00 MB"},
      {2, 5LL * 1024 * 1024 * 1024, en, "5,120.00 MB"},
      {2, 5LL * 1024 * 1024 * 1024, tr, "5.120,00 MB"},
      {9, 5LL * 1024 * 1024 * 1024, en, "5.00 GB"},
      {9, INT64_MAX, en, "8,388,608.00 TB"},
      {0, 123456789, en, "123,456,789 Bayt"},
      {-1, 123456789, en, "123456789 Bayt"},
      {2, 1048575, en, "1,024.00 KB"},  // rounds to two decimals
  };
  for (const Case& c : cases) EXPECT_EQ(vq::FormatByteSize(c.largest, c.size, c.sep), c.expected) << c.size;
}

// The overload without separators takes them from the environment; under LC_ALL=C it groups with
// commas and uses a dot, and the variable is put back afterwards.
TEST(FormatByteSize, CLocaleUsesCommaGroupsAndDotDecimals) {
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(FormatByteSize(2, 5LL * 1024 * 1024 * 1024), "5,120.00 MB");
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// Upper-cases and maps ç ö ü ğ ı ş in either case, İ included, to C O U G I S. Letters, digits,
// "-" and "." are kept; "_", "@", blanks and other non-ASCII characters are dropped.
TEST(NormalizeCode, KeepsCodeCharactersAndMapsTurkishLetters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"  çöüğış-a_1 ", "COUGIS-A1"},
      {"ÇÖÜĞİŞ", "COUGIS"},
      {"srv.01 @x", "SRV.01X"},
      {"é€ñ", ""},
      {"\xff\xfe"
       "ab",
       "AB"},  // invalid UTF-8 bytes are dropped like other characters
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeCode(c.text), c.expected) << c.text;
}

// Blanks and parentheses are removed; text left with a single "+" becomes empty, while two plus
// signs are kept.
TEST(NormalizePhone, RemovesBlanksAndParentheses) {
  EXPECT_EQ(NormalizePhone(" +90 (212) 555 12 34 "), "+902125551234");
  EXPECT_EQ(NormalizePhone(" + "), "");
  EXPECT_EQ(NormalizePhone("( + )"), "");
  EXPECT_EQ(NormalizePhone("++"), "++");
}

// The length must exceed the minimum, not just reach it. A doubled "-", "." or "_" fails, a final
// "-" fails, and only the first "." must not be last. Blanks and non-ASCII letters fail.
TEST(IsValidCode, Table) {
  struct Case {
    const char* text;
    int minimum;
    bool emptyAllowed;
    bool expected;
  };
  const Case cases[] = {
      {"", 3, true, true},         {"", 3, false, false},         {"abcd", 3, false, true},
      {"abc", 3, false, false},    // exactly the minimum is too short
      {"abcd.", 3, false, false},  // the only "." is last
      {"ab.cd.", 3, false, true},  // only the first "." counts
      {"ab--cd", 3, false, false}, {"ab..cd", 3, false, false},   {"ab__cd", 3, false, false},
      {"ab-", 1, false, false},    {"a_b@c.d-e", 3, false, true}, {"ab cd", 3, false, false},
      {"abçd", 3, false, false},   {"çççç", 3, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidCode(c.text, c.minimum, c.emptyAllowed), c.expected) << c.text;
}

TEST(HasMinLength, CountsCharactersNotBytes) {
  EXPECT_TRUE(HasMinLength("", 6, true));
  EXPECT_FALSE(HasMinLength("", 6, false));
  EXPECT_TRUE(HasMinLength("abcdef", 6, false));
  EXPECT_FALSE(HasMinLength("abcde", 6, false));
  EXPECT_FALSE(HasMinLength("şşşşş", 6, false));  // 10 bytes, 5 characters
  EXPECT_TRUE(HasMinLength("şşşşşş", 6, false));
}

// The whole text must match: exactly one "@", a dotted domain with no trailing dot and no
// underscore, no blank, and ASCII letters only.
TEST(IsValidEMail, Table) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"ali@example.com", true},       {"a.b+c_d-e@sub-domain.example.co", true},
      {"ali@example", false},          {"@example.com", false},
      {"ali@@example.com", false},     {"ali@example.com.", false},
      {"ali@example.com\n", false},  // the whole text must match, no final line break
      {"ali veli@example.com", false}, {"alİ@example.com", false},
      {"ali@ex_ample.com", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidEMail(c.text), c.expected) << c.text;
}

// The scheme is optional, but only http or https is accepted; the host needs a dot and no blank,
// and paths, queries and fragments may hold "(", "&" and "#".
TEST(IsValidURL, Table) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"www.velquin.com", true},
      {"http://velquin.com", true},
      {"https://velquin.com/a/b?x=1&y=(2)#top", true},
      {"velquin.com", true},
      {"velquin", false},
      {"ftp://velquin.com", false},
      {"http://velquin com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidURL(c.text), c.expected) << c.text;
}

// Four threads run both checks at once; the counter is atomic so no increment is lost, and every
// check must answer as it does on one thread.
TEST(IsValidEMail, IsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 500; ++i) {
        if (!IsValidEMail("user" + std::to_string(i) + "@example.com")) ++wrong;
        if (IsValidURL("no spaces allowed.com")) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// The suffix comes from the file name alone: after the first "-" when there is one, else after the
// first "_", with the extension dropped. An empty suffix gives the bare service name, and an empty
// file name uses the program's own file name.
TEST(ServerServiceName, SuffixAfterFirstDashOrUnderscore) {
  struct Case {
    const char* file;
    const char* suffix;
    const char* service;
  };
  const Case cases[] = {
      {"/opt/Velquin/VelquinSrv-A1B2.exe", "A1B2", "VelquinServer_A1B2"},
      {"VelquinSrv_X-Y.exe", "Y", "VelquinServer_Y"},  // a "-" anywhere wins over "_"
      {"VelquinSrv-a_b", "a_b", "VelquinServer_a_b"},
      {"VelquinSrv.exe", "", "VelquinServer"},
      {"/a-b/VelquinSrv.exe", "", "VelquinServer"},  // a dash in the folder does not count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppNameSuffix(c.file), c.suffix) << c.file;
    EXPECT_EQ(ServerServiceName(c.file), c.service) << c.file;
  }
  vq::OverrideProgramFileName("/opt/Velquin/VelquinSrv-Q9.exe");
  EXPECT_EQ(ServerServiceName(""), "VelquinServer_Q9");
  vq::OverrideProgramFileName(std::nullopt);
}

// The text is converted to code page 1254 before the standard CRC-32; 0xCBF43926 is the CRC-32
// check value of "123456789", and empty text gives 0.
TEST(TextCRC32, TurkishTextIsCheckedInCodePage1254) {
  EXPECT_EQ(TextCRC32("123456789"), 0xCBF43926u);
  EXPECT_EQ(TextCRC32(""), 0u);
  // Ğ Ü Ş İ Ö Ç ğ ü ş ı ö ç and the euro sign in code page 1254.
  EXPECT_EQ(TextCRC32("ĞÜŞİÖÇğüşıöç€"), ZlibCrc("\xD0\xDC\xDE\xDD\xD6\xC7\xF0\xFC\xFE\xFD\xF6\xE7\x80"));
  // A character the code page lacks counts as "?".
  EXPECT_EQ(TextCRC32("aĀb"), ZlibCrc("a?b"));
}

// The data spans more than 3 MiB with a 7-byte tail, so reading crosses many chunk boundaries;
// after seekg(100) only the bytes from offset 100 on are summed.
TEST(StreamCRC32, ReadsFromTheCurrentPositionInChunks) {
  std::string data(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + (i >> 11));
  std::istringstream whole(data);
  EXPECT_EQ(StreamCRC32(whole), ZlibCrc(data));
  std::istringstream tail(data);
  tail.seekg(100);
  EXPECT_EQ(StreamCRC32(tail), ZlibCrc(data.substr(100)));
}

}  // namespace
