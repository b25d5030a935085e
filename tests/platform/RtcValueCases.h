/*
 * Supplies a named list of TRtcValue cases that the code-form tests and the JSON tests share.
 * Those tests round-trip each case on its own and also gather all of them into one record. The
 * names differ even without regard to case, so that record holds one field per case.
 */
#pragma once
// One value of every kind, with the edge values that a codec can get wrong.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/RtcValue.h"

namespace vqtest {

// Name serves both as a field name in the combined record and as a trace label in the tests.
struct ValueCase {
  std::string Name;
  TRtcValue Value;
};

// Copies the bits into a double with memcpy, so a case can name an exact bit pattern, such as a
// NaN with a payload, that no arithmetic expression would reliably give.
inline double FromBits(uint64_t bits) {
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline std::vector<ValueCase> EveryKind() {
  using L = std::numeric_limits<double>;
  std::string allBytes;
  // allBytes holds every byte value from 0 to 255 exactly once, so string and byte-array codecs
  // must carry zero bytes and bytes above 0x7F intact.
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  std::vector<ValueCase> cases;
  const auto add = [&](std::string name, TRtcValue v) { cases.push_back({std::move(name), std::move(v)}); };
  add("null", TRtcValue());
  add("true", TRtcValue().setBoolean(true));
  add("false", TRtcValue().setBoolean(false));
  add("int zero", TRtcValue().setInteger(0));
  add("int min", TRtcValue().setInteger(INT32_MIN));
  add("int max", TRtcValue().setInteger(INT32_MAX));
  add("card zero", TRtcValue().setCardinal(0));
  add("card max", TRtcValue().setCardinal(UINT32_MAX));
  add("large min", TRtcValue().setLargeInt(INT64_MIN));
  add("large max", TRtcValue().setLargeInt(INT64_MAX));
  add("float zero", TRtcValue().setFloat(0.0));
  add("float minus zero", TRtcValue().setFloat(-0.0));
  add("float tenth", TRtcValue().setFloat(0.1));
  add("float max", TRtcValue().setFloat(L::max()));
  add("float denormal", TRtcValue().setFloat(L::denorm_min()));
  add("float inf", TRtcValue().setFloat(L::infinity()));
  add("float minus inf", TRtcValue().setFloat(-L::infinity()));
  add("float nan", TRtcValue().setFloat(L::quiet_NaN()));
  add("float nan payload", TRtcValue().setFloat(FromBits(0xFFF0000000000123ULL)));
  add("date-time", TRtcValue().setDateTime(45413.5123456789));
  // Day zero is 1899-12-30, as the ISO test shows, so -1.25 is a time on the day before, checking
  // that negative date-times survive.
  add("date-time before 1899", TRtcValue().setDateTime(-1.25));
  add("date-time minus zero", TRtcValue().setDateTime(-0.0));
  add("string empty", TRtcValue().setString(""));
  add("string all bytes", TRtcValue().setString(allBytes));
  add("text Turkish", TRtcValue().setText("\xC3\x87" "a\xC4\x9Fr\xC4\xB1 \xC5\x9Fi\xC5\x9F \xC4\xB0"));
  add("text empty", TRtcValue().setText(""));
  add("wide string emoji", TRtcValue().setWideString("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"));
  add("wide string braces", TRtcValue().setWideString("{1:a}[];n"));
  add("bytes empty", TRtcValue().setByteArray({}));
  add("bytes all", TRtcValue().setByteArray(RtcByteArray(allBytes.begin(), allBytes.end())));
  add("record empty", TRtcValue(TRtcRecord()));
  add("array empty", TRtcValue(TRtcArray()));
  TRtcRecord nested;
  // Covers a non-ASCII field name, an array holding a null followed by a record, and an empty
  // field name inside that record. Each chained call works on the child that the previous call
  // created.
  nested.setWideString("\xC3\xA7", "name with non-ASCII").newArray("a").addNull().newRecord().setBoolean("", true);
  add("record nested", TRtcValue(nested));
  return cases;
}

}  // namespace vqtest
