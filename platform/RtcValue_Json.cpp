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

std::string Base64Encode(const RtcByteArray& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t n = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64[(n >> shift) & 63];
  }
  if (i < in.size()) {
    const uint32_t n = (uint32_t{in[i]} << 16) | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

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
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return true;
}

// Any bytes as JSON text: byte b becomes the character U+00bb.
std::string BytesToLatin1Utf8(std::string_view bytes) {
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

Json RecordToJson(const TRtcRecord& rec, int depth) {
  if (depth > kRtcMaxNesting) throw ERtcJsonError("cannot write records or arrays nested deeper than " + std::to_string(kRtcMaxNesting));
  Json obj = Json::object();
  for (const auto& field : RtcValueAccess::Fields(rec)) obj[EscapeName(field.FName)] = ToJson(field.FValue, depth);
  return obj;
}

Json ArrayToJson(const TRtcArray& arr, int depth) {
  if (depth > kRtcMaxNesting) throw ERtcJsonError("cannot write records or arrays nested deeper than " + std::to_string(kRtcMaxNesting));
  Json list = Json::array();
  for (const TRtcValue& item : RtcValueAccess::Items(arr)) list.push_back(ToJson(item, depth));
  return list;
}

Json ToJson(const TRtcValue& v, int depth) {
  switch (v.ValueType()) {
    case rtc_Null: return nullptr;
    case rtc_Boolean: return RtcValueAccess::Get<rtc_Boolean>(v);
    case rtc_Integer: return RtcValueAccess::Get<rtc_Integer>(v);
    case rtc_Cardinal: return Tagged("@c", RtcValueAccess::Get<rtc_Cardinal>(v));
    case rtc_LargeInt: return Tagged("@l", RtcValueAccess::Get<rtc_LargeInt>(v));
    case rtc_Float: {
      const double d = RtcValueAccess::Get<rtc_Float>(v);
      return std::isfinite(d) ? Json(d) : Tagged("@f", RealText(d));
    }
    case rtc_DateTime: {
      const double d = RtcValueAccess::Get<rtc_DateTime>(v);
      return Tagged("@d", std::isfinite(d) ? Json(d) : Json(RealText(d)));
    }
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

[[noreturn]] void Bad(const std::string& what) { throw ERtcJsonError(what); }

TRtcValue FromJsonValue(const Json& j, int depth);

double RealFrom(const Json& j, const char* tag) {
  if (j.is_number()) return j.get<double>();
  double d = 0;
  if (j.is_string() && vq::detail::ParseReal(j.get_ref<const std::string&>(), d)) return d;
  Bad(std::string("malformed ") + tag + " value");
}

// A one-member object whose key is one of the tags; false for any other object.
bool FromTagged(const Json& obj, TRtcValue& out) {
  if (obj.size() != 1) return false;
  const auto& [key, j] = *obj.items().begin();
  if (key.size() != 2 || key[0] != '@') return false;
  switch (key[1]) {
    case 'c':
      if (!(j.is_number_unsigned() ? j.get<uint64_t>() <= UINT32_MAX
                                   : j.is_number_integer() && std::in_range<uint32_t>(j.get<int64_t>())))
        Bad("\"@c\" needs a whole number from 0 to 4294967295");
      out.setCardinal(j.get<uint32_t>());
      return true;
    case 'l':
      if (!j.is_number_integer() || (j.is_number_unsigned() && j.get<uint64_t>() > INT64_MAX))
        Bad("\"@l\" needs a 64-bit whole number");
      out.setLargeInt(j.get<int64_t>());
      return true;
    case 'f': out.setFloat(RealFrom(j, "\"@f\"")); return true;
    case 'd':
      if (j.is_string()) {
        TDateTime d = 0;
        if (vq::IsoToDateTime(j.get_ref<const std::string&>(), d)) {
          out.setDateTime(d);
          return true;
        }
      }
      out.setDateTime(RealFrom(j, "\"@d\""));
      return true;
    case 's': {
      std::string bytes;
      if (!j.is_string() || !Latin1Utf8ToBytes(j.get_ref<const std::string&>(), bytes))
        Bad("\"@s\" needs a text of characters up to U+00FF");
      out.setString(bytes);
      return true;
    }
    case 't':
      if (!j.is_string()) Bad("\"@t\" needs a text");
      out.setText(j.get_ref<const std::string&>());
      return true;
    case 'b': {
      RtcByteArray bytes;
      if (!j.is_string() || !Base64Decode(j.get_ref<const std::string&>(), bytes)) Bad("\"@b\" needs base64 text");
      out.setByteArray(std::move(bytes));
      return true;
    }
    default: return false;
  }
}

TRtcValue FromJsonValue(const Json& j, int depth) {
  TRtcValue out;
  switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: break;
    case Json::value_t::boolean: out.setBoolean(j.get<bool>()); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      if (j.is_number_unsigned() && j.get<uint64_t>() > INT64_MAX)
        out.setFloat(static_cast<double>(j.get<uint64_t>()));
      else if (const auto n = j.get<int64_t>(); std::in_range<int32_t>(n))
        out.setInteger(static_cast<int32_t>(n));
      else
        out.setLargeInt(n);
      break;
    case Json::value_t::number_float: out.setFloat(j.get<double>()); break;
    case Json::value_t::string: out.setWideString(j.get_ref<const std::string&>()); break;
    case Json::value_t::binary: Bad("binary JSON values are not supported");
    case Json::value_t::object: {
      if (FromTagged(j, out)) break;
      if (depth + 1 > kRtcMaxNesting) Bad("records or arrays nested deeper than " + std::to_string(kRtcMaxNesting));
      TRtcRecord& rec = out.newRecord();
      for (const auto& [key, item] : j.items()) {
        const std::string_view name = key.size() > 1 && key[0] == '@' && key[1] == '@' ? std::string_view(key).substr(1) : key;
        rec.setValue(name, FromJsonValue(item, depth + 1));
      }
      break;
    }
    case Json::value_t::array: {
      if (depth + 1 > kRtcMaxNesting) Bad("records or arrays nested deeper than " + std::to_string(kRtcMaxNesting));
      TRtcArray& arr = out.newArray();
      for (const Json& item : j) arr.Add(FromJsonValue(item, depth + 1));
      break;
    }
  }
  return out;
}

TRtcValue ParseJson(std::string_view text) {
  Json j;
  try {
    j = Json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const Json::parse_error& e) {
    // e.byte counts from 1 and points at the last character read.
    throw ERtcJsonError(std::string("malformed JSON (") + e.what() + ")", e.byte > 0 ? e.byte - 1 : 0);
  }
  return FromJsonValue(j, 0);
}

}  // namespace

ERtcJsonError::ERtcJsonError(const std::string& what) : ERtcParseError("JSON", what) {}

std::string TRtcValue::toJSON(int indent) const { return Dump(ToJson(*this, 0), indent); }
std::string TRtcRecord::toJSON(int indent) const { return Dump(RecordToJson(*this, 1), indent); }
std::string TRtcArray::toJSON(int indent) const { return Dump(ArrayToJson(*this, 1), indent); }

TRtcValue TRtcValue::FromJSON(std::string_view json) { return ParseJson(json); }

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
