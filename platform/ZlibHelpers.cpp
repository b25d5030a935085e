/*
 * Compresses and inflates zlib streams for byte arrays and strings through two templates, Deflate
 * and Inflate, that work on any resizable contiguous buffer. Both hand zlib its input and output
 * space in slices of at most kSlice bytes, because z_stream counts in uInt, and both grow the
 * buffer as zlib fills it. A failed compression throws. A decompression that is invalid,
 * truncated, followed by extra bytes or larger than the caller's limit yields an empty optional.
 * ZlibLevel maps the level enum to zlib's numbers.
 */
#include "platform/ZlibHelpers.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace vq {
namespace {

// zlib counts in uInt: feed and drain in slices below its limit.
constexpr size_t kSlice = 1u << 30;

template <typename Out>
bool Deflate(const uint8_t* data, size_t length, int level, Out& out) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) return false;
  // The first guess is the bound for the first slice plus a margin; when that is not enough, the
  // buffer doubles whenever it is full.
  out.resize(deflateBound(&zs, static_cast<uLong>(std::min(length, kSlice))) + 64);
  size_t produced = 0;
  int rc = Z_OK;
  // Even empty input runs once: Z_FINISH at once writes the stream header and checksum and returns
  // Z_STREAM_END.
  while (rc != Z_STREAM_END) {
    // length counts the input not yet handed to zlib, so its reaching zero is what switches the
    // flush mode to Z_FINISH.
    if (zs.avail_in == 0 && length > 0) {
      const size_t part = std::min(length, kSlice);
      zs.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(data));
      zs.avail_in = static_cast<uInt>(part);
      data += part;
      length -= part;
    }
    if (produced == out.size()) out.resize(out.size() * 2);
    const size_t room = std::min(out.size() - produced, kSlice);
    zs.next_out = reinterpret_cast<Bytef*>(out.data()) + produced;
    zs.avail_out = static_cast<uInt>(room);
    rc = deflate(&zs, length == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += room - zs.avail_out;
    // Z_BUF_ERROR only means no progress this round, so the loop continues; other codes end it
    // with failure.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      return false;
    }
  }
  deflateEnd(&zs);
  out.resize(produced);
  return true;
}

template <typename Out>
bool Inflate(const uint8_t* data, size_t length, size_t maxOutput, Out& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  // One byte of room beyond the limit tells "exactly at the limit" from "more than it".
  const size_t cap = maxOutput == SIZE_MAX ? maxOutput : maxOutput + 1;
  // Starts at four times the input, at least 256 and never beyond cap: 100 input bytes with
  // maxOutput 1000 give 400, then 800, then 1001.
  out.resize(std::min<size_t>(std::max<size_t>(length * 4, 256), cap));
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && length > 0) {
      const size_t part = std::min(length, kSlice);
      zs.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(data));
      zs.avail_in = static_cast<uInt>(part);
      data += part;
      length -= part;
    }
    if (produced == out.size()) {
      // A full buffer already at cap means more than maxOutput bytes came out; leaving with rc not
      // Z_STREAM_END makes the result fail.
      if (out.size() >= cap) break;
      out.resize(std::min(cap, std::max<size_t>(out.size() * 2, 256)));
    }
    const size_t room = std::min(out.size() - produced, kSlice);
    zs.next_out = reinterpret_cast<Bytef*>(out.data()) + produced;
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && length == 0) break;  // input ended early
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
  }
  // Success needs the end of the stream, no unread input after it (trailing bytes fail) and output
  // within the limit; empty input fails because inflate then reports Z_BUF_ERROR.
  const bool complete = rc == Z_STREAM_END && zs.avail_in == 0 && length == 0 && produced <= maxOutput;
  inflateEnd(&zs);
  if (!complete) return false;
  out.resize(produced);
  return true;
}

}  // namespace

// zcDefault, and any value outside the four names, gives Z_DEFAULT_COMPRESSION.
int ZlibLevel(TZCompressionLevel level) {
  switch (level) {
    case zcNone: return Z_NO_COMPRESSION;
    case zcFastest: return Z_BEST_SPEED;
    case zcMax: return Z_BEST_COMPRESSION;
    case zcDefault: break;
  }
  return Z_DEFAULT_COMPRESSION;
}

RtcByteArray ZCompress(const uint8_t* data, size_t length, TZCompressionLevel level) {
  RtcByteArray out;
  if (!Deflate(data, length, ZlibLevel(level), out)) throw std::runtime_error("zlib: deflate failed");
  return out;
}

RtcByteArray ZCompress(const RtcByteArray& data, TZCompressionLevel level) {
  return ZCompress(data.data(), data.size(), level);
}

std::string ZCompressText(std::string_view data, TZCompressionLevel level) {
  std::string out;
  if (!Deflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(), ZlibLevel(level), out))
    throw std::runtime_error("zlib: deflate failed");
  return out;
}

std::optional<RtcByteArray> ZDecompress(const uint8_t* data, size_t length, size_t maxOutput) {
  RtcByteArray out;
  // Any rejected stream becomes nullopt and the partly filled buffer is dropped.
  if (!Inflate(data, length, maxOutput, out)) return std::nullopt;
  return out;
}

std::optional<RtcByteArray> ZDecompress(const RtcByteArray& data, size_t maxOutput) {
  return ZDecompress(data.data(), data.size(), maxOutput);
}

std::optional<std::string> ZDecompressText(std::string_view data, size_t maxOutput) {
  std::string out;
  if (!Inflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(), maxOutput, out))
    return std::nullopt;
  return out;
}

}  // namespace vq
