/*
 * Maps UTF-8 text to one byte per UTF-16 code unit. NextCodePoint decodes strictly, turning each
 * malformed byte into U+FFFD. LowBytes splits code points above U+FFFF into their surrogate pair
 * and keeps the low byte of each unit.
 */
#include "platform/TextBytes.h"

#include <cstdint>

namespace vq {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos], advancing pos; malformed sequences (bad lead, bad or
// missing continuation, overlong forms, surrogates, > U+10FFFF) give U+FFFD for one byte.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
  // Callers keep pos < text.size().
  const auto lead = static_cast<uint8_t>(text[pos]);
  size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Indexed by sequence length; a value below the minimum for its length is an overlong form.
  // Example: C0 80 decodes to 0 (< 0x80), giving U+FFFD and advancing one byte; the lone 80 then
  // gives U+FFFD again, so LowBytes returns FD FD.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

}  // namespace

std::string LowBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, pos);
    // Example: U+1F600 gives 0xF600, surrogates D83D and DE00, and bytes 3D 00. U+00E9 gives the
    // single byte E9.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char>((0xD800 + (cp >> 10)) & 0xFF));
      out.push_back(static_cast<char>((0xDC00 + (cp & 0x3FF)) & 0xFF));
    } else {
      out.push_back(static_cast<char>(cp & 0xFF));
    }
  }
  return out;
}

}  // namespace vq
