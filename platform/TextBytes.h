#pragma once
// Texts that the protocols take "one byte per character": the low byte of each UTF-16 code
// unit of the text. Cipher keys, checksums of texts and address keys all use this one rule.
#include <string>
#include <string_view>

namespace vq {

// UTF-8 text -> one byte per UTF-16 code unit (its low byte). A character outside the basic
// plane gives two bytes (its two surrogates). Malformed UTF-8 bytes count as U+FFFD each, so
// any input gives a defined result.
std::string LowBytes(std::string_view utf8);

}  // namespace vq
