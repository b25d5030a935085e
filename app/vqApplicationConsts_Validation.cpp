// Normalisation and checks of codes, phone numbers, e-mail and web addresses.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "vqApplicationConsts.h"
#include "vqUtils.h"

std::string NormalizeCode(const std::string& text) {
  std::u32string out;
  // The text is trimmed before decoding, and ASCII letters are upper-cased before the switch, so a
  // plain "i" is already "I" when the switch sees it. For example " çağ-1 " becomes "CAG-1".
  for (char32_t c : vq::DecodeUtf8(vq::Trim(text))) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    switch (c) {
      case U'Ç':
      case U'ç':
        c = U'C';
        break;
      case U'Ö':
      case U'ö':
        c = U'O';
        break;
      case U'Ü':
      case U'ü':
        c = U'U';
        break;
      case U'Ğ':
      case U'ğ':
        c = U'G';
        break;
      case U'İ':
      case U'ı':
        c = U'I';
        break;
      case U'Ş':
      case U'ş':
        c = U'S';
        break;
      default:
        break;
    }
    // Every other code point is dropped, so "ab_c d@" gives "ABCD".
    if (c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z')) out.push_back(c);
  }
  return vq::EncodeUtf8(out);
}

std::string NormalizePhone(const std::string& text) {
  std::string out;
  for (char c : vq::Trim(text)) {
    if (c != ' ' && c != '(' && c != ')') out.push_back(c);
  }
  // "(0212) 555 12-34" becomes "0212555-12-34"; hyphens and other characters are kept.
  return out == "+" ? std::string() : out;
}

namespace {

// A pattern compiled once; matching uses its own match data per call, so it is thread-safe.
class TCompiledPattern {
 public:
  // A failed compile leaves FCode null; the error code and offset are not used.
  explicit TCompiledPattern(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // DOLLAR_ENDONLY: "$" must be the end of the text, not a line break before it.
    FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
  }
  ~TCompiledPattern() { pcre2_code_free(FCode); }
  TCompiledPattern(const TCompiledPattern&) = delete;
  TCompiledPattern& operator=(const TCompiledPattern&) = delete;

  // Gives false when the pattern failed to compile or match data cannot be allocated.
  // PCRE2_NOTEMPTY makes an empty text never match.
  bool Matches(const std::string& text) const {
    if (!FCode) return false;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(FCode, nullptr), &pcre2_match_data_free);
    if (!data) return false;
    // Invalid UTF-8 is a match error, hence no match.
    return pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_NOTEMPTY,
                       data.get(), nullptr) >= 0;
  }

 private:
  pcre2_code* FCode = nullptr;
};

}  // namespace

bool IsValidEMail(const std::string& text) {
  // The static local is compiled on the first call only.
  static const TCompiledPattern pattern(
      R"re(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$)re");
  return pattern.Matches(text);
}

bool IsValidURL(const std::string& text) {
  static const TCompiledPattern pattern(
      R"re(^(?:http(s)?:\/\/)?[\w.-]+(?:\.[\w\.-]+)+[\w\-\._~:/?#[\]@!\$&'\(\)\*\+,;=.]+$)re");
  return pattern.Matches(text);
}

bool IsValidCode(const std::string& text, int minimum, bool emptyAllowed) {
  // The empty case is decided before the minimum applies.
  if (text.empty()) return emptyAllowed;
  const std::u32string chars = vq::DecodeUtf8(text);
  // Counts code points, not bytes, and the length must exceed the minimum: with minimum 3, "abc"
  // fails and "abcd" passes. A negative minimum skips the check.
  if (minimum >= 0 && chars.size() <= static_cast<size_t>(minimum)) return false;
  if (text.find("..") != std::string::npos || text.find("--") != std::string::npos ||
      text.find("__") != std::string::npos)
    return false;
  for (char mark : {'.', '-', '_'}) {
    // find gives the first occurrence only, so "ab-" fails but "a-b-" passes this test.
    if (text.find(mark) == text.size() - 1) return false;
  }
  for (char32_t c : chars) {
    // Any non-ASCII code point, such as "ç", fails here.
    const bool ok = c == U'-' || c == U'.' || c == U'@' || c == U'_' || (c >= U'0' && c <= U'9') ||
                    (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    if (!ok) return false;
  }
  return true;
}

bool HasMinLength(const std::string& text, int minimum, bool emptyAllowed) {
  if (text.empty()) return emptyAllowed;
  // A minimum of zero or less accepts any non-empty text; otherwise characters are counted, so
  // "çç" has length 2.
  return minimum <= 0 || vq::CharLength(text) >= static_cast<size_t>(minimum);
}
