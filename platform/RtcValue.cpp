// TRtcValue: storage and the conversions between kinds that readers apply.
#include "platform/RtcValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <utility>

#include "platform/RtcDateTime.h"
#include "platform/RtcValue_Internal.h"

namespace {

using vq::detail::RtcValueAccess;

// Builds a message from the kind's name, e.g. "cannot read a record value as a boolean", and never
// returns.
[[noreturn]] void CannotConvert(TRtcValueTypes from, const char* to) {
  throw ERtcConvertError(std::string("cannot read a ") + RtcValueTypeName(from) + " value as " + to);
}

// Quotes at most the first 40 bytes of the text and marks a cut with "...", so a long payload does
// not fill the message.
[[noreturn]] void CannotConvertText(std::string_view text, const char* to) {
  constexpr size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  throw ERtcConvertError("cannot read the text \"" + shown + "\" as " + to);
}

// Strips only spaces and tabs at both ends; other whitespace such as a newline stays and counts as
// part of the text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return vq::detail::NamesEqual(a, b); }

// The integer that a value holds or means, for the integer kinds.
template <typename T>
T ReadIntegral(const TRtcValue& v, const char* kindName) {
  // std::in_range compares across signedness without converting, so -1 read as a cardinal or
  // 5000000000 read as an integer throws instead of wrapping.
  const auto fits = [&](auto x) -> T {
    if (!std::in_range<T>(x)) CannotConvert(v.ValueType(), kindName);
    return static_cast<T>(x);
  };
  switch (v.ValueType()) {
    case rtc_Null: return 0;
    case rtc_Boolean: return RtcValueAccess::Get<rtc_Boolean>(v) ? 1 : 0;
    case rtc_Integer: return fits(RtcValueAccess::Get<rtc_Integer>(v));
    case rtc_Cardinal: return fits(RtcValueAccess::Get<rtc_Cardinal>(v));
    case rtc_LargeInt: return fits(RtcValueAccess::Get<rtc_LargeInt>(v));
    case rtc_Float:
    case rtc_DateTime: {
      const double d = std::trunc(v.asFloat());
      // Both bounds are exact in a double: 0 or -2^(digits), and 2^(digits).
      const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
      // The negated form makes a NaN throw too, because NaN fails every comparison. For int32_t
      // the range is [-2^31, 2^31): 2147483647.9 truncates to 2147483647 and passes, while
      // 2147483648.0 throws. For uint32_t, -0.5 truncates to -0.0, which compares equal to 0 and
      // reads as 0.
      if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) && d < upper)) CannotConvert(v.ValueType(), kindName);
      return static_cast<T>(d);
    }
    case rtc_String:
    case rtc_Text:
    case rtc_WideString: {
      const std::string_view text = TrimBlanks(RtcValueAccess::Text(v));
      // A blank or empty text reads as 0, the same as null.
      if (text.empty()) return 0;
      const char* first = text.data();
      // from_chars accepts no leading '+', so one is skipped here; "+42" reads as 42.
      if (*first == '+') ++first;
      T result{};
      const auto [end, ec] = std::from_chars(first, text.data() + text.size(), result);
      // Overflow (result_out_of_range), a text with no digits and trailing characters all throw;
      // e.g. "12abc" stops at 'a' and fails the end check.
      if (ec != std::errc() || end != text.data() + text.size()) CannotConvertText(text, kindName);
      return result;
    }
    // Byte arrays, records and arrays have no integer reading.
    default: CannotConvert(v.ValueType(), kindName);
  }
}

}  // namespace

const char* RtcValueTypeName(TRtcValueTypes type) {
  static constexpr const char* kNames[] = {"null",      "boolean", "integer",     "cardinal",   "large integer",
                                           "float",     "date-time", "string",    "text",       "wide string",
                                           "byte array", "record",  "array"};
  // kNames follows the enum order, one name per kind from rtc_Null to rtc_Array; any value past
  // rtc_Array gives "unknown" instead of reading past the table.
  return type <= rtc_Array ? kNames[type] : "unknown";
}

// The message joins the form, the fault and the offset, as in "JSON: <what> at byte 17".
ERtcParseError::ERtcParseError(const std::string& form, const std::string& what, size_t position)
    : ERtcValueError(form + ": " + what + " at byte " + std::to_string(position)), FPosition(position) {}

// Without a position, Position() reports npos and the message has no "at byte" suffix.
ERtcParseError::ERtcParseError(const std::string& form, const std::string& what)
    : ERtcValueError(form + ": " + what), FPosition(npos) {}

namespace vq::detail {

// These three are function-local statics, built once on first use as the language guarantees.
// Const readers return references to them for missing values, so such references stay valid for
// the rest of the program.
const TRtcValue& NullValue() {
  static const TRtcValue kNull;
  return kNull;
}

const TRtcRecord& EmptyRecord() {
  static const TRtcRecord kEmpty;
  return kEmpty;
}

const TRtcArray& EmptyArray() {
  static const TRtcArray kEmpty;
  return kEmpty;
}

// Writes a double so that ParseReal reads the same bits back. The canonical NaN becomes "nan", any
// other NaN becomes '#' and its bit pattern in lowercase hex, infinities become "inf" or "-inf",
// and finite values use the shortest decimal form that round-trips.
void FormatReal(double value, std::string& out) {
  uint64_t bits = 0;
  // The bit pattern is read with memcpy so that NaN payloads can be compared and written exactly.
  std::memcpy(&bits, &value, sizeof bits);
  char buf[32];
  if (std::isnan(value)) {
    if (bits == kCanonicalNaN) {
      out += "nan";
      return;
    }
    // Any other NaN keeps its exact bits.
    buf[0] = '#';
    // At most 16 hex digits, with no leading zeros, follow the '#', which fits well inside the
    // 32-byte buffer.
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, bits, 16);
    out.append(buf, r.ptr);
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, value);  // shortest form that reads back exactly
  out.append(buf, r.ptr);
}

// The inverse of FormatReal; it returns false instead of throwing, so each caller raises its own
// error. Special tokens match exactly and with case: "NaN" or "Inf" fall through to the decimal
// check and fail there.
bool ParseReal(std::string_view token, double& value) {
  if (token == "nan") {
    std::memcpy(&value, &kCanonicalNaN, sizeof value);
    return true;
  }
  if (token == "inf" || token == "-inf") {
    value = token[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (!token.empty() && token[0] == '#') {
    uint64_t bits = 0;
    // '#' needs 1 to 16 hex digits, the most a 64-bit pattern has; "#" alone or 17 digits is
    // rejected.
    if (token.size() < 2 || token.size() > 17) return false;
    // Unsigned from_chars takes no sign and no "0x" prefix, so only bare hex digits pass.
    const auto [end, ec] = std::from_chars(token.data() + 1, token.data() + token.size(), bits, 16);
    if (ec != std::errc() || end != token.data() + token.size()) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  // Plain decimal only: from_chars alone would also take "infinity" or "nan(...)".
  for (const char c : token)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return false;
  // The character check lets exponent forms such as "1e+5" and "-2.5E-3" through; from_chars must
  // then consume the whole token.
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  return ec == std::errc() && end == token.data() + token.size();
}

}  // namespace vq::detail

TRtcValue::TRtcValue(TRtcRecord value) : FData(std::in_place_index<rtc_Record>, std::move(value)) {}
TRtcValue::TRtcValue(TRtcArray value) : FData(std::in_place_index<rtc_Array>, std::move(value)) {}

// A moved-from std::variant keeps its alternative (for instance a moved-from string), so other is
// reset to null explicitly.
TRtcValue::TRtcValue(TRtcValue&& other) noexcept : FData(std::move(other.FData)) { other.FData.emplace<rtc_Null>(); }

TRtcValue& TRtcValue::operator=(const TRtcValue& other) {
  // The copy is built in a temporary, and the move assignment below then takes it over.
  if (this != &other) *this = TRtcValue(other);  // copy first: other may live inside this value
  return *this;
}

TRtcValue& TRtcValue::operator=(TRtcValue&& other) noexcept {
  if (this != &other) {
    Data taken(std::move(other.FData));  // other may live inside this value
    // other is nulled before FData is replaced, because replacing FData may destroy the old
    // contents and other along with them; after that, other must not be touched.
    other.FData.emplace<rtc_Null>();
    FData = std::move(taken);
  }
  return *this;
}

// Every number is compared with 0, so a NaN float reads as true.
bool TRtcValue::asBoolean() const {
  switch (ValueType()) {
    case rtc_Null: return false;
    case rtc_Boolean: return std::get<rtc_Boolean>(FData);
    case rtc_Integer: return std::get<rtc_Integer>(FData) != 0;
    case rtc_Cardinal: return std::get<rtc_Cardinal>(FData) != 0;
    case rtc_LargeInt: return std::get<rtc_LargeInt>(FData) != 0;
    case rtc_Float: return std::get<rtc_Float>(FData) != 0;
    case rtc_DateTime: return std::get<rtc_DateTime>(FData) != 0;
    case rtc_String:
    case rtc_Text:
    case rtc_WideString: {
      const std::string_view text = TrimBlanks(RtcValueAccess::Text(*this));
      // Text accepts only empty, "0", "1", "true" and "false" (the last two in any ASCII case);
      // "yes" or "2" throws.
      if (text.empty() || text == "0" || EqualsNoCase(text, "false")) return false;
      if (text == "1" || EqualsNoCase(text, "true")) return true;
      CannotConvertText(text, "a boolean");
    }
    default: CannotConvert(ValueType(), "a boolean");
  }
}

int32_t TRtcValue::asInteger() const { return ReadIntegral<int32_t>(*this, "an integer"); }
uint32_t TRtcValue::asCardinal() const { return ReadIntegral<uint32_t>(*this, "a cardinal"); }
int64_t TRtcValue::asLargeInt() const { return ReadIntegral<int64_t>(*this, "a large integer"); }

double TRtcValue::asFloat() const {
  switch (ValueType()) {
    case rtc_Null: return 0;
    case rtc_Boolean: return std::get<rtc_Boolean>(FData) ? 1 : 0;
    case rtc_Integer: return std::get<rtc_Integer>(FData);
    case rtc_Cardinal: return std::get<rtc_Cardinal>(FData);
    // A 64-bit integer above 2^53 may be rounded to the nearest double here.
    case rtc_LargeInt: return static_cast<double>(std::get<rtc_LargeInt>(FData));
    case rtc_Float: return std::get<rtc_Float>(FData);
    case rtc_DateTime: return std::get<rtc_DateTime>(FData);
    case rtc_String:
    case rtc_Text:
    case rtc_WideString: {
      const std::string_view text = TrimBlanks(RtcValueAccess::Text(*this));
      double result = 0;
      // The text must be a token ParseReal accepts, so "nan", "inf" and '#' bit patterns read
      // back; a blank text gives 0.
      if (!text.empty() && !vq::detail::ParseReal(text, result)) CannotConvertText(text, "a float");
      return result;
    }
    default: CannotConvert(ValueType(), "a float");
  }
}

TDateTime TRtcValue::asDateTime() const {
  if (ValueType() >= rtc_String && ValueType() <= rtc_WideString) {
    const std::string_view text = TrimBlanks(RtcValueAccess::Text(*this));
    TDateTime result = 0;
    // The checks run in order: a blank text gives 0, then ISO 8601 text is tried, then a plain day
    // count such as "45000.5".
    if (text.empty() || vq::IsoToDateTime(text, result) || vq::detail::ParseReal(text, result)) return result;
    CannotConvertText(text, "a date-time");
  }
  // Byte arrays, records and arrays throw. Every other kind reads as its day count through
  // asFloat, so true is 1 and null is 0.
  if (ValueType() == rtc_ByteArray || ValueType() >= rtc_Record) CannotConvert(ValueType(), "a date-time");
  return asFloat();
}

std::string TRtcValue::asString() const {
  switch (ValueType()) {
    case rtc_Null: return {};
    case rtc_Boolean: return std::get<rtc_Boolean>(FData) ? "true" : "false";
    case rtc_Integer: return std::to_string(std::get<rtc_Integer>(FData));
    case rtc_Cardinal: return std::to_string(std::get<rtc_Cardinal>(FData));
    case rtc_LargeInt: return std::to_string(std::get<rtc_LargeInt>(FData));
    case rtc_Float: {
      std::string out;
      vq::detail::FormatReal(std::get<rtc_Float>(FData), out);
      return out;
    }
    case rtc_DateTime: {
      std::string out;
      // When DateTimeToIso reports failure, the day count is written with FormatReal instead.
      if (!vq::DateTimeToIso(std::get<rtc_DateTime>(FData), out)) vq::detail::FormatReal(std::get<rtc_DateTime>(FData), out);
      return out;
    }
    case rtc_String:
    case rtc_Text:
    case rtc_WideString: return std::string(RtcValueAccess::Text(*this));
    case rtc_ByteArray: {
      const auto& bytes = std::get<rtc_ByteArray>(FData);
      // Each byte becomes one char unchanged, with no encoding check.
      return std::string(bytes.begin(), bytes.end());
    }
    default: CannotConvert(ValueType(), "text");
  }
}

RtcByteArray TRtcValue::asByteArray() const {
  switch (ValueType()) {
    case rtc_Null: return {};
    case rtc_ByteArray: return std::get<rtc_ByteArray>(FData);
    case rtc_String:
    case rtc_Text:
    case rtc_WideString: {
      // Unlike the numeric readers, this one does not trim the text, so every byte is kept.
      const std::string_view text = RtcValueAccess::Text(*this);
      return RtcByteArray(text.begin(), text.end());
    }
    // Numbers, booleans, records and arrays have no byte-array reading.
    default: CannotConvert(ValueType(), "a byte array");
  }
}

const TRtcRecord& TRtcValue::asRecord() const {
  if (ValueType() == rtc_Record) return std::get<rtc_Record>(FData).Get();
  // Null reads as the shared empty record, which the const reference cannot change.
  if (isNull()) return vq::detail::EmptyRecord();
  CannotConvert(ValueType(), "a record");
}

const TRtcArray& TRtcValue::asArray() const {
  if (ValueType() == rtc_Array) return std::get<rtc_Array>(FData).Get();
  if (isNull()) return vq::detail::EmptyArray();
  CannotConvert(ValueType(), "an array");
}

TRtcRecord& TRtcValue::asRecord() {
  // Mutable access never creates: even a null value throws, because there is no stored record to
  // return a reference into.
  if (ValueType() != rtc_Record) CannotConvert(ValueType(), "a record");
  return std::get<rtc_Record>(FData).Get();
}

TRtcArray& TRtcValue::asArray() {
  if (ValueType() != rtc_Array) CannotConvert(ValueType(), "an array");
  return std::get<rtc_Array>(FData).Get();
}

// Each setter replaces whatever kind was stored and returns *this, so calls can be chained.
TRtcValue& TRtcValue::setNull() {
  FData.emplace<rtc_Null>();
  return *this;
}
TRtcValue& TRtcValue::setBoolean(bool value) {
  FData.emplace<rtc_Boolean>(value);
  return *this;
}
TRtcValue& TRtcValue::setInteger(int32_t value) {
  FData.emplace<rtc_Integer>(value);
  return *this;
}
TRtcValue& TRtcValue::setCardinal(uint32_t value) {
  FData.emplace<rtc_Cardinal>(value);
  return *this;
}
TRtcValue& TRtcValue::setLargeInt(int64_t value) {
  FData.emplace<rtc_LargeInt>(value);
  return *this;
}
TRtcValue& TRtcValue::setFloat(double value) {
  FData.emplace<rtc_Float>(value);
  return *this;
}
TRtcValue& TRtcValue::setDateTime(TDateTime value) {
  FData.emplace<rtc_DateTime>(value);
  return *this;
}
TRtcValue& TRtcValue::setString(std::string_view value) {
  FData.emplace<rtc_String>(value);
  return *this;
}
TRtcValue& TRtcValue::setText(std::string_view value) {
  FData.emplace<rtc_Text>(value);
  return *this;
}
TRtcValue& TRtcValue::setWideString(std::string_view value) {
  FData.emplace<rtc_WideString>(value);
  return *this;
}
TRtcValue& TRtcValue::setByteArray(RtcByteArray value) {
  FData.emplace<rtc_ByteArray>(std::move(value));
  return *this;
}
TRtcValue& TRtcValue::setRecord(TRtcRecord value) {
  FData.emplace<rtc_Record>(std::move(value));
  return *this;
}
TRtcValue& TRtcValue::setArray(TRtcArray value) {
  FData.emplace<rtc_Array>(std::move(value));
  return *this;
}
// Replaces the value with a freshly boxed empty record or array and returns a reference to it,
// valid while this value keeps that kind.
TRtcRecord& TRtcValue::newRecord() { return FData.emplace<rtc_Record>().Get(); }
TRtcArray& TRtcValue::newArray() { return FData.emplace<rtc_Array>().Get(); }

bool operator==(const TRtcValue& a, const TRtcValue& b) {
  // Values of different kinds are never equal: integer 1 differs from large integer 1, and a float
  // differs from a date-time with the same day count.
  if (a.FData.index() != b.FData.index()) return false;
  switch (a.ValueType()) {
    case rtc_Float:
    case rtc_DateTime: {
      const double x = RtcValueAccess::Real(a), y = RtcValueAccess::Real(b);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    // Other kinds use the variant's own ==; records and arrays compare their boxed contents
    // through Boxed's operator==.
    default: return a.FData == b.FData;
  }
}

std::ostream& operator<<(std::ostream& out, const TRtcValue& value) { return out << value.toCode(); }
std::ostream& operator<<(std::ostream& out, const TRtcRecord& value) { return out << value.toCode(); }
std::ostream& operator<<(std::ostream& out, const TRtcArray& value) { return out << value.toCode(); }

// Stores raw bytes as the given text kind; any other kind, not only rtc_ByteArray, stores them as
// a byte array.
void vq::detail::RtcValueAccess::SetBytes(TRtcValue& v, TRtcValueTypes kind, const char* data, size_t size) {
  switch (kind) {
    case rtc_String: v.FData.emplace<rtc_String>(data, size); break;
    case rtc_Text: v.FData.emplace<rtc_Text>(data, size); break;
    case rtc_WideString: v.FData.emplace<rtc_WideString>(data, size); break;
    default: {
      const auto* bytes = reinterpret_cast<const uint8_t*>(data);
      v.FData.emplace<rtc_ByteArray>(bytes, bytes + size);
    }
  }
}
