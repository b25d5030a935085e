// Gateway decoders on arbitrary bytes: every call either decodes or raises ERtcOutOfBounds,
// never reads outside the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gateway/vqGateConst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  // Every position near both ends, where the bounds checks matter.
  const auto n = static_cast<int64_t>(size);
  for (int64_t pos = -1; pos <= n; pos = (pos == 16 && n > 32) ? n - 16 : pos + 1) {
    try {
      crcBytes2PackageHeader(bytes, pos);
    } catch (const ERtcOutOfBounds&) {
    }
    try {
      crcBytes2Int(bytes, pos);
    } catch (const ERtcOutOfBounds&) {
    }
  }
  TGateBaseDataPackage package;
  try {
    package.SetAsCodeEx(bytes);
    // An accepted code form never grows when written again.
    if (package.AsCodeEx().size() > size) __builtin_trap();
  } catch (const ERtcOutOfBounds&) {
  }
  return 0;
}
