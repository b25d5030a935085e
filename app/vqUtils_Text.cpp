// Text helpers: trimming, case, UTF-8, digits, byte sizes.
#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>

#include "vqApplicationConsts.h"
#include "vqUtils.h"

namespace vq {

// Strips every byte up to and including ' ' at both ends, so tabs, line ends and NUL go as well;
// bytes from 0x80 up, as in UTF-8, are kept.
std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// Only 'a' to 'z' change; all other bytes, UTF-8 included, are left.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A byte that starts no valid sequence, or the lead of a broken or truncated one, becomes one
// U+FFFD and decoding resumes at the next byte. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
std::u32string DecodeUtf8(const std::string& text) {
  std::u32string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07;
    } else {
      result.push_back(0xFFFD), ++i;
      continue;
    }
    // The whole sequence must lie inside the text, or the lead is replaced.
    bool ok = i + extra < text.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      result.push_back(0xFFFD), ++i;
      continue;
    }
    result.push_back(cp);
    i += extra + 1;
  }
  return result;
}

// Values past U+10FFFF and surrogates are written as U+FFFD; the rest take one to four bytes
// depending on size.
std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Counts code points, each undecodable byte counting as one.
size_t CharLength(const std::string& text) {
  return DecodeUtf8(text).size();
}

// Separators of the environment's locale; a field it leaves empty, or a locale that cannot be
// made, keeps the TNumberSeparators default.
TNumberSeparators UserNumberSeparators() {
  TNumberSeparators result;
  // The environment's locale, whatever the program set with setlocale().
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return result;
  const char* thousands = nl_langinfo_l(THOUSEP, loc);
  const char* decimal = nl_langinfo_l(RADIXCHAR, loc);
  if (thousands && *thousands) result.Thousands = thousands;
  if (decimal && *decimal) result.Decimal = decimal;
  freelocale(loc);
  return result;
}

namespace {

// Puts the separator before each digit whose count of remaining digits is a multiple of three,
// e.g. 1234567 with "," gives "1,234,567".
std::string GroupThousands(uint64_t value, const std::string& separator) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

// Zero or negative sizes give "0 " plus the first unit and a negative largestUnit gives the plain
// byte count. Otherwise the size is divided by 1024 while the unit is below both largestUnit and
// the last unit name and the value is still at least 1024.
std::string FormatByteSize(int largestUnit, int64_t size, const TNumberSeparators& separators) {
  if (size <= 0) return "0 " + std::string(SizeUnitNames[0]);
  if (largestUnit < 0) return std::to_string(size) + " " + SizeUnitNames[0];
  const int lastUnit = static_cast<int>(SizeUnitNames.size()) - 1;
  const int maxUnit = largestUnit > lastUnit ? lastUnit : largestUnit;
  int unit = 0;
  long double value = static_cast<long double>(size);
  while (unit < maxUnit && value >= 1024.0L) {
    value /= 1024.0L;
    ++unit;
  }
  // A size left in the first unit is shown exactly, grouped, with no decimals.
  if (unit == 0)
    return GroupThousands(static_cast<uint64_t>(size), separators.Thousands) + " " + SizeUnitNames[0];
  // Rounds to hundredths: 1536 bytes with largestUnit 1 gives 1.5, so 150 hundredths, "1", the
  // decimal separator, "50" and SizeUnitNames[1]; a fraction under 10 gets a leading 0.
  const auto hundredths = static_cast<uint64_t>(std::llround(value * 100.0L));
  const uint64_t whole = hundredths / 100;
  const uint64_t fraction = hundredths % 100;
  return GroupThousands(whole, separators.Thousands) + separators.Decimal + (fraction < 10 ? "0" : "") +
         std::to_string(fraction) + " " + SizeUnitNames[unit];
}

}  // namespace vq

// ASCII case is ignored when searching, but the replacement is inserted as given; an empty
// searched text returns source unchanged.
std::string ReplaceTextAll(const std::string& searched, const std::string& replacement,
                           const std::string& source) {
  if (searched.empty()) return source;
  const std::string needle = vq::UpperAscii(searched);
  std::string result = source;
  // A replacement that holds the searched text would be found again forever: replace each
  // occurrence of the source once instead.
  if (vq::UpperAscii(replacement).find(needle) != std::string::npos) {
    std::string out;
    const std::string upper = vq::UpperAscii(source);
    size_t from = 0;
    for (size_t at = upper.find(needle); at != std::string::npos; at = upper.find(needle, from)) {
      // Text between matches is copied from source, so its case is kept.
      out.append(source, from, at - from).append(replacement);
      from = at + needle.size();
    }
    return out.append(source, from, std::string::npos);
  }
  // Some replacements feed new occurrences forever (searching "ab" for "bbaa" in "aab"); the
  // bound stops those long before memory runs out and never touches a finite cascade of a
  // plausible size.
  const size_t maxReplacements = 64 * (source.size() + 1);
  // Each pass searches the whole result again from its start, so inserted text is searched too:
  // "A" for "b" in "aAa" gives "bbb" after three passes.
  size_t done = 0;
  for (size_t at = vq::UpperAscii(result).find(needle); at != std::string::npos && done < maxReplacements;
       at = vq::UpperAscii(result).find(needle), ++done) {
    result.replace(at, needle.size(), replacement);
  }
  return result;
}

// Left-pads with '0' up to width, e.g. (3, 7) gives "007"; longer numbers are never cut.
std::string ZeroPad(uint8_t width, int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Three digits per byte, e.g. {7, 200} gives "007200".
std::string BytesToDigits(const RtcByteArray& bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) out += ZeroPad(3, b);
  return out;
}

namespace {

// The integer of a short group like the Windows runtime reads it: blanks in front, a sign, digits.
std::optional<long> GroupNumber(const std::u32string& group) {
  size_t i = 0;
  while (i < group.size() && group[i] == U' ') ++i;
  bool negative = false;
  if (i < group.size() && (group[i] == U'-' || group[i] == U'+')) negative = group[i++] == U'-';
  // A group of only blanks or a bare sign has no number.
  if (i == group.size()) return std::nullopt;
  long value = 0;
  for (; i < group.size(); ++i) {
    // Any non-digit after the sign, a blank included, rejects the whole group.
    if (group[i] < U'0' || group[i] > U'9') return std::nullopt;
    value = value * 10 + static_cast<long>(group[i] - U'0');
  }
  return negative ? -value : value;
}

}  // namespace

// Reads three characters at a time and keeps the low 8 bits of each group's number: "065200" gives
// {65, 200}, "-01" gives {255}, and a final two-character group is read, so "06507" gives {65, 7}.
RtcByteArray DigitsToBytes(const std::string& text) {
  const std::u32string chars = vq::DecodeUtf8(text);
  RtcByteArray bytes;
  // p counts from 1 like the original positions: a group starting at the last character is left.
  for (size_t p = 1; chars.size() > p; p += 3) {
    // The byte is pushed before its group is parsed, so a group that fails leaves a final 0:
    // "065ab" gives {65, 0}.
    bytes.push_back(0);
    const auto number = GroupNumber(chars.substr(p - 1, 3));
    if (!number) break;
    bytes.back() = static_cast<uint8_t>(static_cast<unsigned long>(*number) & 0xFF);
  }
  return bytes;
}

// Reads the locale's separators again on each call.
std::string FormatByteSize(int largestUnit, int64_t size) {
  return vq::FormatByteSize(largestUnit, size, vq::UserNumberSeparators());
}
