#pragma once
// zlib streams (RFC 1950) for payloads, messages and stored records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/RtcTypes.h"

// The compression levels a sender may choose: zlib levels 0, 1, default (6) and 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

namespace vq {

// The zlib level number of a TZCompressionLevel.
int ZlibLevel(TZCompressionLevel level);

RtcByteArray ZCompress(const uint8_t* data, size_t length, TZCompressionLevel level = zcDefault);
RtcByteArray ZCompress(const RtcByteArray& data, TZCompressionLevel level = zcDefault);
std::string ZCompressText(std::string_view data, TZCompressionLevel level = zcDefault);

// Inflates one complete zlib stream. Returns nothing when the data is not a valid, complete
// stream, has bytes after its end, or would inflate to more than maxOutput bytes (so a small
// hostile input cannot make us allocate without limit).
constexpr size_t kDefaultMaxInflate = 256u * 1024 * 1024;
std::optional<RtcByteArray> ZDecompress(const uint8_t* data, size_t length,
                                        size_t maxOutput = kDefaultMaxInflate);
std::optional<RtcByteArray> ZDecompress(const RtcByteArray& data, size_t maxOutput = kDefaultMaxInflate);
std::optional<std::string> ZDecompressText(std::string_view data, size_t maxOutput = kDefaultMaxInflate);

}  // namespace vq
