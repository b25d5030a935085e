// The gateway's frame reader on arbitrary deciphered bytes, fed in pieces: it returns frames,
// asks for more or refuses, never reads outside the input and never holds more than one frame.
#include <cstddef>
#include <cstdint>

#include "server/GateFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vq::TGateFrameReader reader;
  size_t pos = 0;
  // The first byte picks the piece size, so that splits vary with the input.
  const size_t piece = size > 0 ? (data[0] % 31) + 1 : 1;
  while (pos < size) {
    const size_t n = size - pos < piece ? size - pos : piece;
    reader.Feed(data + pos, n);
    pos += n;
    vq::TGateInFrame frame;
    vq::TGateReadResult result;
    while ((result = reader.Next(frame)) == vq::TGateReadResult::Ok) {
      if (frame.Payload.size() > vq::GateMaxFrameBody) __builtin_trap();
    }
    if (result == vq::TGateReadResult::NeedMore && reader.Missing() == 0) __builtin_trap();
    if (reader.Buffered() > size) __builtin_trap();
  }
  return 0;
}
