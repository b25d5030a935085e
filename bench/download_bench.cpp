// Downloads one large file from a loopback server with the downloader and with curl, and prints
// both throughputs, their ratio and the downloader's peak resident memory. The server runs in a
// child process, so its copy of the file does not count against the downloader's memory.
// VQ_BENCH_DOWNLOAD_MIB sets the size (default 512), VQ_BENCH_DOWNLOAD_RUNS the turns (default 3).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "FaultHttpServer.h"
#include "download/vqHttpDownloader.h"

namespace fs = std::filesystem;

namespace {

size_t SizeBytes() {
  const char* mib = std::getenv("VQ_BENCH_DOWNLOAD_MIB");
  return static_cast<size_t>(mib && *mib ? std::atol(mib) : 512) << 20;
}

pid_t GServerPid = -1;
uint16_t GPort = 0;
fs::path GDir;
double GOursMiBs = 0, GCurlMiBs = 0;
long GPeakKiB = 0;
std::string GExpected;

// The file's bytes, made piece by piece (n a multiple of 8).
struct TContent {
  uint64_t X = 88172645463325252ull;
  void Fill(char* out, size_t n) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
      X ^= X << 13;
      X ^= X >> 7;
      X ^= X << 17;
      std::memcpy(out + i, &X, 8);
    }
  }
};

std::string Content(size_t n) {
  std::string s(n, '\0');
  TContent().Fill(s.data(), n);
  return s;
}

// The expected digest, without holding the file in memory.
std::string ContentDigest(size_t n) {
  TContent gen;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::string buf(1 << 20, '\0');
  for (size_t done = 0; done < n; done += buf.size()) {
    const size_t part = std::min(buf.size(), n - done);
    gen.Fill(buf.data(), part);
    EVP_DigestUpdate(ctx, buf.data(), part);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(md), len);
}

// Streams the file through SHA-256 so the check itself stays small in memory.
std::string FileDigest(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::string buf(1 << 20, '\0');
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(md), len);
}

void StartServer() {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  GServerPid = fork();
  if (GServerPid == 0) {
    close(fds[0]);
    vqtest::FaultHttpServer server;
    server.AddFile("/big.bin", Content(SizeBytes()));
    const uint16_t port = server.Port();
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();  // until the benchmark ends it
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &GPort, sizeof GPort) != sizeof GPort) std::abort();
  close(fds[0]);
  GExpected = ContentDigest(SizeBytes());
}

double RunDownloader() {
  const fs::path target = GDir / "ours.bin";
  auto ui = std::make_shared<vq::EventLoopDispatcher>();
  TvqHttpDownloader downloader(ui);
  const auto start = std::chrono::steady_clock::now();
  downloader.Download(nullptr, "big", "http://127.0.0.1:" + std::to_string(GPort) + "/big.bin", target.string());
  ui->WaitFor([&] { return downloader.Count() == 0; }, std::chrono::minutes(10));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool same = FileDigest(target) == GExpected;
  fs::remove(target);
  return same ? static_cast<double>(SizeBytes()) / (1 << 20) / seconds : -1;
}

double RunCurl() {
  const fs::path target = GDir / "curl.bin";
  const std::string url = "http://127.0.0.1:" + std::to_string(GPort) + "/big.bin", out = target.string();
  const char* argv[] = {"curl", "-s", "--noproxy", "*", "-o", out.c_str(), url.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool same = FileDigest(target) == GExpected;
  fs::remove(target);
  return same ? static_cast<double>(SizeBytes()) / (1 << 20) / seconds : -1;
}

// The two clients take turns, so a busy machine slows both alike; the best run of each counts.
void BM_DownloaderVsCurl(benchmark::State& state) {
  const char* runsText = std::getenv("VQ_BENCH_DOWNLOAD_RUNS");
  const int runs = runsText && *runsText ? std::max(1, std::atoi(runsText)) : 3;
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      const double ours = RunDownloader();
      const double curl = RunCurl();
      if (ours < 0 || curl < 0) {
        state.SkipWithError(ours < 0 ? "the downloaded file differs" : "curl failed or is missing");
        return;
      }
      GOursMiBs = std::max(GOursMiBs, ours);
      GCurlMiBs = std::max(GCurlMiBs, curl);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  GPeakKiB = usage.ru_maxrss;
  state.counters["ours MiB/s"] = GOursMiBs;
  state.counters["curl MiB/s"] = GCurlMiBs;
  state.counters["ratio"] = GCurlMiBs > 0 ? GOursMiBs / GCurlMiBs : 0;
  state.counters["peak RSS MiB"] = static_cast<double>(GPeakKiB) / 1024;
}

}  // namespace

BENCHMARK(BM_DownloaderVsCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  StartServer();  // before any thread exists, so the fork is clean
  GDir = fs::temp_directory_path() / ("vq-download-bench-" + std::to_string(getpid()));
  fs::create_directories(GDir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(GServerPid, SIGTERM);
  waitpid(GServerPid, nullptr, 0);
  fs::remove_all(GDir);
  std::printf("\ndownloader %.1f MiB/s, curl %.1f MiB/s, ratio %.2f, downloader peak RSS %.1f MiB (%zu MiB file)\n",
              GOursMiBs, GCurlMiBs, GCurlMiBs > 0 ? GOursMiBs / GCurlMiBs : 0.0,
              static_cast<double>(GPeakKiB) / 1024, SizeBytes() >> 20);
  return 0;
}
