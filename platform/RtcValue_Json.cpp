// The JSON form (convention in docs/code-form.md): plain JSON where JSON has the kind, a
// one-member object {"@x": ...} where it has not; record field names that begin with '@' get
// one more '@' so that they never look like such a tag.
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/RtcDateTime.h"
#include "platform/RtcValue.h"
#include "platform/RtcValue_Internal.h"

namespace {

using Json = nlohmann::ordered_json;
using vq::detail::RtcValueAccess;

// ---- helpers: base64 and one-byte-per-character text ----

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes each full 3-byte group as four characters, then pads a final group of one or two bytes
// with "=". Example: bytes 0x4D 0x61 form n = 0x4D6100 and give "TWE="; an empty array gives "".
std::string Base64Encode(const RtcByteArray& in) {
  std::string out;
  // Four characters per started group of three: 5 bytes reserve 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // The test i + 2 < size keeps all three bytes of a group in range. The loop leaves i at the
  // first byte of an incomplete tail, if there is one.
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t n = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64[(n >> shift) & 63];
  }
  if (i < in.size()) {
    // The missing third byte counts as zero, and so does the second when only one byte is left.
    const uint32_t n = (uint32_t{in[i]} << 16) | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    // One leftover byte yields two characters and "=="; two leftover bytes yield three characters
    // and one "=".
    out += i + 1 < in.size() ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Strict inverse of Base64Encode. The length must be a multiple of 4, and "=" is accepted only as
// the last one or two characters of the final group. Anything else returns false, and out may
// already hold bytes from earlier groups.
bool Base64Decode(std::string_view in, RtcByteArray& out) {
  if (in.size() % 4 != 0) return false;
  out.clear();
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    uint32_t n = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = in[i + k];
      uint32_t d = 0;
      // Padding counts as six zero bits. A data character after "=" is refused by the next branch,
      // so "ab=c" fails.
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        ++pad;
      } else if (pad > 0) {
        return false;
      } else if (const char* p = std::strchr(kBase64, c); p && c != '\0') {
        d = static_cast<uint32_t>(p - kBase64);
      } else {
        return false;
      }
      n = (n << 6) | d;
    }
    out.push_back(static_cast<uint8_t>(n >> 16));
    // Each "=" drops one trailing byte: "TQ==" gives one byte and "TWE=" gives two.
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return true;
}

// Any bytes as JSON text: byte b becomes the character U+00bb.
std::string BytesToLatin1Utf8(std::string_view bytes) {
  // Bytes below 0x80 pass through unchanged; any other byte becomes two UTF-8 bytes, so 0xE9
  // becomes 0xC3 0xA9. The output is valid UTF-8 whatever the input, so byte strings survive the
  // JSON writer.
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Inverse of BytesToLatin1Utf8. Lead bytes 0xC2 and 0xC3 take the low six bits of the next byte,
// so 0xC3 0xA9 gives back 0xE9. Any other non-ASCII byte, or a lead byte at the very end of the
// text, returns false.
bool Latin1Utf8ToBytes(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += text[i];
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
      out += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return false;  // a character above U+00FF
    }
  }
  return true;
}

// Exactly one "@" is added, whatever follows: "@c" becomes "@@c" and "@@x" becomes "@@@x". The
// reader strips exactly one.
std::string EscapeName(const std::string& name) { return !name.empty() && name[0] == '@' ? "@" + name : name; }

// ---- writer ----

Json Tagged(const char* tag, Json value) {
  Json obj = Json::object();
  obj[tag] = std::move(value);
  return obj;
}

std::string RealText(double value) {
  std::string out;
  vq::detail::FormatReal(value, out);
  return out;
}

Json ToJson(const TRtcValue& v, int depth);

// Depth counts the open records and arrays, this one included. Writing throws ERtcJsonError once
// depth passes kRtcMaxNesting, the same limit the reader enforces. Fields keep their stored order
// because Json is the ordered variant.
Json RecordToJson(const TRtcRecord& rec, int depth) {
  if (depth > kRtcMaxNesting) throw ERtcJsonError("cannot write records or arrays nested deeper than " + std::to_string(kRtcMaxNesting));
  Json obj = Json::object();
  // Names are unique already; appending skips ordered_map's linear search for each key.
  auto& members = obj.get_ref<Json::object_t&>();
  for (const auto& field : RtcValueAccess::Fields(rec)) members.emplace_back(EscapeName(field.FName), ToJson(field.FValue, depth));
  return obj;
}

// Same depth rule as RecordToJson; items keep their order.
Json ArrayToJson(const TRtcArray& arr, int depth) {
  if (depth > kRtcMaxNesting) throw ERtcJsonError("cannot write records or arrays nested deeper than " + std::to_string(kRtcMaxNesting));
  Json list = Json::array();
  for (const TRtcValue& item : RtcValueAccess::Items(arr)) list.push_back(ToJson(item, depth));
  return list;
}

// Kinds that JSON holds natively (null, boolean, 32-bit integer, finite float, wide string,
// record, array) are written plain, so the reader's default choices bring them back. Every other
// kind is wrapped in a tag so that FromTag can restore its exact kind. Only records and arrays
// raise the depth.
Json ToJson(const TRtcValue& v, int depth) {
  switch (v.ValueType()) {
    case rtc_Null: return nullptr;
    case rtc_Boolean: return RtcValueAccess::Get<rtc_Boolean>(v);
    case rtc_Integer: return RtcValueAccess::Get<rtc_Integer>(v);
    case rtc_Cardinal: return Tagged("@c", RtcValueAccess::Get<rtc_Cardinal>(v));
    case rtc_LargeInt: return Tagged("@l", RtcValueAccess::Get<rtc_LargeInt>(v));
    case rtc_Float: {
      const double d = RtcValueAccess::Get<rtc_Float>(v);
      // A finite float stays a plain number. NaN and infinities have no JSON number form, so they
      // go as text under "@f", e.g. {"@f":"-inf"}.
      return std::isfinite(d) ? Json(d) : Tagged("@f", RealText(d));
    }
    case rtc_DateTime: {
      const double d = RtcValueAccess::Get<rtc_DateTime>(v);
      // Date-times are always tagged, because a plain number would read back as a Float. Their
      // text form is used only when the value is not finite.
      return Tagged("@d", std::isfinite(d) ? Json(d) : Json(RealText(d)));
    }
    // "@s" holds the bytes as characters up to U+00FF, while "@t" keeps the text as stored. A wide
    // string is plain JSON text, which is what the reader produces for an untagged string.
    case rtc_String: return Tagged("@s", BytesToLatin1Utf8(RtcValueAccess::Text(v)));
    case rtc_Text: return Tagged("@t", std::string(RtcValueAccess::Text(v)));
    case rtc_WideString: return std::string(RtcValueAccess::Text(v));
    case rtc_ByteArray: return Tagged("@b", Base64Encode(RtcValueAccess::Get<rtc_ByteArray>(v)));
    case rtc_Record: return RecordToJson(v.asRecord(), depth + 1);
    case rtc_Array: return ArrayToJson(v.asArray(), depth + 1);
  }
  return nullptr;
}

std::string Dump(const Json& json, int indent) {
  // Text that is not valid UTF-8 is written with U+FFFD rather than failing.
  return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// ---- reader ----
// A SAX handler builds the values straight from nlohmann's parser: no JSON tree in between, and
// fields go through the record's own index, so an object with very many keys stays cheap.

[[noreturn]] void Bad(const std::string& what) { throw ERtcJsonError(what); }

// Reads a numeric tag payload. A JSON integer or float converts through asFloat, and a JSON string
// must be one of the FormatReal text forms. Anything else throws an error that names the tag.
double RealFrom(const TRtcValue& v, const char* tag) {
  double d = 0;
  switch (v.ValueType()) {
    case rtc_Integer:
    case rtc_LargeInt:
    case rtc_Float: return v.asFloat();
    case rtc_WideString:
      if (vq::detail::ParseReal(v.asString(), d)) return d;
      break;
    default: break;
  }
  Bad(std::string("malformed ") + tag + " value");
}

// The reader yields Integer or LargeInt for a JSON integer, depending on whether it fits in 32
// bits.
bool IsWholeNumber(const TRtcValue& v) { return v.ValueType() == rtc_Integer || v.ValueType() == rtc_LargeInt; }

// The value of a one-member object {"<tag>": v}; false when the key is no tag.
bool FromTag(std::string_view tag, const TRtcValue& v, TRtcValue& out) {
  if (tag.size() != 2 || tag[0] != '@') return false;
  switch (tag[1]) {
    case 'c':
      // Example: 4294967296 arrives here as a LargeInt and fails the range check, and -1 fails
      // too.
      if (!IsWholeNumber(v) || !std::in_range<uint32_t>(v.asLargeInt())) Bad("\"@c\" needs a whole number from 0 to 4294967295");
      out.setCardinal(static_cast<uint32_t>(v.asLargeInt()));
      return true;
    case 'l':
      if (!IsWholeNumber(v)) Bad("\"@l\" needs a 64-bit whole number");
      out.setLargeInt(v.asLargeInt());
      return true;
    case 'f': out.setFloat(RealFrom(v, "\"@f\"")); return true;
    case 'd': {
      TDateTime d = 0;
      // A text that IsoToDateTime accepts is tried first. Other texts, such as "nan", and plain
      // numbers fall back to RealFrom.
      if (v.ValueType() == rtc_WideString && vq::IsoToDateTime(v.asString(), d))
        out.setDateTime(d);
      else
        out.setDateTime(RealFrom(v, "\"@d\""));
      return true;
    }
    case 's': {
      std::string bytes;
      if (v.ValueType() != rtc_WideString || !Latin1Utf8ToBytes(v.asString(), bytes))
        Bad("\"@s\" needs a text of characters up to U+00FF");
      out.setString(bytes);
      return true;
    }
    case 't':
      if (v.ValueType() != rtc_WideString) Bad("\"@t\" needs a text");
      out.setText(v.asString());
      return true;
    case 'b': {
      RtcByteArray bytes;
      if (v.ValueType() != rtc_WideString || !Base64Decode(v.asString(), bytes)) Bad("\"@b\" needs base64 text");
      out.setByteArray(std::move(bytes));
      return true;
    }
    // An unknown letter is not a tag, so the caller keeps the object as a record with that one
    // field.
    default: return false;
  }
}

// Receives SAX callbacks from nlohmann's parser. Each callback returns true to continue, and
// errors leave by exception. FStack holds one Frame per open record or array. Put places each
// finished value into the frame below it, or into FRoot when no frame is open, so Take is
// meaningful only after sax_parse returns.
class JsonBuilder {
 public:
  using Sax = nlohmann::json;

  bool null() { return Put(TRtcValue()); }
  bool boolean(bool b) { return Put(TRtcValue().setBoolean(b)); }
  // Integers that fit in 32 bits become Integer and the rest become LargeInt. This matches the
  // writer, which tags LargeInt values with "@l".
  bool number_integer(Sax::number_integer_t n) {
    return Put(std::in_range<int32_t>(n) ? TRtcValue().setInteger(static_cast<int32_t>(n)) : TRtcValue().setLargeInt(n));
  }
  bool number_unsigned(Sax::number_unsigned_t n) {
    // Values up to INT64_MAX take the signed path. Larger ones become a Float, so
    // 18446744073709551615 is read as roughly 1.8e19.
    if (n <= static_cast<uint64_t>(INT64_MAX)) return number_integer(static_cast<int64_t>(n));
    return Put(TRtcValue().setFloat(static_cast<double>(n)));
  }
  bool number_float(Sax::number_float_t d, const Sax::string_t&) { return Put(TRtcValue().setFloat(d)); }
  bool string(Sax::string_t& s) { return Put(TRtcValue().setWideString(s)); }
  bool binary(Sax::binary_t&) { Bad("binary JSON values are not supported"); }

  // Every object starts as a record; end_object decides afterwards whether it was a tag.
  bool start_object(std::size_t) {
    Open().FValue.newRecord();
    return true;
  }
  bool key(Sax::string_t& k) {
    Frame& f = FStack.back();
    // The first key is kept raw, before "@@" is unescaped, so an escaped field "@@c" is never
    // taken for the tag "@c".
    if (f.FKeys++ == 0) f.FFirstKey = k;
    // "@@x" is the field "@x"; see the writer.
    f.FKey = k.size() > 1 && k[0] == '@' && k[1] == '@' ? k.substr(1) : k;
    return true;
  }
  // A tag needs exactly one key, and FieldValue(0) is the value already stored under it. When
  // FromTag returns false the record is kept as it is. A malformed tag payload throws from inside
  // FromTag.
  bool end_object() {
    Frame f = std::move(FStack.back());
    FStack.pop_back();
    TRtcValue tagged;
    if (f.FKeys == 1 && FromTag(f.FFirstKey, f.FValue.asRecord().FieldValue(0), tagged)) return Put(std::move(tagged));
    return Put(std::move(f.FValue));
  }
  bool start_array(std::size_t) {
    Open().FValue.newArray();
    return true;
  }
  bool end_array() {
    TRtcValue v = std::move(FStack.back().FValue);
    FStack.pop_back();
    return Put(std::move(v));
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // position counts from 1 and points at the last character read.
    throw ERtcJsonError(std::string("malformed JSON (") + e.what() + ")", position > 0 ? position - 1 : 0);
  }

  // Hands over the finished root once, leaving FRoot moved-from.
  TRtcValue Take() { return std::move(FRoot); }

 private:
  struct Frame {
    TRtcValue FValue;  // the record or array being filled
    std::string FKey;  // name for the next value of a record
    // The object's first key exactly as written; it is used only for tag detection.
    std::string FFirstKey;
    // Counts the keys seen so far, duplicates included. Only a count of 1 allows a tag.
    size_t FKeys = 0;
  };

  Frame& Open() {
    // Refuses a frame that would leave more than kRtcMaxNesting records or arrays open at once,
    // the same limit the writer applies.
    if (FStack.size() + 1 > static_cast<size_t>(kRtcMaxNesting))
      Bad("records or arrays nested deeper than " + std::to_string(kRtcMaxNesting));
    return FStack.emplace_back();
  }

  bool Put(TRtcValue v) {
    if (FStack.empty()) {
      FRoot = std::move(v);
      return true;
    }
    Frame& top = FStack.back();
    // Arrays append in arrival order, and records store the value under the last key seen.
    if (top.FValue.ValueType() == rtc_Array)
      top.FValue.asArray().Add(std::move(v));
    else
      top.FValue.asRecord().setValue(top.FKey, std::move(v));
    return true;
  }

  std::vector<Frame> FStack;
  TRtcValue FRoot;
};

TRtcValue ParseJson(std::string_view text) {
  JsonBuilder builder;
  // Strict mode makes any text after the value an error, and comments are not accepted. Syntax
  // errors arrive through parse_error as ERtcJsonError.
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
  return builder.Take();
}

}  // namespace

ERtcJsonError::ERtcJsonError(const std::string& what) : ERtcParseError("JSON", what) {}

// A whole-value write starts at depth 0. Record and array writes start at 1 because they are the
// outer container themselves, so all three entry points allow the same nesting.
std::string TRtcValue::toJSON(int indent) const { return Dump(ToJson(*this, 0), indent); }
std::string TRtcRecord::toJSON(int indent) const { return Dump(RecordToJson(*this, 1), indent); }
std::string TRtcArray::toJSON(int indent) const { return Dump(ArrayToJson(*this, 1), indent); }

TRtcValue TRtcValue::FromJSON(std::string_view json) { return ParseJson(json); }

// Any valid JSON is parsed first. A top-level value of another kind is refused afterwards, and the
// error names the kind found.
TRtcRecord TRtcRecord::FromJSON(std::string_view json) {
  TRtcValue v = ParseJson(json);
  if (v.ValueType() != rtc_Record) throw ERtcJsonError(std::string("expected a record, found a ") + RtcValueTypeName(v.ValueType()));
  return std::move(v.asRecord());
}

TRtcArray TRtcArray::FromJSON(std::string_view json) {
  TRtcValue v = ParseJson(json);
  if (v.ValueType() != rtc_Array) throw ERtcJsonError(std::string("expected an array, found a ") + RtcValueTypeName(v.ValueType()));
  return std::move(v.asArray());
}
