// Encoding and decoding an account-sized record (about 1 MB of code form): the account data
// file and the login answer are of this shape.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/RtcValue.h"

namespace {

// kUsers and kServers set how many elements the "u" and "s" arrays get, so every benchmark's input
// grows linearly with them.
constexpr int kUsers = 2000;
constexpr int kServers = 2000;

// Nests an "lr" record whose id and three date-time values are derived from the index, so no two
// elements carry the same numbers; for id 10, "i" is 100010 and "n" is 45000 + 3.7 = 45003.7.
void AddRecInfo(TRtcRecord& rec, int id) {
  TRtcRecord& info = rec.newRecord("lr");
  info.setCardinal("i", static_cast<uint32_t>(100000 + id));
  info.setDateTime("n", 45000.0 + id * 0.37);
  info.setDateTime("c", 45100.0 + id * 0.11);
  info.setDateTime("u", 45200.5 + id * 0.07);
}

// Mixes wide strings, plain strings, integers, large ints, booleans and a null, so the codecs are
// exercised across several value types. Many strings repeat in cycles (i % 3, i % 50, i % 300), so
// the content is only partly unique.
TRtcRecord AccountRecord() {
  TRtcRecord account;
  TRtcArray& users = account.newArray("u");
  for (int i = 0; i < kUsers; ++i) {
    TRtcRecord& u = users.newRecord();
    AddRecInfo(u, i);
    u.setWideString("e", "user" + std::to_string(i) + "@example-company.com.tr");
    u.setWideString("n", i % 3 ? "Ayşe" : "Mehmet");
    u.setWideString("s", "Yılmaz" + std::to_string(i % 50));
    u.setInteger("g", i % 2);
    u.setWideString("tt", "Teknik Sorumlu");
    u.setWideString("p", "9F3A12C" + std::to_string(i % 10));
    u.setWideString("cp", "+90 532 555 " + std::to_string(1000 + i));
    u.setBoolean("cpv", i % 4 == 0);
    u.setInteger("ut", i % 3);
    u.setNull("a");
  }
  TRtcArray& servers = account.newArray("s");
  for (int i = 0; i < kServers; ++i) {
    TRtcRecord& s = servers.newRecord();
    AddRecInfo(s, i);
    s.setLargeInt("idc", 5000 + i / 10);
    s.setWideString("ca", "Merkez Ofis Sunucusu " + std::to_string(i));
    s.setWideString("c", "SRV" + std::to_string(10000 + i));
    s.setWideString("k", "k3y-" + std::to_string(i * 7919));
    s.setInteger("p", 27400 + i % 100);
    s.setInteger("p2", 8080);
    s.setWideString("v", "3.4.1." + std::to_string(i % 300));
    s.setWideString("dn", "DESKTOP-" + std::to_string(i * 31));
    s.setInteger("o", i % 5);
    s.setWideString("on", "Windows Server 2022 Standard");
    s.setWideString("ov", "10.0.20348");
    s.setWideString("4r", "85.105." + std::to_string(i % 250) + ".34");
    // "im" is the only field here written with setString rather than setWideString.
    s.setString("im", "00:1A:2B:3C:" + std::to_string(10 + i % 89) + ":5E");
  }
  return account;
}

// The function-local static builds the record once, on first use. Construction stays out of every
// timed loop, and all four benchmarks read the same data.
const TRtcRecord& Account() {
  static const TRtcRecord account = AccountRecord();
  return account;
}

// The record never changes, so each iteration yields the same size; iterations × the last size is
// the total output.
void BM_CodeFormEncode(benchmark::State& state) {
  const TRtcRecord& account = Account();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string code = account.toCode();
    bytes = code.size();
    benchmark::DoNotOptimize(code);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["code_bytes"] = static_cast<double>(bytes);
}

void BM_CodeFormDecode(benchmark::State& state) {
  // Encoding happens once, before the loop, so only FromCode is timed. Destroying each decoded
  // record at the end of its iteration is timed as well.
  const std::string code = Account().toCode();
  for (auto _ : state) {
    TRtcRecord rec = TRtcRecord::FromCode(code);
    benchmark::DoNotOptimize(rec);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.size()));
}

// Runs the same measurement through toJSON, so json_bytes can be compared with code_bytes on
// identical data.
void BM_JsonEncode(benchmark::State& state) {
  const TRtcRecord& account = Account();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string json = account.toJSON();
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

void BM_JsonDecode(benchmark::State& state) {
  const std::string json = Account().toJSON();
  for (auto _ : state) {
    TRtcRecord rec = TRtcRecord::FromJSON(json);
    benchmark::DoNotOptimize(rec);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}

BENCHMARK(BM_CodeFormEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeFormDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
