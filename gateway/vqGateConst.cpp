// Gateway time base, connection time-outs and the text checksum.
#include "vqGateConst.h"

#include <zlib.h>

#include <atomic>
#include <ctime>

namespace {

int64_t SystemTickCount64() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::atomic<vq::GateClockSource> ClockSource{nullptr};

// Tick count at unit start; GateTime counts from here. A function-local static so that a
// caller in another unit's start-up still sees a set base.
int64_t GateTimeBase() {
  static const int64_t base = SystemTickCount64();
  return base;
}
[[maybe_unused]] const int64_t TakeBaseAtStart = GateTimeBase();

// The manual test clock's reading.
std::atomic<int64_t> ManualTicks{0};

int64_t ManualTickCount64() noexcept { return ManualTicks.load(); }

}  // namespace

int64_t GateTickCount64() {
  const vq::GateClockSource source = ClockSource.load();
  return source != nullptr ? source() : SystemTickCount64();
}

int64_t GateTime() { return GateTickCount64() - GateTimeBase(); }

namespace vq {

GateClockSource SetGateClockSource(GateClockSource source) { return ClockSource.exchange(source); }

ManualGateClock::ManualGateClock() {
  ManualTicks.store(GateTickCount64());
  FPrevious = SetGateClockSource(&ManualTickCount64);
}

ManualGateClock::~ManualGateClock() { SetGateClockSource(FPrevious); }

void ManualGateClock::Advance(int64_t ms) { ManualTicks.fetch_add(ms); }

}  // namespace vq

void ApplyGateTimeouts(TGateTimeouts* timeouts) {
  if (timeouts == nullptr) return;
  timeouts->ResolveTimeout = 30;
  timeouts->ConnectTimeout = 30;
  timeouts->SendTimeout = 60;
  timeouts->ReceiveTimeout = 60;
  timeouts->ResponseTimeout = 60;
}

namespace vq {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; a malformed byte yields U+FFFD and advances by one.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return Replacement;
  }
  if (i + extra >= s.size()) {
    ++i;
    return Replacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return Replacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return Replacement;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

}  // namespace

std::string TextLowBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      // Outside the basic plane a character is two UTF-16 units (a surrogate pair).
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char>(static_cast<uint8_t>(0xD800 | (v >> 10))));
      out.push_back(static_cast<char>(static_cast<uint8_t>(0xDC00 | (v & 0x3FF))));
    } else {
      out.push_back(static_cast<char>(static_cast<uint8_t>(cp)));
    }
  }
  return out;
}

}  // namespace vq

uint32_t CRC32Str(std::string_view text) {
  const std::string bytes = vq::TextLowBytes(text);
  return static_cast<uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}
