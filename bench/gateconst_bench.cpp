// Cost of the per-frame codecs: the 7-byte header and the checked 24-bit size field, encoded
// into a reused frame buffer (as the sender builds frames) and decoded from a buffer.
#include <benchmark/benchmark.h>

#include "gateway/vqGateConst.h"

namespace {

void BM_HeaderEncode(benchmark::State& state) {
  RtcByteArray out;
  out.reserve(64);
  uint32_t id = 0;
  for (auto _ : state) {
    out.clear();
    PackageHeader2Bytes(gatePackageModuleData, 2, ++id, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_HeaderEncode);

void BM_HeaderEncodeFresh(benchmark::State& state) {
  uint32_t id = 0;
  for (auto _ : state) benchmark::DoNotOptimize(PackageHeader2Bytes(gatePackageModuleData, 2, ++id));
}
BENCHMARK(BM_HeaderEncodeFresh);

void BM_HeaderDecode(benchmark::State& state) {
  const RtcByteArray buf = PackageHeader2Bytes(gatePackageModuleItemData, 2, 123456);
  for (auto _ : state) benchmark::DoNotOptimize(crcBytes2PackageHeader(buf, 0));
}
BENCHMARK(BM_HeaderDecode);

void BM_CheckedIntEncode(benchmark::State& state) {
  RtcByteArray out;
  out.reserve(64);
  uint32_t value = 0;
  for (auto _ : state) {
    out.clear();
    crcInt2Bytes(value++ & GateCheckedIntMax, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CheckedIntEncode);

void BM_CheckedIntDecode(benchmark::State& state) {
  RtcByteArray buf;
  for (uint32_t v = 0; v < 256; ++v) crcInt2Bytes(v * 65521u & GateCheckedIntMax, buf);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(crcBytes2Int(buf, static_cast<int64_t>(i)));
    i = (i + 4) & 1023;
  }
}
BENCHMARK(BM_CheckedIntDecode);

}  // namespace

BENCHMARK_MAIN();
