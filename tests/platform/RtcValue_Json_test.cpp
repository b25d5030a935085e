/*
 * Tests the JSON form of records, arrays and values. Kinds with no native JSON form are written as
 * one-key objects whose key is '@' followed by a type letter. A field name that itself starts with
 * '@' is escaped by doubling it, so the reader can tell names from tags. The tests cover round
 * trips, the exact written text, kind inference from plain JSON, error positions, the nesting
 * limit, invalid UTF-8 and large records.
 */
#include <gtest/gtest.h>

#include "RtcValueCases.h"
#include "platform/RtcValue.h"

namespace {

TEST(RtcJson, EveryKindRoundTrips) {
  TRtcRecord rec;
  for (const auto& c : vqtest::EveryKind()) {
    SCOPED_TRACE(c.Name);
    const std::string json = c.Value.toJSON();
    EXPECT_EQ(TRtcValue::FromJSON(json), c.Value) << json;
    rec.setValue(c.Name, c.Value);
  }
  // These names would look like type tags if written as they are; reading them back unchanged
  // shows that field names are escaped.
  rec.setInteger("@tag-like name", 1).setInteger("@@", 2).setInteger("@c", 3);
  const TRtcRecord back = TRtcRecord::FromJSON(rec.toJSON(2));
  EXPECT_EQ(back, rec);
  EXPECT_EQ(back.FieldName(0), rec.FieldName(0)) << "keeps field order";
  EXPECT_EQ(back.asInteger("@c"), 3);
}

TEST(RtcJson, WritesTheDocumentedConvention) {
  TRtcRecord rec;
  rec.setInteger("i", 5).setCardinal("c", 7).setLargeInt("l", -1).setFloat("f", 0.5).setDateTime("d", 45000.25);
  rec.setString("s", "\xE7").setText("t", "x").setWideString("w", "\xC3\xA7").setByteArray("b", {1, 2, 3, 4});
  rec.setNull("n").setBoolean("o", true).setInteger("@x", 0).newArray("a").addFloat(-std::numeric_limits<double>::infinity());
  // Integers, floats, booleans, null, wide strings and arrays use plain JSON. Cardinal, large int,
  // date-time, string, text and byte-array values get a tagged object, with the bytes written in
  // base64 and the string's single byte written as a two-byte UTF-8 sequence. The name '@x' is
  // written as '@@x', and minus infinity is written as the text -inf.
  EXPECT_EQ(rec.toJSON(), R"({"i":5,"c":{"@c":7},"l":{"@l":-1},"f":0.5,"d":{"@d":45000.25},"s":{"@s":")" "\xC3\xA7" R"("},)"
                          R"("t":{"@t":"x"},"w":")" "\xC3\xA7" R"(","b":{"@b":"AQIDBA=="},"n":null,"o":true,"@@x":0,)"
                          R"("a":[{"@f":"-inf"}]})");
}

TEST(RtcJson, ReadsPlainJsonWrittenElsewhere) {
  // Plain JSON carries no tags, so kinds are inferred. A number that fits 32 bits becomes Integer,
  // a larger integer becomes LargeInt, and one beyond the LargeInt range becomes Float, as does a
  // fraction. A string becomes WideString, and an object with an unknown '@' key stays a record.
  const TRtcRecord rec = TRtcRecord::FromJSON(
      R"({"small": 5, "big": 5000000000, "huge": 18446744073709551615, "frac": 1.5, "name": "Çağrı",)"
      R"( "when": {"@d": "2024-05-01T06:00:00"}, "other": {"@zz": 1}})");
  const struct {
    const char* Name;
    TRtcValueTypes Type;
  } expected[] = {{"small", rtc_Integer}, {"big", rtc_LargeInt}, {"huge", rtc_Float}, {"frac", rtc_Float},
                  {"name", rtc_WideString}, {"when", rtc_DateTime}, {"other", rtc_Record}};
  for (const auto& e : expected) EXPECT_EQ(rec.ValueType(e.Name), e.Type) << e.Name;
  // The @d tag accepts ISO text, and reading the date-time back as a string gives ISO text with
  // milliseconds.
  EXPECT_EQ(rec.asString("when"), "2024-05-01T06:00:00.000");
  EXPECT_EQ(rec.asRecord("other").asInteger("@zz"), 1);
}

TEST(RtcJson, BadInputThrowsJsonErrors) {
  // Syntax errors report the byte offset where parsing stopped; for example, input ending after
  // "a": reports 6. Errors in a tag's value, or a top level that is not a record, report npos.
  const struct {
    const char* Json;
    size_t Position;
  } cases[] = {
      {R"({"a": )", 6},
      {R"({"a" 1})", 5},
      {"[1, 2", 5},
      {R"({"c": {"@c": -1}})", ERtcParseError::npos},
      {R"({"c": {"@c": 4294967296}})", ERtcParseError::npos},
      {R"({"s": {"@s": "\u0100"}})", ERtcParseError::npos},
      {R"({"b": {"@b": "AQI"}})", ERtcParseError::npos},
      {"[1]", ERtcParseError::npos},  // not a record
  };
  for (const auto& c : cases) {
    try {
      TRtcRecord::FromJSON(c.Json);
      ADD_FAILURE() << c.Json << " parsed";
    } catch (const ERtcJsonError& e) {
      EXPECT_EQ(e.Position(), c.Position) << c.Json << ": " << e.what();
    }
  }
  // An input nested kRtcMaxNesting+1 arrays deep is refused. The same text with the outer pair
  // removed, exactly kRtcMaxNesting levels deep, is accepted.
  const std::string deep = std::string(kRtcMaxNesting + 1, '[') + std::string(kRtcMaxNesting + 1, ']');
  EXPECT_THROW(TRtcArray::FromJSON(deep), ERtcJsonError);
  EXPECT_NO_THROW(TRtcArray::FromJSON(deep.substr(1, deep.size() - 2)));
}

TEST(RtcJson, InvalidUtf8TextIsReplacedNotFatal) {
  TRtcRecord rec;
  rec.setWideString("w", "a\xFF" "b");
  // The stray byte is written and read back as U+FFFD, whose UTF-8 form is EF BF BD, rather than
  // making the round trip fail.
  EXPECT_EQ(TRtcRecord::FromJSON(rec.toJSON()).asWideString("w"), "a\xEF\xBF\xBD" "b");
}

}  // namespace

namespace {

// Large records go through the name index in both parsers; duplicates in any case collapse.
TEST(RtcForms, RecordsWithManyFieldsParseInBothForms) {
  // Each field is written in both forms. In the code form a field is its name's length, ':', the
  // name, the marker i, the value and ';', so f12 gives 3:f12i12;. The final field F4999 matches
  // f4999 without regard to case, so it overwrites that value while the first spelling and
  // position stay.
  std::string code = "{", json = "{";
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "f" + std::to_string(i);
    code += std::to_string(name.size()) + ":" + name + "i" + std::to_string(i) + ";";
    json += "\"" + name + "\":" + std::to_string(i) + ",";
  }
  code += "5:F4999i-1;}";
  json += "\"F4999\":-1}";
  for (const TRtcRecord& rec : {TRtcRecord::FromCode(code), TRtcRecord::FromJSON(json)}) {
    EXPECT_EQ(rec.FieldCount(), 5000u);
    EXPECT_EQ(rec.asInteger("F1234"), 1234);
    EXPECT_EQ(rec.asInteger("f4999"), -1);
    EXPECT_EQ(rec.FieldName(4999), "f4999");
    EXPECT_EQ(TRtcRecord::FromJSON(rec.toJSON()), rec);
  }
}

}  // namespace
