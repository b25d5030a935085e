// Version section reader over arbitrary bytes: must never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/vqUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vq::TElfReader read = [data, size](uint64_t offset, void* buffer, size_t length) {
    if (offset > size || length > size - offset) return false;
    std::memcpy(buffer, data + offset, length);
    return true;
  };
  if (const auto text = vq::ReadElfVersionText(read)) vq::ParseVersionText(*text);
  return 0;
}
