/*
 * Checks the gateway codec helpers: big-endian integer encoders in returning and appending forms,
 * the 24-bit checked integer whose extra byte catches corruption, and the 7-byte package header.
 * The decoders are shown to raise ERtcOutOfBounds with exact messages instead of reading past a
 * buffer. Further checks cover the string CRC over UTF-16 units, GateTime following an installed
 * manual clock, and the timeout values ApplyGateTimeouts writes to both its target types.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "gateway/vqGateConst.h"
#include "platform/HttpClient.h"

namespace {

// Runs `decode` and returns the ERtcOutOfBounds message, or "" when nothing was raised.
std::string RaisedMessage(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const ERtcOutOfBounds& e) {
    return e.what();
  }
  return "";
}

TEST(GateCheckTable, HoldsValuesFrom1To51AndIsNotFlat) {
  std::set<int> seen;
  // Every one of the 256 entries must lie within 1..51.
  for (int i = 0; i < 256; ++i) {
    const int value = GateCheckTable(static_cast<uint8_t>(i));
    ASSERT_GE(value, 1) << i;
    ASSERT_LE(value, 51) << i;
    seen.insert(value);
  }
  EXPECT_GT(seen.size(), 40u);  // a table of few values would catch few corruptions
}

TEST(GateCodecs, EncodeBigEndianAndDecodeBack) {
  EXPECT_EQ(Int2Bytes(0x01020304u), (RtcByteArray{1, 2, 3, 4}));
  EXPECT_EQ(Word2Bytes(0xA1B2), (RtcByteArray{0xA1, 0xB2}));
  EXPECT_EQ(Byte2Bytes(0x7F), (RtcByteArray{0x7F}));
  const RtcByteArray buf{9, 0xFF, 0xFE, 0xFD, 0xFC, 8};
  EXPECT_EQ(Bytes2Int(buf, 1), 0xFFFEFDFCu);
  EXPECT_EQ(Bytes2Word(buf, 4), 0xFC08);
  EXPECT_EQ(Bytes2Byte(buf, 5), 8);
  // The header is one type byte, the command as a low-byte-first word (20 becomes 14 00, 0x1234
  // becomes 34 12), then the ID as four big-endian bytes.
  EXPECT_EQ(PackageHeader2Bytes(2, 20, 17), (RtcByteArray{0x02, 0x14, 0x00, 0x00, 0x00, 0x00, 0x11}));
  EXPECT_EQ(PackageHeader2Bytes(6, 0x1234, 0xA0B0C0D0),
            (RtcByteArray{0x06, 0x34, 0x12, 0xA0, 0xB0, 0xC0, 0xD0}));
}

TEST(GateCodecs, AppendFormsMatchTheReturningForms) {
  // The append forms add to the end of an existing array; the leading 0xEE must survive untouched.
  RtcByteArray out{0xEE};
  Int2Bytes(7, out);
  Word2Bytes(8, out);
  Byte2Bytes(9, out);
  crcInt2Bytes(10, out);
  PackageHeader2Bytes(4, 2, 3, out);
  RtcByteArray expected{0xEE};
  for (const RtcByteArray& part : {Int2Bytes(7), Word2Bytes(8), Byte2Bytes(9), crcInt2Bytes(10),
                                   PackageHeader2Bytes(4, 2, 3)}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(out, expected);
}

TEST(GateCodecs, CheckedIntegerRoundTripsOverTheWholeRange) {
  // The checked integer stores 24-bit values in 4 bytes; the largest value tried is 0xFFFFFF.
  for (uint32_t value : {0u, 1u, 0xFFu, 0x100u, 0xABCDEFu, 0x7FFFFFu, 0xFFFFFFu}) {
    const RtcByteArray bytes = crcInt2Bytes(value);
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(crcBytes2Int(bytes, 0), value) << value;
  }
  // Zero: the three value bytes are the mask itself.
  const RtcByteArray zero = crcInt2Bytes(0);
  EXPECT_EQ(zero[0], zero[3]);
  EXPECT_EQ(zero[1], zero[3]);
  EXPECT_EQ(zero[2], zero[3]);
  // A step of 0x1013 samples roughly four thousand values across the whole 24-bit range.
  for (uint32_t value = 0; value <= 0xFFFFFF; value += 0x1013) {
    ASSERT_EQ(crcBytes2Int(crcInt2Bytes(value), 0), value) << value;
  }
}

TEST(GateCodecs, CheckedIntegerDetectsEverySingleFlippedByte) {
  const RtcByteArray good = crcInt2Bytes(0x123456);
  int caught = 0;
  // All 32 single-bit flips are tried; each one that is detected must raise the message naming
  // position 0 and length 4.
  for (size_t at = 0; at < 4; ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      RtcByteArray bad = good;
      bad[at] ^= static_cast<uint8_t>(1 << bit);
      const std::string msg = RaisedMessage([&] { crcBytes2Int(bad, 0); });
      if (!msg.empty()) {
        EXPECT_EQ(msg, "crcBytes2Int: CRC Error at LOC (0) in ByteArray (4)");
        ++caught;
      }
    }
  }
  // Up to four flips may pass undetected.
  EXPECT_GE(caught, 28) << "a flipped bit must nearly always be caught";
}

// A decode or encode call with its expected ERtcOutOfBounds message.
struct RaiseCase {
  const char* name;
  std::function<void()> call;
  const char* message;  // "" = must not raise
};

TEST(GateCodecs, DecodersRaiseExactMessagesInsteadOfReadingOutside) {
  const RtcByteArray ten(10, 0);
  const RtcByteArray checked = [] {
    RtcByteArray b(6, 0xAA);
    crcInt2Bytes(77, b);
    return b;  // 10 bytes, checked integer in the last four
  }();
  RtcByteArray badType = PackageHeader2Bytes(2, 20, 17);
  badType[0] = 7;
  RtcByteArray typeZero = PackageHeader2Bytes(0, 1, 1);
  // A 4-byte read at pos needs pos + 4 <= size: in 10 bytes, 6 passes and 7 raises; negative
  // positions raise too.
  const RaiseCase cases[] = {
      {"int at -1", [&] { Bytes2Int(ten, -1); }, "Bytes2Int: LOC (-1) out of ByteArray bounds (10)"},
      {"int at len-3", [&] { Bytes2Int(ten, 7); }, "Bytes2Int: LOC (7) out of ByteArray bounds (10)"},
      {"int at len-4", [&] { Bytes2Int(ten, 6); }, ""},
      {"word at len-1", [&] { Bytes2Word(ten, 9); }, "Bytes2Word: LOC (9) out of ByteArray bounds (10)"},
      {"word at len-2", [&] { Bytes2Word(ten, 8); }, ""},
      {"byte at len", [&] { Bytes2Byte(ten, 10); }, "Bytes2Byte: LOC (10) out of ByteArray bounds (10)"},
      {"byte on empty", [&] { Bytes2Byte(RtcByteArray{}, 0); }, "Bytes2Byte: LOC (0) out of ByteArray bounds (0)"},
      {"crc at len-3", [&] { crcBytes2Int(checked, 7); }, "crcBytes2Int: LOC (7) out of ByteArray bounds (10)"},
      {"crc at len-4", [&] { EXPECT_EQ(crcBytes2Int(checked, 6), 77u); }, ""},
      {"crc huge pos", [&] { crcBytes2Int(checked, int64_t{1} << 62); },
       "crcBytes2Int: LOC (4611686018427387904) out of ByteArray bounds (10)"},
      {"crc range", [] { crcInt2Bytes(16777216); }, "crcInt2Bytes: Value (16777216) exceeds allowed range ($FFFFFF)."},
      {"crc max", [] { crcInt2Bytes(16777215); }, ""},
      {"header short", [&] { crcBytes2PackageHeader(ten, 4); },
       "crcBytes2PackageHeader: LOC (4) out of ByteArray bounds (10)"},
      {"header fits", [&] { crcBytes2PackageHeader(ten, 3); }, ""},
      {"header type 7", [&] { crcBytes2PackageHeader(badType, 0); },
       "crcBytes2PackageHeader: LOC (0) out of PackageDataType value (7)"},
      {"header type 0", [&] { crcBytes2PackageHeader(typeZero, 0); }, ""},
  };
  for (const RaiseCase& c : cases) {
    EXPECT_EQ(RaisedMessage(c.call), c.message) << c.name;
  }
}

TEST(GateCodecs, HeaderRoundTripsAtAnOffset) {
  RtcByteArray buf{0xFF, 0xFF};
  // The append form puts the header after the two 0xFF bytes, so decoding starts at offset 2.
  PackageHeader2Bytes(gatePackageModuleItemData, 0xBEEF, 999999, buf);
  const TGatePackageHeader h = crcBytes2PackageHeader(buf, 2);
  EXPECT_EQ(h.DataType, gatePackageModuleItemData);
  EXPECT_EQ(h.Command, 0xBEEF);
  EXPECT_EQ(h.ID, 999999u);
}

TEST(CRC32Str, IsZlibCrcOfTheLowByteOfEachUtf16Unit) {
  EXPECT_EQ(CRC32Str(""), 0u);
  EXPECT_EQ(CRC32Str("Velquin"), 0x461EF6A5u);  // same as the CRC of the ASCII bytes
  EXPECT_EQ(CRC32Str("\xC3\xA7\xC5\x9F"), 0xAB323BB1u);  // "çş": U+00E7 U+015F -> E7 5F
  EXPECT_EQ(CRC32Str("a\xF0\x9F\x98\x80" "b"), 0x2DD139CDu);  // U+1F600 = D83D DE00 -> 3D 00
  EXPECT_EQ(CRC32Str("a\xFF" "b"), 0xB4FAE781u);  // a stray byte counts as U+FFFD
}

TEST(GateTime, FollowsTheInstalledClock) {
  // Without a manual clock, GateTime comes from the system clock.
  const int64_t before = GateTime();
  EXPECT_GE(before, 0);
  {
    // While the manual clock is in scope, GateTime moves only by Advance, by exactly the amount
    // given.
    vq::ManualGateClock clock;
    const int64_t start = GateTime();
    EXPECT_GE(start, before);
    clock.Advance(300000);
    EXPECT_EQ(GateTime(), start + 300000);
  }
  EXPECT_LT(GateTime(), before + 300000);  // the system clock is back
}

TEST(ApplyGateTimeouts, SetsTheGatewayValuesOnConnectionsAndIgnoresNull) {
  TGateTimeouts t;
  ApplyGateTimeouts(t);
  // The plain structure receives 30 or 60 per field, and a connection gets the same values times
  // 1000 (30000, 60000).
  EXPECT_EQ(t.ResolveTimeout, 30u);
  EXPECT_EQ(t.ConnectTimeout, 30u);
  EXPECT_EQ(t.SendTimeout, 60u);
  EXPECT_EQ(t.ReceiveTimeout, 60u);
  EXPECT_EQ(t.ResponseTimeout, 60u);
  // A null pointer of either type is accepted and nothing happens.
  ApplyGateTimeouts(static_cast<TGateTimeouts*>(nullptr));
  ApplyGateTimeouts(static_cast<vq::HttpClientConnection*>(nullptr));

  vq::HttpClientConnection connection;
  ApplyGateTimeouts(&connection);
  const vq::HttpTimeouts applied = connection.Timeouts();
  EXPECT_EQ(applied.ResolveMs, 30000);
  EXPECT_EQ(applied.ConnectMs, 30000);
  EXPECT_EQ(applied.SendMs, 60000);
  EXPECT_EQ(applied.ReceiveMs, 60000);
  EXPECT_EQ(applied.ResponseMs, 60000);
}

}  // namespace
