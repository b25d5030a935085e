/*
 * Tests the code form, a compact text encoding of TRtcValue, together with the value model itself.
 * In the code form a record is a pair of braces holding fields, each written as the name's length,
 * ':', the name, a one-letter type marker and the value. Numbers end with ';', strings and byte
 * arrays carry their own length, and arrays are brackets holding bare values. Parse errors carry
 * the byte position where they were found. The model tests cover conversions between kinds,
 * missing fields, case-blind names, automatic creation of nested values, deep copies and array
 * growth.
 */
#include "platform/RtcValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "RtcValueCases.h"
#include "platform/RtcDateTime.h"

namespace {

using vqtest::EveryKind;

// ---- code form round trips ----

TEST(RtcCodeForm, EveryKindRoundTripsAloneInARecordAndInAnArray) {
  TRtcRecord rec;
  TRtcArray arr;
  for (const auto& c : EveryKind()) {
    SCOPED_TRACE(c.Name);
    const TRtcValue back = TRtcValue::FromCode(c.Value.toCode());
    EXPECT_EQ(back.ValueType(), c.Value.ValueType());
    EXPECT_EQ(back, c.Value) << c.Value.toCode();
    rec.setValue(c.Name, c.Value);
    arr.Add(c.Value);
  }
  const TRtcRecord recBack = TRtcRecord::FromCode(rec.toCode());
  EXPECT_EQ(recBack, rec);
  ASSERT_EQ(recBack.FieldCount(), rec.FieldCount());
  // Record equality ignores field order, so order is checked separately, by comparing the names at
  // each index.
  for (size_t i = 0; i < rec.FieldCount(); ++i) EXPECT_EQ(recBack.FieldName(i), rec.FieldName(i)) << "keeps field order";
  EXPECT_EQ(TRtcArray::FromCode(arr.toCode()), arr);
  // toCodeEx and FromCodeEx are a second writer and reader pair, and they must round-trip the same
  // record.
  EXPECT_EQ(TRtcRecord::FromCodeEx(rec.toCodeEx()), rec);
}

TEST(RtcCodeForm, NestedRecordsAndArraysRoundTrip) {
  TRtcRecord rec;
  // With auto-create on, asRecord and asArray on a missing name create the nested value, so the
  // chains below build the whole tree.
  rec.setAutoCreate(true);
  rec.asRecord("lr").setCardinal("i", 7).setDateTime("c", 45000.25);
  TRtcArray& servers = rec.asArray("s");
  for (int i = 0; i < 3; ++i) {
    TRtcRecord& s = servers.newRecord();
    s.setWideString("c", "SRV" + std::to_string(i)).setInteger("p", 27400 + i);
    s.asRecord("ipl").asArray("l").newRecord().setString("a", "10.0.0." + std::to_string(i));
  }
  // servers ends up with 3 records, a null and an array holding an empty array, which is the count
  // of 5 checked below.
  servers.addNull();
  servers.newArray().newArray();  // [[ ]] inside
  rec.newRecord("empty");
  rec.newArray("none");

  const TRtcRecord back = TRtcRecord::FromCode(rec.toCode());
  EXPECT_EQ(back, rec);
  EXPECT_EQ(back.asArray("s").asRecord(2).asRecord("ipl").asArray("l").asRecord(0).asString("a"), "10.0.0.2");
  EXPECT_EQ(back.ValueType("empty"), rtc_Record);
  EXPECT_EQ(back.ValueType("none"), rtc_Array);
  EXPECT_EQ(back.asArray("s").ValueType(3), rtc_Null);
  EXPECT_EQ(back.asArray("s").Count(), 5u);
}

// Stored files and messages depend on these bytes staying the same.
TEST(RtcCodeForm, WritesTheDocumentedBytes) {
  TRtcRecord rec;
  rec.setInteger("i", -5).setCardinal("c", 7).setLargeInt("l", 1LL << 40).setBoolean("b", true).setNull("n");
  rec.setFloat("f", 0.5).setDateTime("d", 45000.25).setString("s", "ab").setText("t", "\xC3\xA7");
  rec.setWideString("w", "").setByteArray("y", {0, 255});
  rec.newArray("a").addBoolean(false).newRecord();
  using namespace std::string_literals;
  // Reading the first field, 1:ii-5; is the name length 1, the name i, the marker i, the value -5
  // and ';'. Booleans and nulls need no terminator (bT, nn). Strings, text and byte arrays give a
  // byte count first: ss2:ab, tt2: for a two-byte UTF-8 character, and 0: for the empty wide
  // string. The s suffix makes a std::string so the embedded zero byte is kept.
  EXPECT_EQ(rec.toCode(), "{1:ii-5;1:cc7;1:ll1099511627776;1:bT1:nn1:ff0.5;1:dd45000.25;1:ss2:ab1:tt2:\xC3\xA7"
                          "1:ww0:1:yb2:\x00\xFF" "1:a[F{}]}"s);
  EXPECT_EQ(TRtcArray().toCode(), "[]");
  // The field named i carries the marker c, which shows that the kind comes from the marker and
  // not from the name.
  const TRtcRecord documented = TRtcRecord::FromCode("{1:pi5;1:ew7:a@b.com2:lr{1:ic42;1:cd45000.25;}}");
  EXPECT_EQ(documented.asRecord("lr").ValueType("i"), rtc_Cardinal);
  EXPECT_EQ(documented.asWideString("e"), "a@b.com");
  // A bare null value is written as the single marker n.
  EXPECT_EQ(TRtcValue().toCode(), "n");
}

// ---- parser faults ----

struct BadCode {
  const char* Name;
  std::string Input;
  // The byte offset the error must report; what() must also contain it as "at byte N".
  size_t Position;
  const char* Message;  // part of what()
};

TEST(RtcCodeForm, BadInputFailsWithItsPosition) {
  const std::string deep = std::string(kRtcMaxNesting + 1, '[') + std::string(kRtcMaxNesting + 1, ']');
  // "{1:" fails at 1, where the length starts, because it announces 1 byte with 0 left. The
  // 20-digit length fails at 24, its twentieth digit. The deep case fails at 4+kRtcMaxNesting-1,
  // the bracket that goes one level too far, since the enclosing record counts as the first level.
  const BadCode cases[] = {
      {"empty", "", 0, "unexpected end of input"},
      {"not a record", "[]", 0, "expected a record"},
      {"truncated name", "{1:", 1, "announced length 1 exceeds the 0 bytes left"},
      {"truncated value", "{1:a", 4, "unexpected end of input"},
      {"truncated number", "{1:ai5", 6, "expected ';'"},
      {"truncated record", "{1:ai5;", 7, "expected a field name or '}'"},
      {"wrong type marker", "{1:aZ}", 4, "unknown type marker 'Z'"},
      {"control byte marker", "{1:a\x01}", 4, "unknown type marker 0x01"},
      {"huge announced length", "{1:as99999999999999:x}", 5, "announced length 99999999999999 exceeds the 2 bytes left"},
      {"length too long", "{1:as12345678901234567890:x}", 24, "too many digits"},
      {"name without length", "{a:i1;}", 1, "expected a length"},
      {"length without colon", "{1ai1;}", 2, "expected ':'"},
      {"integer overflow", "{1:ai2147483648;}", 5, "out of range"},
      {"negative cardinal", "{1:ac-1;}", 5, "expected a decimal number"},
      {"large int overflow", "{1:al9223372036854775808;}", 5, "out of range"},
      {"bad float", "{1:affoo;}", 5, "malformed floating-point"},
      {"float without end", "{1:af1.5", 5, "end of input"},
      {"float too long", "{1:af" + std::string(100, '1') + ";}", 5, "too long"},
      {"trailing bytes", "{}x", 2, "unexpected bytes after the value"},
      {"deep nesting", "{1:a" + deep + "}", 4 + kRtcMaxNesting - 1, "nested deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TRtcRecord::FromCode(c.Input);
      ADD_FAILURE() << "parsed";
    } catch (const ERtcCodeFormError& e) {
      EXPECT_EQ(e.Position(), c.Position) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("at byte " + std::to_string(c.Position)), std::string::npos) << e.what();
    }
  }
}

TEST(RtcCodeForm, EveryTruncationOfAValidCodeIsAnError) {
  TRtcRecord rec;
  for (const auto& c : EveryKind()) rec.setValue(c.Name, c.Value);
  rec.newRecord("n").newArray("a").addText("x");
  const std::string code = rec.toCode();
  // Every strict prefix, from empty to one byte short, must fail with a position inside the bytes
  // given. This catches a reader that accepts a cut-off number or string as complete.
  for (size_t n = 0; n < code.size(); ++n) {
    try {
      TRtcRecord::FromCode(std::string_view(code).substr(0, n));
      ADD_FAILURE() << "a prefix of " << n << " bytes parsed";
    } catch (const ERtcCodeFormError& e) {
      EXPECT_LE(e.Position(), n);
    }
  }
}

TEST(RtcCodeForm, NestingLimitHoldsForReadingAndWriting) {
  const int limit = kRtcMaxNesting;
  const std::string atLimit = std::string(limit, '[') + std::string(limit, ']');
  EXPECT_NO_THROW(TRtcArray::FromCode(atLimit));
  EXPECT_THROW(TRtcArray::FromCode("[" + atLimit + "]"), ERtcCodeFormError);

  TRtcArray tooDeep;
  TRtcArray* inner = &tooDeep;
  // The loop adds limit-1 arrays under tooDeep, giving exactly limit levels, which toCode still
  // writes. One more level makes the writer throw the same error type the reader throws.
  for (int i = 1; i < limit; ++i) inner = &inner->newArray();
  EXPECT_EQ(tooDeep.toCode(), atLimit);
  inner->newArray();
  EXPECT_THROW(tooDeep.toCode(), ERtcCodeFormError);
}

TEST(RtcCodeForm, DuplicateNamesInInputKeepTheLastValue) {
  // a and A name the same field, so the third field replaces the first one's value while its
  // spelling and position stay.
  const TRtcRecord rec = TRtcRecord::FromCode("{1:ai1;1:bi2;1:Ai3;}");
  EXPECT_EQ(rec.FieldCount(), 2u);
  EXPECT_EQ(rec.FieldName(0), "a");
  EXPECT_EQ(rec.asInteger("a"), 3);
}

// ---- the value model ----

TEST(RtcRecord, MissingFieldsReadAsEmptyValues) {
  // n holds an explicit null and missing has no field at all; both must read the same way.
  TRtcRecord rec;
  rec.setNull("n");
  for (const char* name : {"missing", "n"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(rec.isNull(name));
    EXPECT_EQ(rec.ValueType(name), rtc_Null);
    EXPECT_FALSE(rec.asBoolean(name));
    EXPECT_EQ(rec.asInteger(name), 0);
    EXPECT_EQ(rec.asCardinal(name), 0u);
    EXPECT_EQ(rec.asLargeInt(name), 0);
    EXPECT_EQ(rec.asFloat(name), 0.0);
    EXPECT_EQ(rec.asDateTime(name), 0.0);
    EXPECT_EQ(rec.asString(name), "");
    EXPECT_EQ(rec.asWideString(name), "");
    EXPECT_TRUE(rec.asByteArray(name).empty());
    // std::as_const selects the const readers, which return empty values here. The non-const
    // asRecord and asArray throw for a missing name unless auto-create is on.
    EXPECT_EQ(std::as_const(rec).asRecord(name).FieldCount(), 0u);
    EXPECT_EQ(std::as_const(rec).asArray(name).Count(), 0u);
  }
  EXPECT_EQ(rec.FieldCount(), 1u) << "reading creates nothing";
  // An index past the end gives an empty name and a null value rather than an error.
  EXPECT_EQ(rec.FieldName(5), "");
  EXPECT_TRUE(rec.FieldValue(5).isNull());
  EXPECT_TRUE(TRtcArray().isNull(3));
  EXPECT_EQ(TRtcArray().asString(3), "");
}

// One row: a stored value, what a reader asks for, and what it gets (or that it throws).
struct Conversion {
  const char* Name;
  TRtcValue Stored;
  TRtcValueTypes Asked;
  TRtcValue Expected;  // null = ERtcConvertError expected
};

// Shortens the chained setter rows below; each call starts from a null value.
TRtcValue V() { return TRtcValue(); }

TEST(RtcValue, ReadersConvertBetweenKindsWhereTheValueSurvives) {
  // A conversion succeeds only when the value survives it. Integer -5 read as Cardinal throws
  // because it is negative, and Cardinal 4000000000 read as Integer throws because it exceeds
  // INT32_MAX. Float -3.9 truncates toward zero to -3. Readings of text trim spaces, and boolean
  // readings ignore letter case, but trailing junk such as 12abc is rejected.
  const Conversion cases[] = {
      {"string as wide string", V().setString("d"), rtc_WideString, V().setWideString("d")},
      {"wide string as string", V().setWideString("\xC3\xA7" "a"), rtc_String, V().setString("\xC3\xA7" "a")},
      {"text as wide string", V().setText("x"), rtc_WideString, V().setWideString("x")},
      {"integer as large int", V().setInteger(-5), rtc_LargeInt, V().setLargeInt(-5)},
      {"integer as cardinal", V().setInteger(5), rtc_Cardinal, V().setCardinal(5)},
      {"negative integer as cardinal", V().setInteger(-5), rtc_Cardinal, V()},
      {"cardinal above int32 as integer", V().setCardinal(4000000000u), rtc_Integer, V()},
      {"cardinal as large int", V().setCardinal(4000000000u), rtc_LargeInt, V().setLargeInt(4000000000LL)},
      {"large int as cardinal", V().setLargeInt(4294967295LL), rtc_Cardinal, V().setCardinal(4294967295u)},
      {"large int too big for cardinal", V().setLargeInt(4294967296LL), rtc_Cardinal, V()},
      {"large int min as integer", V().setLargeInt(INT64_MIN), rtc_Integer, V()},
      {"float truncated to integer", V().setFloat(-3.9), rtc_Integer, V().setInteger(-3)},
      {"float too big for integer", V().setFloat(2147483648.0), rtc_Integer, V()},
      {"NaN as integer", V().setFloat(NAN), rtc_LargeInt, V()},
      {"date-time as float", V().setDateTime(45000.5), rtc_Float, V().setFloat(45000.5)},
      {"boolean as integer", V().setBoolean(true), rtc_Integer, V().setInteger(1)},
      {"integer as boolean", V().setInteger(7), rtc_Boolean, V().setBoolean(true)},
      {"boolean as text", V().setBoolean(false), rtc_Text, V().setText("false")},
      {"text TRUE as boolean", V().setText(" TRUE "), rtc_Boolean, V().setBoolean(true)},
      {"text 0 as boolean", V().setString("0"), rtc_Boolean, V().setBoolean(false)},
      {"address as boolean", V().setWideString("Cad. 5"), rtc_Boolean, V()},
      {"decimal text as integer", V().setWideString(" 27400"), rtc_Integer, V().setInteger(27400)},
      {"signed text as integer", V().setString("+12"), rtc_Integer, V().setInteger(12)},
      {"empty text as integer", V().setString(""), rtc_Integer, V().setInteger(0)},
      {"words as integer", V().setString("abc"), rtc_Integer, V()},
      {"text 12abc as integer", V().setString("12abc"), rtc_Integer, V()},
      {"text as float", V().setString("2.5e3"), rtc_Float, V().setFloat(2500)},
      {"integer as text", V().setInteger(-42), rtc_String, V().setString("-42")},
      {"cardinal as text", V().setCardinal(4294967295u), rtc_WideString, V().setWideString("4294967295")},
      {"float as text", V().setFloat(0.1), rtc_Text, V().setText("0.1")},
      {"date-time as text", V().setDateTime(vq::EncodeDate(2024, 5, 1) + 0.5), rtc_String,
       V().setString("2024-05-01T12:00:00.000")},
      {"ISO text as date-time", V().setWideString("2024-05-01 06:00"), rtc_DateTime,
       V().setDateTime(vq::EncodeDate(2024, 5, 1) + 0.25)},
      {"number text as date-time", V().setString("45000.5"), rtc_DateTime, V().setDateTime(45000.5)},
      {"bad date text", V().setString("2024-02-30"), rtc_DateTime, V()},
      {"bytes as string", V().setByteArray({'h', 'i', 0xFF}), rtc_String, V().setString("hi\xFF")},
      {"string as bytes", V().setString("hi"), rtc_ByteArray, V().setByteArray({'h', 'i'})},
      {"record as text", TRtcValue(TRtcRecord()), rtc_String, V()},
      {"array as integer", TRtcValue(TRtcArray()), rtc_Integer, V()},
      {"integer as record", V().setInteger(1), rtc_Record, V()},
      {"integer as bytes", V().setInteger(1), rtc_ByteArray, V()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each read uses the asked reader and wraps the result back into a value with the matching
    // setter, so one row type serves every kind. EXPECT_EQ compares the results, and EXPECT_THROW
    // catches the conversion failure.
    const auto read = [&]() -> TRtcValue {
      const TRtcValue& s = c.Stored;
      switch (c.Asked) {
        case rtc_Boolean: return V().setBoolean(s.asBoolean());
        case rtc_Integer: return V().setInteger(s.asInteger());
        case rtc_Cardinal: return V().setCardinal(s.asCardinal());
        case rtc_LargeInt: return V().setLargeInt(s.asLargeInt());
        case rtc_Float: return V().setFloat(s.asFloat());
        case rtc_DateTime: return V().setDateTime(s.asDateTime());
        case rtc_String: return V().setString(s.asString());
        case rtc_Text: return V().setText(s.asText());
        case rtc_WideString: return V().setWideString(s.asWideString());
        case rtc_ByteArray: return V().setByteArray(s.asByteArray());
        case rtc_Record: return TRtcValue(s.asRecord());
        default: return TRtcValue(s.asArray());
      }
    };
    if (c.Expected.isNull())
      EXPECT_THROW(read(), ERtcConvertError);
    else
      EXPECT_EQ(read(), c.Expected);
  }
}

TEST(RtcRecord, FieldNamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
  for (int extra : {0, 40}) {  // small records and large ones (with the name index)
    SCOPED_TRACE(extra);
    TRtcRecord rec;
    for (int i = 0; i < extra; ++i) rec.setInteger("f" + std::to_string(i), i);
    rec.setWideString("EMail", "a@b.c");
    // The same name in another case changes the value, but the field keeps the spelling EMail and
    // its position.
    rec.setWideString("email", "x@y.z");
    EXPECT_EQ(rec.FieldCount(), static_cast<size_t>(extra) + 1);
    EXPECT_EQ(rec.FieldName(extra), "EMail");
    EXPECT_EQ(rec.asWideString("EMAIL"), "x@y.z");
    EXPECT_EQ(rec.asInteger("F7"), extra ? 7 : 0);
    EXPECT_TRUE(rec.isNull("e\xC4\xB0mail")) << "only ASCII letters fold";
    // Remove also matches without regard to case; a second Remove returns false because the field
    // is already gone.
    EXPECT_TRUE(rec.Remove("eMAIL"));
    EXPECT_FALSE(rec.Remove("email"));
    EXPECT_TRUE(rec.isNull("EMail"));
    if (extra) EXPECT_EQ(rec.asInteger("f39"), 39) << "lookups still work after a removal";
  }
}

TEST(RtcRecord, AutoCreateMakesNestedValuesOnlyWhenSwitchedOn) {
  TRtcRecord plain;
  // Without auto-create, a missing nested name throws ERtcValueError, while a name that holds
  // another kind throws ERtcConvertError.
  EXPECT_THROW(plain.asRecord("r"), ERtcValueError);
  EXPECT_THROW(plain.asArray("l"), ERtcValueError);
  plain.setInteger("i", 1);
  EXPECT_THROW(plain.asRecord("i"), ERtcConvertError);

  TRtcRecord rec;
  rec.setAutoCreate(true);
  // asRecord(2) on an empty array fills indexes 0 and 1 with nulls and puts a new record at index
  // 2, giving a count of 3.
  rec.asRecord("ip").asArray("l").asRecord(2).setString("a", "10.0.0.1");
  const TRtcArray& l = rec.asRecord("ip").asArray("l");
  EXPECT_EQ(l.Count(), 3u);
  EXPECT_TRUE(l.isNull(0));
  EXPECT_EQ(l.asRecord(2).asString("a"), "10.0.0.1");
  EXPECT_TRUE(rec.asRecord("ip").AutoCreate()) << "nested values inherit the mode";

  TRtcRecord parsed = TRtcRecord::FromCode("{2:ip{}}");
  EXPECT_THROW(parsed.asRecord("ip").asArray("l"), ERtcValueError);
  parsed.setAutoCreate(true);
  EXPECT_NO_THROW(parsed.asRecord("ip").asArray("l")) << "an existing nested record takes the mode on access";
}

TEST(RtcRecord, NestedReferencesSurviveGrowthOfTheParent) {
  TRtcRecord rec;
  // The references are taken before 100 more fields and elements are added, and they must still
  // reach the same children after the parents grow.
  TRtcRecord& first = rec.newRecord("first");
  TRtcArray arr;
  TRtcRecord& element = arr.newRecord();
  for (int i = 0; i < 100; ++i) {
    rec.setInteger("f" + std::to_string(i), i);
    arr.addInteger(i);
  }
  first.setInteger("x", 1);
  element.setInteger("y", 2);
  EXPECT_EQ(rec.asRecord("first").asInteger("x"), 1);
  EXPECT_EQ(arr.asRecord(0).asInteger("y"), 2);
}

TEST(RtcRecord, CopiesAreDeepAndEqualityIgnoresFieldOrder) {
  TRtcRecord a;
  a.setInteger("x", 1).newRecord("n").setText("t", "v");
  TRtcRecord b = a;
  b.asRecord("n").setText("t", "changed");
  EXPECT_EQ(a.asRecord("n").asText("t"), "v");
  EXPECT_NE(a, b);

  TRtcRecord c;
  c.newRecord("N").setText("T", "v");
  c.setInteger("X", 1);
  EXPECT_EQ(a, c);
  c.setLargeInt("x", 1);
  EXPECT_NE(a, c) << "kinds must match too";

  TRtcRecord self;
  self.newRecord("inner").setInteger("v", 3);
  // The right-hand side is a child of self, so the assignment must take its contents before
  // replacing self's own. The move forms below check the same case for records and arrays.
  self = self.asRecord("inner");  // assigning a part of itself
  EXPECT_EQ(self.asInteger("v"), 3);
  self.newRecord("inner").newArray("a").addInteger(4);
  self = std::move(self.asRecord("inner"));
  EXPECT_EQ(self.asArray("a").asInteger(0), 4);
  TRtcArray list;
  list.newArray().addInteger(5);
  list = std::move(list.asArray(0));
  EXPECT_EQ(list.asInteger(0), 5);

  TRtcValue moved(std::move(a));
  EXPECT_EQ(moved.asRecord().asInteger("x"), 1);
  TRtcValue from = std::move(moved);
  EXPECT_TRUE(moved.isNull());  // NOLINT(bugprone-use-after-move): a moved-from value is null
}

TEST(RtcArray, WritesGrowAndDeleteShifts) {
  TRtcArray arr;
  // setInteger(2, ...) on an empty array puts nulls at 0 and 1, and addString then appends at 3,
  // so the count is 4.
  arr.setInteger(2, 5).addString("s");
  ASSERT_EQ(arr.Count(), 4u);
  EXPECT_TRUE(arr.isNull(0));
  EXPECT_EQ(arr.asInteger(2), 5);
  EXPECT_TRUE(arr.Delete(0));
  // After Delete(0) every later element moves down by one, so s is now at index 2.
  EXPECT_EQ(arr.asString(2), "s");
  EXPECT_FALSE(arr.Delete(10));
  // Index 0 now holds the former null at index 1, and without auto-create asRecord on it throws.
  EXPECT_THROW(arr.asRecord(0), ERtcValueError);
  arr.Clear();
  EXPECT_EQ(arr.Count(), 0u);
}

TEST(RtcDateTime, IsoTextConversions) {
  std::string text;
  // Day zero is 1899-12-30 at midnight. For -1.25 the whole part goes back one day and the
  // fraction 0.25 adds 6 hours, giving 1899-12-29T06:00.
  ASSERT_TRUE(vq::DateTimeToIso(0, text));
  EXPECT_EQ(text, "1899-12-30T00:00:00.000");
  ASSERT_TRUE(vq::DateTimeToIso(-1.25, text));
  EXPECT_EQ(text, "1899-12-29T06:00:00.000");
  // 0.9999999999 of a day falls short of midnight by under a millisecond, so rounding to
  // milliseconds carries the time into 1 March; 2024 is a leap year, so 29 February itself is
  // valid.
  ASSERT_TRUE(vq::DateTimeToIso(vq::EncodeDate(2024, 2, 29) + 0.9999999999, text));
  EXPECT_EQ(text, "2024-03-01T00:00:00.000") << "rounding carries into the next day";
  EXPECT_FALSE(vq::DateTimeToIso(NAN, text));
  // Like NaN, 1e9 days lies outside the range the conversion accepts, so it returns false.
  EXPECT_FALSE(vq::DateTimeToIso(1e9, text));
  TDateTime d = 0;
  EXPECT_TRUE(vq::IsoToDateTime("1899-12-29T06:00:00", d));
  EXPECT_EQ(d, -1.25);
  // These are rejected: 29 February in a non-leap year, month 13, hour 24, a time without minutes,
  // an unpadded month and day, and a zone suffix.
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-01-01T24:00", "2024-01-01T10", "2024-1-1", "2024-01-01Z"})
    EXPECT_FALSE(vq::IsoToDateTime(bad, d)) << bad;
}

}  // namespace
