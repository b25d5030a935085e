/*
 * Converts between TDateTime and ISO text by shifting whole days by the 1970 offset and mapping
 * them to calendar dates with DaysFromCivil and CivilFromDays; the fraction carries the time of
 * day. The parser moves one cursor through the text with Digits and Expect, each advancing it only
 * on success.
 */
#include "platform/RtcDateTime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vq {
namespace {

constexpr int64_t kUnixToDateTimeDays = 25569;  // 1970-01-01 is day 25569 after 1899-12-30
constexpr double kMsPerDay = 86400000.0;
constexpr double kFirstDay = -693593.0;   // 0001-01-01
constexpr double kPastLastDay = 2958466.0;  // 10000-01-01

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at a year's end, and era is a floored count of
  // 400-year cycles, so negative years work. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at text[pos].
bool Digits(std::string_view text, size_t& pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Whole date plus a forward time of day, in the convention of the header.
TDateTime Combine(int64_t days, double timeOfDay) { return days >= 0 ? days + timeOfDay : days - timeOfDay; }

}  // namespace

TDateTime EncodeDate(int year, int month, int day) {
  return static_cast<TDateTime>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                kUnixToDateTimeDays);
}

// trunc goes toward zero, so -1.25 lands on day -1, 1899-12-29, as the convention needs.
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  CivilFromDays(static_cast<int64_t>(std::trunc(value)) - kUnixToDateTimeDays, year, month, day);
}

bool DateTimeToIso(TDateTime value, std::string& out) {
  if (!std::isfinite(value) || value <= kFirstDay - 1 || value >= kPastLastDay) return false;
  auto days = static_cast<int64_t>(std::trunc(value));
  // fabs reads the fraction of a negative value forward: -1.25 gives day -1 and 21600000 ms,
  // "1899-12-29T06:00:00.000".
  auto ms = static_cast<int64_t>(std::llround(std::fabs(value - static_cast<double>(days)) * kMsPerDay));
  // For example, 0.9999999999 rounds to 86400000 ms and becomes day 1, 1899-12-31T00:00:00.000.
  if (ms >= static_cast<int64_t>(kMsPerDay)) {  // rounded up to the next midnight
    ms -= static_cast<int64_t>(kMsPerDay);
    ++days;
  }
  int y = 0, m = 0, d = 0;
  CivilFromDays(days - kUnixToDateTimeDays, y, m, d);
  // Rounding up to the next midnight can still reach 10000-01-01, which is rejected here.
  if (y < 1 || y > 9999) return false;
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d,
                              static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                              static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

// "2024-05-01T10:20:30.250" gives day 45413 and 37230.25 seconds, so the result is 45413 +
// 37230.25 / 86400.
bool IsoToDateTime(std::string_view text, TDateTime& out) {
  size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, mo) || !Expect(text, pos, '-') ||
      !Digits(text, pos, 2, d))
    return false;
  // Digits reads no sign, so years run from 0 to 9999 and 0 is rejected here. Day limits follow
  // leap years, so 2023-02-29 fails.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return false;
  double fraction = 0;
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != ' ') return false;
    ++pos;
    if (!Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mi)) return false;
    // After "HH:MM" the text must either end or continue with ":SS"; "10:20Z" fails.
    if (pos < text.size() && !(Expect(text, pos, ':') && Digits(text, pos, 2, s))) return false;
    if (pos < text.size()) {
      // A dot with no digits after it is rejected; any number of fraction digits is summed.
      if (!Expect(text, pos, '.') || pos == text.size()) return false;
      double scale = 0.1;
      for (; pos < text.size(); ++pos, scale /= 10) {
        if (text[pos] < '0' || text[pos] > '9') return false;
        fraction += (text[pos] - '0') * scale;
      }
    }
    // Hour 24 and second 60 are rejected.
    if (h > 23 || mi > 59 || s > 59) return false;
  }
  const double seconds = h * 3600.0 + mi * 60.0 + s + fraction;
  out = Combine(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + kUnixToDateTimeDays,
                seconds / 86400.0);
  return true;
}

}  // namespace vq
