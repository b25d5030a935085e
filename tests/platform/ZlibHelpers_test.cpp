/*
 * Checks the zlib wrappers. Text compressed at every TZCompressionLevel must come back unchanged
 * and must also be accepted by zlib's own uncompress. The decompressor must refuse output above a
 * given size limit, as well as empty, foreign, truncated or extended streams and a bad checksum.
 */
#include "platform/ZlibHelpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

TEST(ZlibHelpers, RoundTripsAtEveryLevel) {
  std::string text;
  // Repetitive text of some 200 KB that compresses well at the higher levels.
  for (int i = 0; i < 20000; ++i) text += "kayıt " + std::to_string(i % 97) + ";";
  size_t noneSize = 0, maxSize = 0;
  for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
    const std::string packed = vq::ZCompressText(text, level);
    auto back = vq::ZDecompressText(packed);
    ASSERT_TRUE(back.has_value()) << "level " << level;
    EXPECT_EQ(*back, text) << "level " << level;
    // A standard zlib reader must accept it.
    std::string plain(text.size(), '\0');
    uLongf plainSize = plain.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    if (level == zcNone) noneSize = packed.size();
    if (level == zcMax) maxSize = packed.size();
  }
  // With no compression, the zlib framing makes the output larger than the text, while the max
  // level must shrink it below a tenth.
  EXPECT_GT(noneSize, text.size());
  EXPECT_LT(maxSize, text.size() / 10);
  EXPECT_EQ(vq::ZlibLevel(zcDefault), Z_DEFAULT_COMPRESSION);
  auto empty = vq::ZDecompress(vq::ZCompress(RtcByteArray{}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(ZlibHelpers, RejectsBadInputAndBombs) {
  const std::string text(1 << 20, 'a');
  const std::string packed = vq::ZCompressText(text, zcMax);
  // One MiB of a single byte packs below 4 KiB, the kind of small input that expands hugely and
  // that the size limit guards against.
  ASSERT_LT(packed.size(), 4096u);

  // Exactly at the limit passes; one byte less than the content fails.
  EXPECT_TRUE(vq::ZDecompressText(packed, text.size()).has_value());
  EXPECT_FALSE(vq::ZDecompressText(packed, text.size() - 1).has_value());

  struct Row {
    const char* name;
    std::string input;
  } rows[] = {
      {"empty", ""},
      {"garbage", "not a zlib stream"},
      {"truncated", packed.substr(0, packed.size() / 2)},
      {"missing checksum", packed.substr(0, packed.size() - 2)},
      {"trailing bytes", packed + "x"},
      {"flipped checksum", packed.substr(0, packed.size() - 1) + char(packed.back() ^ 1)},
  };
  for (const Row& row : rows) EXPECT_FALSE(vq::ZDecompressText(row.input).has_value()) << row.name;
}
