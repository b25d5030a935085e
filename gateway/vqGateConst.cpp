// Gateway time base, connection time-outs and the text checksum.
#include "vqGateConst.h"

#include <zlib.h>

#include "platform/HttpClient.h"
#include "platform/TextBytes.h"

#include <atomic>
#include <ctime>

namespace {

// Whole seconds times 1000 plus the nanoseconds cut to milliseconds; 5 s and 250,000,000 ns give
// 5250.
int64_t SystemTickCount64() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Null selects the system counter. GateTickCount64 loads it once per call, so a source swapped on
// another thread takes effect from the next reading.
std::atomic<vq::GateClockSource> ClockSource{nullptr};

// Tick count at unit start; GateTime counts from here. A function-local static so that a
// caller in another unit's start-up still sees a set base.
int64_t GateTimeBase() {
  static const int64_t base = SystemTickCount64();
  return base;
}
// Takes the base during this unit's static start-up instead of at the first GateTime call.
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
  // Starting from the current count keeps GateTime continuous. With base 1000 and ticks 6000,
  // GateTime reads 5000 both before and after install, and 5250 after Advance(250).
  ManualTicks.store(GateTickCount64());
  FPrevious = SetGateClockSource(&ManualTickCount64);
}

// Restores whichever source was active before, so nested clocks have to be destroyed in reverse
// order of creation.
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

void ApplyGateTimeouts(vq::HttpClientConnection* connection) {
  if (connection == nullptr) return;
  TGateTimeouts gate;
  ApplyGateTimeouts(gate);
  // Starts from the connection's current settings, so any fields beyond these five are kept. Each
  // value goes from seconds to milliseconds, so 30 becomes 30000.
  vq::HttpTimeouts timeouts = connection->Timeouts();
  timeouts.ResolveMs = static_cast<int>(gate.ResolveTimeout * 1000);
  timeouts.ConnectMs = static_cast<int>(gate.ConnectTimeout * 1000);
  timeouts.SendMs = static_cast<int>(gate.SendTimeout * 1000);
  timeouts.ReceiveMs = static_cast<int>(gate.ReceiveTimeout * 1000);
  timeouts.ResponseMs = static_cast<int>(gate.ResponseTimeout * 1000);
  connection->SetTimeouts(timeouts);
}

uint32_t CRC32Str(std::string_view text) {
  const std::string bytes = vq::LowBytes(text);
  return static_cast<uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}
