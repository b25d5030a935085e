// CRC-32 of streams and of texts in the Turkish Windows code page.
#include <iconv.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "vqUtils.h"

namespace {

// 1 MiB is 1048576 bytes, which fits zlib's uInt length.
constexpr size_t ChunkSize = size_t{1024} * 1024;

uint32_t Update(uint32_t crc, const char* data, size_t size) {
  // With a null buffer, zlib's crc32 returns the initial value, which is how callers start a sum.
  return static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// UTF-8 to code page 1254, one character at a time so that a character the code page lacks
// becomes "?" (the system's default character) instead of ending the conversion.
std::string ToCp1254(const std::string& text) {
  iconv_t cd = ::iconv_open("CP1254", "UTF-8");
  // If the converter cannot be opened, the result is empty and TextCRC32 returns the sum of no
  // bytes.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, &::iconv_close);
  std::string out;
  out.reserve(text.size());
  const std::u32string chars = vq::DecodeUtf8(text);
  for (char32_t c : chars) {
    // Each code point is converted on its own, and U+FFFD from invalid input also becomes "?".
    std::string one = vq::EncodeUtf8(std::u32string(1, c));
    char converted[8];
    char* inPtr = one.data();
    size_t inLeft = one.size();
    char* outPtr = converted;
    size_t outLeft = sizeof converted;
    if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back('?');
      continue;
    }
    out.append(converted, sizeof converted - outLeft);
  }
  return out;
}

}  // namespace

uint32_t StreamCRC32(std::istream& stream) {
  std::vector<char> buffer(ChunkSize);
  uint32_t crc = Update(0, nullptr, 0);
  // A short last read sets eof or fail, but gcount still holds its bytes, so they are summed
  // before the loop ends.
  while (stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = stream.gcount();
    if (got <= 0) break;
    crc = Update(crc, buffer.data(), static_cast<size_t>(got));
  }
  return crc;
}

uint32_t StreamCRC32(int fd) {
  std::vector<char> buffer(ChunkSize);
  uint32_t crc = Update(0, nullptr, 0);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // Interrupted reads are retried; any other error ends reading and keeps the sum of the bytes
    // read so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    crc = Update(crc, buffer.data(), static_cast<size_t>(got));
  }
  return crc;
}

uint32_t TextCRC32(const std::string& text) {
  const std::string bytes = ToCp1254(text);
  // The code page keeps ASCII bytes unchanged, so "123456789" gives the standard check value
  // 0xCBF43926.
  return Update(Update(0, nullptr, 0), bytes.data(), bytes.size());
}
