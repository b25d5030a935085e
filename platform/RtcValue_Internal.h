#pragma once
// Shared inside the record-value unit only (RtcValue*.cpp); not part of its interface.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RtcValue.h"

namespace vq::detail {

inline constexpr uint64_t kCanonicalNaN = 0x7ff8000000000000ULL;

const TRtcValue& NullValue();
const TRtcRecord& EmptyRecord();
const TRtcArray& EmptyArray();

// Field names: equal without ASCII case. Inline: every field lookup runs it.
inline bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x != y) {
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
  }
  return true;
}

// Floats and date-times in text: shortest exact decimal, "nan", "inf", "-inf", or "#" and the
// hexadecimal bits of any other NaN. ParseReal takes exactly these forms.
void FormatReal(double value, std::string& out);
bool ParseReal(std::string_view token, double& value);

struct RtcValueAccess {
  template <int Kind>
  static const auto& Get(const TRtcValue& v) {
    return std::get<Kind>(v.FData);
  }
  static std::string_view Text(const TRtcValue& v) {
    switch (v.FData.index()) {
      case rtc_String: return std::get<rtc_String>(v.FData);
      case rtc_Text: return std::get<rtc_Text>(v.FData);
      default: return std::get<rtc_WideString>(v.FData);
    }
  }
  static double Real(const TRtcValue& v) {
    return v.FData.index() == rtc_Float ? std::get<rtc_Float>(v.FData) : std::get<rtc_DateTime>(v.FData);
  }
  // Text kinds and byte arrays are stored as bytes; set them straight from input.
  static void SetBytes(TRtcValue& v, TRtcValueTypes kind, const char* data, size_t size);
  static const std::vector<TRtcRecord::Field>& Fields(const TRtcRecord& rec) { return rec.FFields; }
  static void ReserveFields(TRtcRecord& rec, size_t count) { rec.FFields.reserve(count); }
  static const std::vector<TRtcValue>& Items(const TRtcArray& arr) { return arr.FItems; }
  static std::vector<TRtcValue>& Items(TRtcArray& arr) { return arr.FItems; }
};

}  // namespace vq::detail
