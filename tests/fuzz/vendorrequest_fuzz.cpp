// The vendor web server's request-target and Range readers on arbitrary text: a name they accept
// is one plain entry of the folder, and a range they give lies inside the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/VendorWebServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto name = vq::VendorToolName(text)) {
    if (name->empty() || name->front() == '.' || name->find('/') != std::string::npos ||
        name->find('\0') != std::string::npos)
      __builtin_trap();
  }
  // The first byte picks the file size, so that the same header meets several sizes.
  const uint64_t fileSize = size > 0 ? data[0] * 37u : 0;
  if (auto range = vq::ParseByteRange(text, fileSize)) {
    if (range->Satisfiable() && (range->Last >= fileSize || range->First > range->Last)) __builtin_trap();
  }
  return 0;
}
