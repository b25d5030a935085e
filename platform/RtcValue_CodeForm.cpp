// The code form: writer and parser (grammar in docs/code-form.md). One pass over the input,
// no allocation except for the values themselves; every length is checked against the input
// that is left before anything is taken.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/RtcValue.h"
#include "platform/RtcValue_Internal.h"

namespace {

using vq::detail::RtcValueAccess;

// Number tokens are short; a longer one is malformed input, not a reason to scan far.
constexpr size_t kMaxRealToken = 40;

// ---- writer ----

// Bytes needed for a length prefix "<n>:".
size_t LengthSize(size_t n) {
  // Counts the decimal digits and adds one for the ':'; for example n = 0 gives 2 ("0:") and n =
  // 123 gives 4 ("123:").
  size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits + 1;
}

// An upper bound of the code size, so that the writer allocates once instead of growing (and
// copying) a large output many times.
size_t CodeSizeBound(const TRtcValue& v, int depth);

// The 2 covers the two braces. Each field adds its length prefix, its name bytes and its value's
// bound. The value keeps the same depth because CodeSizeBound adds one itself when it enters a
// record or array, just as the writer does.
size_t RecordSizeBound(const TRtcRecord& rec, int depth) {
  size_t n = 2;
  if (depth > kRtcMaxNesting) return n;  // the writer reports it
  for (const auto& field : RtcValueAccess::Fields(rec))
    n += LengthSize(field.FName.size()) + field.FName.size() + CodeSizeBound(field.FValue, depth);
  return n;
}

size_t ArraySizeBound(const TRtcArray& arr, int depth) {
  size_t n = 2;
  if (depth > kRtcMaxNesting) return n;
  for (const TRtcValue& item : RtcValueAccess::Items(arr)) n += CodeSizeBound(item, depth);
  return n;
}

// Fixed-width kinds return the size of their longest form. Text and byte kinds return their exact
// size. Records and arrays recurse until the nesting limit.
size_t CodeSizeBound(const TRtcValue& v, int depth) {
  switch (v.ValueType()) {
    case rtc_Integer:
    // The marker, up to eleven characters such as "-2147483648", and the ';' make 13.
    case rtc_Cardinal: return 13;
    // The 'l', up to twenty characters such as "-9223372036854775808", and the ';' make 22.
    case rtc_LargeInt: return 22;
    case rtc_Float:
    case rtc_DateTime: return 2 + 25;  // "-2.2250738585072014e-308" is the longest
    case rtc_String:
    case rtc_Text:
    case rtc_WideString: {
      const size_t size = RtcValueAccess::Text(v).size();
      // Marker byte, length prefix and raw bytes; a 5-byte string gives "s5:" plus 5 bytes, which
      // is 8.
      return 1 + LengthSize(size) + size;
    }
    case rtc_ByteArray: {
      const size_t size = RtcValueAccess::Get<rtc_ByteArray>(v).size();
      return 1 + LengthSize(size) + size;
    }
    // Adds one to the depth as the writer's Value does, so the bound stops recursing at the same
    // depth where the writer throws.
    case rtc_Record: return RecordSizeBound(v.asRecord(), depth + 1);
    case rtc_Array: return ArraySizeBound(v.asArray(), depth + 1);
    default: return 1;
  }
}

// Appends the code form to a string owned by the caller. Depth counts the open records and arrays:
// a top-level value starts at 0, a bare record or array at 1.
class CodeWriter {
 public:
  explicit CodeWriter(std::string& out) : FOut(out) {}

  // Each scalar becomes a one-letter marker followed by its text. Records and arrays recurse with
  // depth + 1, and the new depth is checked on entry.
  void Value(const TRtcValue& v, int depth) {
    switch (v.ValueType()) {
      case rtc_Null: FOut += 'n'; break;
      case rtc_Boolean: FOut += RtcValueAccess::Get<rtc_Boolean>(v) ? 'T' : 'F'; break;
      case rtc_Integer: Number('i', RtcValueAccess::Get<rtc_Integer>(v)); break;
      case rtc_Cardinal: Number('c', RtcValueAccess::Get<rtc_Cardinal>(v)); break;
      case rtc_LargeInt: Number('l', RtcValueAccess::Get<rtc_LargeInt>(v)); break;
      case rtc_Float: Real('f', RtcValueAccess::Get<rtc_Float>(v)); break;
      case rtc_DateTime: Real('d', RtcValueAccess::Get<rtc_DateTime>(v)); break;
      case rtc_String: Bytes('s', RtcValueAccess::Text(v)); break;
      case rtc_Text: Bytes('t', RtcValueAccess::Text(v)); break;
      case rtc_WideString: Bytes('w', RtcValueAccess::Text(v)); break;
      case rtc_ByteArray: {
        const RtcByteArray& bytes = RtcValueAccess::Get<rtc_ByteArray>(v);
        Bytes('b', std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        break;
      }
      case rtc_Record: Record(v.asRecord(), depth + 1); break;
      case rtc_Array: Array(v.asArray(), depth + 1); break;
    }
  }

  // Each field is its length-prefixed name followed directly by the value's code, with no
  // separator; a field "ab" holding integer 7 gives "2:abi7;".
  void Record(const TRtcRecord& rec, int depth) {
    CheckDepth(depth);
    FOut += '{';
    for (const auto& field : RtcValueAccess::Fields(rec)) {
      Length(field.FName.size());
      FOut += field.FName;
      Value(field.FValue, depth);
    }
    FOut += '}';
  }

  void Array(const TRtcArray& arr, int depth) {
    CheckDepth(depth);
    FOut += '[';
    for (const TRtcValue& item : RtcValueAccess::Items(arr)) Value(item, depth);
    FOut += ']';
  }

 private:
  // Throws before the opening bracket is appended, and reports the output size reached so far as
  // the position.
  void CheckDepth(int depth) {
    if (depth > kRtcMaxNesting)
      throw ERtcCodeFormError("cannot write records or arrays nested deeper than " + std::to_string(kRtcMaxNesting),
                              FOut.size());
  }

  template <typename T>
  void Number(char marker, T value) {
    char buf[24];
    buf[0] = marker;
    // The digits go after the marker and stop one byte short of the buffer end, so the ';' always
    // fits. The marker, up to 20 digits or sign characters and the ';' fit in the 24 bytes.
    char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, value).ptr;
    *end++ = ';';
    FOut.append(buf, end);
  }

  // The ';' terminator is what the parser's Real searches for to find the end of the token.
  void Real(char marker, double value) {
    FOut += marker;
    vq::detail::FormatReal(value, FOut);
    FOut += ';';
  }

  // Writes the decimal length and ':'; LengthPrefixed in the parser reads exactly this form.
  void Length(size_t n) {
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf - 1, n).ptr;
    *end++ = ':';
    FOut.append(buf, end);
  }

  // The payload is copied byte for byte with no escaping. The length prefix alone tells the parser
  // where it ends, so the payload may hold any byte, '}' and ';' included.
  void Bytes(char marker, std::string_view bytes) {
    FOut += marker;
    Length(bytes.size());
    FOut += bytes;
  }

  // A reference to the caller's string, which must outlive the writer.
  std::string& FOut;
};

// ---- parser ----

class CodeParser {
 public:
  // Holds raw pointers into the input, so the input must stay alive and unchanged while parsing.
  // The field names buffered in FPending are views into it as well.
  explicit CodeParser(std::string_view in) : FBegin(in.data()), FPos(in.data()), FEnd(in.data() + in.size()) {}

  // Next has already consumed the marker, which is why FailMarker reports the position just before
  // FPos. Records and arrays get depth + 1, matching the writer.
  void Value(TRtcValue& out, int depth) {
    const char marker = Next("a value");
    switch (marker) {
      case 'n': out.setNull(); break;
      case 'T': out.setBoolean(true); break;
      case 'F': out.setBoolean(false); break;
      case 'i': out.setInteger(Integer<int32_t>()); break;
      case 'c': out.setCardinal(Integer<uint32_t>()); break;
      case 'l': out.setLargeInt(Integer<int64_t>()); break;
      case 'f': out.setFloat(Real()); break;
      case 'd': out.setDateTime(Real()); break;
      case 's': Bytes(out, rtc_String); break;
      case 't': Bytes(out, rtc_Text); break;
      case 'w': Bytes(out, rtc_WideString); break;
      case 'b': Bytes(out, rtc_ByteArray); break;
      // newRecord and newArray replace whatever out held, and the body is then parsed straight
      // into that storage.
      case '{': RecordBody(out.newRecord(), depth + 1); break;
      case '[': ArrayBody(out.newArray(), depth + 1); break;
      default: FailMarker(marker);
    }
  }

  // After the opening '{'. Fields are collected first (in a buffer kept per depth and reused
  // for every record at that depth), so that the record's own storage is allocated once.
  void RecordBody(TRtcRecord& rec, int depth) {
    // The bracket is already consumed at this point, so CheckDepth's reported position, one before
    // FPos, is the bracket itself.
    CheckDepth(depth);
    // The buffers are grown the first time a depth is reached; depth 1 uses slot 0.
    if (FPending.size() < static_cast<size_t>(depth)) FPending.resize(static_cast<size_t>(depth));
    auto& pending = FPending[static_cast<size_t>(depth) - 1];
    pending.clear();
    while (Peek("a field name or '}'") != '}') {
      const std::string_view name = LengthPrefixed();
      // The name stays a view into the input and is copied only when setValue stores it.
      pending.emplace_back(name, TRtcValue());
      // A record nested in this value runs at depth + 1 and uses a different buffer, so the
      // element pending.back() refers to is not touched by the recursion.
      Value(pending.back().second, depth);
    }
    // Steps over the closing '}' that Peek only looked at.
    ++FPos;
    RtcValueAccess::ReserveFields(rec, pending.size());
    // setValue finds existing fields by name through Slot, so a repeated name does not add a
    // second field. "{1:ai1;1:ai2;}" gives a single field "a" holding 2, kept at its first
    // position.
    for (auto& [name, value] : pending) rec.setValue(name, std::move(value));
    pending.clear();
  }

  // After the opening '['.
  void ArrayBody(TRtcArray& arr, int depth) {
    CheckDepth(depth);
    // Items are appended straight into the array's storage, and each one is parsed in place at the
    // back.
    auto& items = RtcValueAccess::Items(arr);
    while (Peek("a value or ']'") != ']') {
      items.emplace_back();
      Value(items.back(), depth);
    }
    ++FPos;
  }

  char Next(const char* expected) {
    const char c = Peek(expected);
    ++FPos;
    return c;
  }

  // The opening bracket of the top-level record or array.
  void Open(char bracket, const char* expected) {
    // Used by the typed FromCode entry points, which then parse the body at depth 1.
    if (Peek(expected) != bracket) Fail(std::string("expected ") + expected + " ('" + bracket + "')");
    ++FPos;
  }

  void Expect(char c) {
    // Checks for end of input first, so a missing final ';' gives this error instead of a read
    // past FEnd.
    if (FPos == FEnd || *FPos != c) Fail(std::string("expected '") + c + "'");
    ++FPos;
  }

  void Finish() {
    // "nn" parses one null and then fails here at offset 1.
    if (FPos != FEnd) Fail("unexpected bytes after the value");
  }

  [[noreturn]] void Fail(const std::string& what) const { FailAt(what, FPos); }

 private:
  [[noreturn]] void FailAt(const std::string& what, const char* at) const {
    // The offset is counted from the start of the input.
    throw ERtcCodeFormError(what, static_cast<size_t>(at - FBegin));
  }

  [[noreturn]] void FailMarker(char marker) const {
    char shown[16];
    const auto c = static_cast<unsigned char>(marker);
    // Printable ASCII other than space is shown quoted; any other byte is shown as two hex digits,
    // so a zero byte appears as 0x00.
    if (c >= 0x21 && c < 0x7f)
      std::snprintf(shown, sizeof shown, "'%c'", marker);
    else
      std::snprintf(shown, sizeof shown, "0x%02X", c);
    FailAt(std::string("unknown type marker ") + shown, FPos - 1);
  }

  char Peek(const char* expected) const {
    // All byte reads go through here or compare FPos with FEnd first, so parsing stops at FEnd.
    if (FPos == FEnd) Fail(std::string("unexpected end of input, expected ") + expected);
    return *FPos;
  }

  void CheckDepth(int depth) const {
    if (depth > kRtcMaxNesting) FailAt("records or arrays nested deeper than " + std::to_string(kRtcMaxNesting), FPos - 1);
  }

  template <typename T>
  T Integer() {
    T value{};
    // from_chars accepts a leading '-' only for signed types, and never '+' or spaces. "c-1;"
    // therefore fails as not a decimal number, while "i2147483648;" fails as out of range.
    const auto [end, ec] = std::from_chars(FPos, FEnd, value);
    if (ec == std::errc::result_out_of_range) Fail("number out of range");
    if (ec != std::errc()) Fail("expected a decimal number");
    FPos = end;
    Expect(';');
    return value;
  }

  double Real() {
    // Scans at most kMaxRealToken + 1 bytes, so a 40-character number and its ';' fit. A
    // 41-character token fails as too long when more input follows.
    const size_t window = std::min(static_cast<size_t>(FEnd - FPos), kMaxRealToken + 1);
    const auto* semicolon = static_cast<const char*>(std::memchr(FPos, ';', window));
    // When the window reaches the end of input, the error is reported as the end of input rather
    // than as a long token.
    if (!semicolon) Fail(FPos + window == FEnd ? "unexpected end of input in a number" : "number too long");
    double value = 0;
    if (!vq::detail::ParseReal(std::string_view(FPos, static_cast<size_t>(semicolon - FPos)), value))
      Fail("malformed floating-point number");
    FPos = semicolon + 1;
    return value;
  }

  // <decimal length> ':' <length bytes>; the length is checked against what is left.
  std::string_view LengthPrefixed() {
    const char* start = FPos;
    uint64_t length = 0;
    while (FPos != FEnd && *FPos >= '0' && *FPos <= '9') {
      // Allows nineteen digits at most; 9999999999999999999 is below 2^64, so length * 10 + digit
      // cannot overflow.
      if (FPos - start >= 19) Fail("length has too many digits");
      length = length * 10 + static_cast<uint64_t>(*FPos - '0');
      ++FPos;
    }
    // No digits were read; this separates running out of input from finding a wrong byte.
    if (FPos == start) Fail(FPos == FEnd ? "unexpected end of input, expected a length" : "expected a length");
    Expect(':');
    // Counted after the ':'. "s5:abc" announces 5 with 3 bytes left and fails pointing at the '5'.
    const auto left = static_cast<uint64_t>(FEnd - FPos);
    if (length > left)
      FailAt("announced length " + std::to_string(length) + " exceeds the " + std::to_string(left) + " bytes left",
             start);
    // The cast cannot truncate, since length is at most left, which came from a pointer
    // difference.
    const std::string_view bytes(FPos, static_cast<size_t>(length));
    FPos += length;
    return bytes;
  }

  // Shared by the three text kinds and byte arrays; only the kind tag differs.
  void Bytes(TRtcValue& out, TRtcValueTypes kind) {
    const std::string_view bytes = LengthPrefixed();
    RtcValueAccess::SetBytes(out, kind, bytes.data(), bytes.size());
  }

  // The start of the input, used only to turn pointers into error offsets.
  const char* FBegin;
  const char* FPos;
  const char* FEnd;
  // [depth - 1]; a deque, so that growing it for a deeper level leaves the outer levels in place.
  std::deque<std::vector<std::pair<std::string_view, TRtcValue>>> FPending;
};

// Reinterprets the bytes as chars without copying; the view is valid only while bytes lives.
std::string_view AsChars(const RtcByteArray& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Copies each char of the code into a new byte array.
RtcByteArray AsBytes(const std::string& code) { return RtcByteArray(code.begin(), code.end()); }

}  // namespace

std::string TRtcValue::toCode() const {
  std::string out;
  // Reserving the bound first lets the single writing pass append without reallocating.
  out.reserve(CodeSizeBound(*this, 0));
  CodeWriter(out).Value(*this, 0);
  return out;
}

std::string TRtcRecord::toCode() const {
  std::string out;
  out.reserve(RecordSizeBound(*this, 1));
  // Starts at depth 1 because no enclosing Value call adds it, so a bare record has the same
  // nesting limit as one held in a value.
  CodeWriter(out).Record(*this, 1);
  return out;
}

std::string TRtcArray::toCode() const {
  std::string out;
  out.reserve(ArraySizeBound(*this, 1));
  CodeWriter(out).Array(*this, 1);
  return out;
}

RtcByteArray TRtcValue::toCodeEx() const { return AsBytes(toCode()); }
RtcByteArray TRtcRecord::toCodeEx() const { return AsBytes(toCode()); }
RtcByteArray TRtcArray::toCodeEx() const { return AsBytes(toCode()); }

TRtcValue TRtcValue::FromCode(std::string_view code) {
  CodeParser parser(code);
  TRtcValue value;
  parser.Value(value, 0);
  // Anything left after the one value is an error.
  parser.Finish();
  return value;
}

TRtcRecord TRtcRecord::FromCode(std::string_view code) {
  CodeParser parser(code);
  // Consumes the '{' and then parses the body at depth 1, matching TRtcRecord::toCode.
  parser.Open('{', "a record");
  TRtcRecord rec;
  parser.RecordBody(rec, 1);
  parser.Finish();
  return rec;
}

TRtcArray TRtcArray::FromCode(std::string_view code) {
  CodeParser parser(code);
  parser.Open('[', "an array");
  TRtcArray arr;
  parser.ArrayBody(arr, 1);
  parser.Finish();
  return arr;
}

TRtcValue TRtcValue::FromCodeEx(const RtcByteArray& code) { return FromCode(AsChars(code)); }
TRtcRecord TRtcRecord::FromCodeEx(const RtcByteArray& code) { return FromCode(AsChars(code)); }
TRtcArray TRtcArray::FromCodeEx(const RtcByteArray& code) { return FromCode(AsChars(code)); }
