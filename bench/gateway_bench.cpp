// The gateway transport end to end on loopback: the real client against the real gateway.
//  - RoundTrip: a small module message client -> gateway -> echo module -> client; median and
//    99th percentile of the single round trips as counters (gateway in this process).
//  - BulkUp / BulkDown: 60 KB packages client -> gateway sink module, and gateway -> client;
//    bytes per second, and the ratio to raw loopback TCP measured in the same run.
//  - Clients200: 200 clients logged in on one gateway that runs as the velquin-gateway program
//    (--echo-module); each round moves the clients' clock by 10 s so that every client sends its
//    keep-alive ping, and waits for all 200 echoes. The gateway process's CPU time per round and
//    its resident memory come from /proc/<pid>.
// The velquin-gateway program is found beside this one (../server/velquin-gateway) unless
// VQ_GATEWAY_PROGRAM names it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "account/vqLicenseClient.h"
#include "platform/UiDispatcher.h"
#include "server/GateKeys.h"
#include "server/GateServer.h"
#include "platform/HeapTuning.h"

// Declared for GatewayProcess, which copies the current environment from it before spawning the
// gateway.
extern char** environ;

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Both sides get this seed: the in-process server through its config, the spawned gateway through
// its config file, and each client through GatePrimaryKeyFromSeed. This gives client and gateway
// the same key.
constexpr const char* Seed = "B3nch*Seed";
// These module IDs are registered on the in-process server; EchoModule is also passed to the
// gateway program as --echo-module.
constexpr uint32_t EchoModule = 7;
constexpr uint32_t SinkModule = 8;
// One bulk iteration moves BulkPerIteration packages of 61440 bytes each: 32 × 61440 = 1,966,080
// bytes.
constexpr size_t BulkPackage = 60 * 1024;
constexpr int BulkPerIteration = 32;

// Counts the complete packages the client receives.
class CountingManager : public vq::IGateModuleManagerCli {
 public:
  // Does nothing, because this manager never needs a reference to its client.
  void SetClient(TvqHttpGateClient*) override {}
  TGateModuleManagerCliStatus ConnectionStatus() const override { return FStatus; }
  void SetConnectionStatus(TGateModuleManagerCliStatus s) override { FStatus = s; }
  // Every package is marked handled, but only those whose HeaderAndFooter() is true are counted.
  // The lock is released before notify_all, so a woken waiter can take it at once.
  void ProcessData(TGateConnection*, TGateClientDataPackage* p, bool& handled) override {
    handled = true;
    if (!p->HeaderAndFooter()) return;
    {
      std::lock_guard guard(FLock);
      ++FCount;
    }
    FWake.notify_all();
  }
  // Returns false on timeout, and the callers turn that into SkipWithError. The predicate form
  // copes with spurious wakeups and with a count that was already reached before the wait began.
  bool WaitCount(uint64_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock guard(FLock);
    return FWake.wait_for(guard, limit, [&] { return FCount >= count; });
  }
  // Reads under the lock because ProcessData updates FCount from another thread.
  uint64_t Count() {
    std::lock_guard guard(FLock);
    return FCount;
  }

 private:
  // Atomic because the status is read and set without FLock.
  std::atomic<TGateModuleManagerCliStatus> FStatus{manager_NotReady};
  std::mutex FLock;
  std::condition_variable FWake;
  uint64_t FCount = 0;
};

// Takes the client's packages and counts their bytes.
class SinkService : public vq::IGateModuleService {
 public:
  // Keeps a running byte total rather than a package count; waiters compare their cumulative
  // target against it.
  void PackageReceived(vq::IGateSender&, const vq::TGatePackageIn& package) override {
    {
      std::lock_guard guard(FLock);
      FBytes += package.Payload.size();
    }
    FWake.notify_all();
  }
  // The target is cumulative, so bytes left over from earlier benchmarks on the shared environment
  // stay counted.
  bool WaitBytes(uint64_t bytes) {
    std::unique_lock guard(FLock);
    return FWake.wait_for(guard, std::chrono::seconds(30), [&] { return FBytes >= bytes; });
  }
  uint64_t Bytes() {
    std::lock_guard guard(FLock);
    return FBytes;
  }

 private:
  std::mutex FLock;
  std::condition_variable FWake;
  uint64_t FBytes = 0;
};

// The UI thread the client's handlers run on.
class UiLoop {
 public:
  // Runs the dispatcher loop on its own thread, then sleeps until IsMainThread() no longer returns
  // true for the constructing thread. Only after that is the dispatcher installed as the global
  // one, so nothing is posted before the loop runs.
  UiLoop() {
    FThread = std::thread([this] { FUi->Run(); });
    while (FUi->IsMainThread()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vq::SetUiDispatcher(FUi);
  }
  // Stops and joins the loop, then clears the global dispatcher. main destroys the shared client
  // environment inside this object's lifetime.
  ~UiLoop() {
    FUi->Stop();
    FThread.join();
    vq::SetUiDispatcher(nullptr);
  }

 private:
  std::shared_ptr<vq::EventLoopDispatcher> FUi = std::make_shared<vq::EventLoopDispatcher>();
  std::thread FThread;
};

// The caller owns the manager, and it must outlive the returned client, which keeps only the raw
// pointer.
std::unique_ptr<TvqHttpGateClient> MakeClient(uint16_t port, vq::IGateModuleManagerCli* manager) {
  auto client = std::make_unique<TvqHttpGateClient>(std::make_unique<vq::TGateConnectionInfo>());
  client->Gateways().AddAddress("127.0.0.1");
  client->Gateways().AddPort(port);
  client->SetGatePrimaryKey(vq::GatePrimaryKeyFromSeed(Seed));
  client->SetModuleManager(manager);
  client->SetAutoLogin(true);
  return client;
}

// Polls every 2 ms. A condition that is already true returns at once; otherwise the function
// returns false after the first check that finds the limit passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One gateway in this process with an echo and a sink module, and one client logged in to it.
struct InProcess {
  // Port 0 lets the OS pick a free port, which is then read back from Ports().at(0). A failed
  // Start or no login within 10 s throws, which fails the first benchmark that calls Env().
  InProcess() {
    vq::TGateServerConfig config;
    config.Listen = {{"127.0.0.1", 0}};
    config.KeySeed = Seed;
    Server = std::make_unique<vq::TGateServer>(config);
    Server->RegisterModule(EchoModule, std::make_shared<vq::TGateEchoModule>());
    Server->RegisterModule(SinkModule, Sink);
    std::string error;
    if (!Server->Start(error)) throw std::runtime_error(error);
    Client = MakeClient(Server->Ports().at(0), &Manager);
    if (!WaitUntil([this] { return Client->Ready(); }, std::chrono::seconds(10)))
      throw std::runtime_error("client did not log in");
  }
  // The client goes first, then the server, both before Manager is destroyed, because the client
  // holds a raw pointer to it.
  ~InProcess() {
    Client.reset();
    Server.reset();
  }
  // Declared before Server so that it already exists when the constructor registers it.
  std::shared_ptr<SinkService> Sink = std::make_shared<SinkService>();
  std::unique_ptr<vq::TGateServer> Server;
  CountingManager Manager;
  std::unique_ptr<TvqHttpGateClient> Client;
};

// Created on first use and shared by RoundTrip, BulkUp and BulkDown; main resets it while the UI
// loop is still running.
std::unique_ptr<InProcess> GEnv;
InProcess& Env() {
  if (!GEnv) GEnv = std::make_unique<InProcess>();
  return *GEnv;
}

// expected starts from the current count, because earlier benchmarks may already have counted
// packages. Each iteration sends 32 bytes to the echo module, waits for the echo, and records the
// time in microseconds.
void BM_RoundTrip(benchmark::State& state) {
  InProcess& env = Env();
  const RtcByteArray message(32, 0x5A);
  std::vector<double> micros;
  uint64_t expected = env.Manager.Count();
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!env.Client->SendData(EchoModule, 0, 1, message) || !env.Manager.WaitCount(++expected)) {
      state.SkipWithError("round trip failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (micros.empty()) return;
  // Percentiles are read by index after sorting. With 5000 samples the median is micros[2500] and
  // p99 is micros[4950]; the min keeps the index in range, so one sample gives index 0 for both.
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_RoundTrip)->Iterations(5000)->UseRealTime();

// Raw loopback TCP: one writer thread, 60 KB writes, the reader counting. Bytes per second.
double RawTcpThroughput(uint64_t total) {
  // The writer thread connects with Nagle off and writes `total` bytes in BulkPackage chunks. This
  // thread accepts and reads. The clock starts after accept, so connection setup is not counted.
  net::io_context ioc;
  tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
  tcp::socket reader(ioc);
  std::thread writer([port = acceptor.local_endpoint().port(), total] {
    net::io_context wioc;
    tcp::socket socket(wioc);
    socket.connect({net::ip::make_address("127.0.0.1"), port});
    socket.set_option(tcp::no_delay(true));
    const std::vector<uint8_t> chunk(BulkPackage, 0x42);
    for (uint64_t sent = 0; sent < total; sent += chunk.size()) net::write(socket, net::buffer(chunk));
  });
  acceptor.accept(reader);
  std::vector<uint8_t> buffer(1 << 16);
  const auto start = Clock::now();
  uint64_t got = 0;
  boost::system::error_code ec;
  while (got < total && !ec) got += reader.read_some(net::buffer(buffer), ec);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  return static_cast<double>(got) / seconds;
}

double RawTcp() {
  // Measured once per process and reused by every ratio: 61440 × 8000 = 491,520,000 bytes.
  static const double raw = RawTcpThroughput(uint64_t{BulkPackage} * 8000);  // about 490 MB
  return raw;
}

// Each call builds a new socket pair and writer thread, so that setup is timed along with the
// transfer.
void BM_RawLoopbackTcp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RawTcpThroughput(uint64_t{BulkPackage} * BulkPerIteration));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BulkPackage * BulkPerIteration);
}
BENCHMARK(BM_RawLoopbackTcp)->UseRealTime();

// The rate is taken over the whole loop. A ratio_to_raw_tcp of 0.5 means half the raw loopback
// rate.
void ReportRatio(benchmark::State& state, double seconds) {
  const double bytes = static_cast<double>(state.iterations()) * BulkPackage * BulkPerIteration;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MB_per_s"] = bytes / seconds / 1e6;
  state.counters["raw_tcp_MB_per_s"] = RawTcp() / 1e6;
  state.counters["ratio_to_raw_tcp"] = bytes / seconds / RawTcp();
}

// RawTcp() is called before `start`, so its one-time measurement falls outside the timed span.
// SendData results are not checked; a package that never arrives shows up as a stalled WaitBytes.
void BM_BulkUp(benchmark::State& state) {
  InProcess& env = Env();
  RawTcp();
  const RtcByteArray package(BulkPackage, 0x33);
  uint64_t expected = env.Sink->Bytes();
  const auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < BulkPerIteration; ++i) env.Client->SendData(SinkModule, 0, 1, package);
    expected += uint64_t{BulkPackage} * BulkPerIteration;
    if (!env.Sink->WaitBytes(expected)) {
      state.SkipWithError("upload stalled");
      return;
    }
  }
  ReportRatio(state, std::chrono::duration<double>(Clock::now() - start).count());
}
BENCHMARK(BM_BulkUp)->UseRealTime();

// The server pushes to the client's UID, and Manager counts whole packages, so `expected` grows by
// package count, not by bytes.
void BM_BulkDown(benchmark::State& state) {
  InProcess& env = Env();
  RawTcp();
  vq::TGateOutPackage package;
  package.ModuleID = SinkModule;
  package.Command = 1;
  package.Payload.assign(BulkPackage, 0x44);
  const uint32_t uid = env.Client->MyUID();
  uint64_t expected = env.Manager.Count();
  const auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < BulkPerIteration; ++i) env.Server->SendPackage(uid, package);
    expected += BulkPerIteration;
    if (!env.Manager.WaitCount(expected)) {
      state.SkipWithError("download stalled");
      return;
    }
  }
  ReportRatio(state, std::chrono::duration<double>(Clock::now() - start).count());
}
BENCHMARK(BM_BulkDown)->UseRealTime();

// The client's receive path alone: a package sent in first, middle and last parts of 64000
// payload bytes, fed part by part. The parts are collected once, so the cost grows linearly.
void BM_ReceiveSplitPackage(benchmark::State& state) {
  // An empty subclass of the connection info; this client is never connected to a gateway and is
  // fed frames directly.
  class NullInfo : public vq::TGateConnectionInfo {};
  CountingManager manager;
  TvqHttpGateClient client(std::make_unique<NullInfo>());
  client.SetModuleManager(&manager);
  vq::TGateOutPackage package;
  package.ModuleID = EchoModule;
  package.Command = 1;
  package.Payload.assign(static_cast<size_t>(state.range(0)), 0x55);
  std::vector<vq::TGateOutFrame> frames;
  // With 64000 payload bytes per part, 1 MiB (1,048,576 bytes) gives 17 parts: 16 × 64000 =
  // 1,024,000, plus 24,576 in the last.
  vq::BuildGateFrames(package, 64000, frames);
  uint64_t expected = 0;
  for (auto _ : state) {
    // Receive state is reset before each package, so every iteration starts from the same point.
    client.ResetReceiveForTest(7);
    for (const auto& frame : frames) {
      client.InjectInput(frame.Bytes);
      client.ProcessInput(nullptr);
    }
    // Each iteration must deliver exactly one more package; a missing or an extra delivery stops
    // the run.
    if (manager.Count() != ++expected) {
      state.SkipWithError("package not delivered");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["parts"] = static_cast<double>(frames.size());
}
// The two sizes are 1 MiB and 16 bytes below GateCheckedIntMax.
BENCHMARK(BM_ReceiveSplitPackage)->Arg(1 << 20)->Arg(GateCheckedIntMax - 16)->Unit(benchmark::kMillisecond);

// --- 200 clients on a gateway process ---

struct ProcFigures {
  // CPU time is in milliseconds, converted from clock ticks; memory is in kB, as /proc reports it.
  double CpuMs = 0;  // user + system
  double RssKb = 0, HwmKb = 0;
  int Threads = 0;
};

// Parsing starts after the last ')', so a command name with spaces or parentheses cannot shift the
// fields. The text after ") " begins at field 3, which puts utime and stime at fields 14 and 15,
// counted in clock ticks; for example, 250 ticks at 100 ticks/s give 2500 ms. If the files are
// missing, the figures stay zero.
ProcFigures ReadProc(pid_t pid) {
  ProcFigures f;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    f.CpuMs = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) f.RssKb = std::stod(line.substr(6));
    if (line.starts_with("VmHWM:")) f.HwmKb = std::stod(line.substr(6));
    if (line.starts_with("Threads:")) f.Threads = std::stoi(line.substr(8));
  }
  return f;
}

// Without VQ_GATEWAY_PROGRAM, the path is built from this executable's own location: /x/bench/prog
// resolves to /x/server/velquin-gateway.
std::string GatewayProgram() {
  if (const char* given = std::getenv("VQ_GATEWAY_PROGRAM")) return given;
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "server" / "velquin-gateway").string();
}

// Binds port 0 and returns the port the OS assigned; the acceptor closes on return, so the port is
// free only until something else takes it.
uint16_t FreePort() {
  net::io_context ioc;
  tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// A connect succeeds only once the gateway is listening, which makes this the readiness probe.
bool PortOpen(uint16_t port) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({net::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

// The velquin-gateway program with an echo module on a free loopback port; killed on exit.
class GatewayProcess {
 public:
  // Writes a config file holding the seed, replaces any inherited VELQUIN_SETUP_CONFIG with one
  // that points to it, and spawns the program. envp points into the strings in `env`, so those
  // strings must live until posix_spawn returns.
  GatewayProcess() {
    Port = FreePort();
    FConfig = std::filesystem::temp_directory_path() / ("vq-bench-gateway-" + std::to_string(getpid()) + ".conf");
    std::ofstream(FConfig) << "[gateway]\nkey_seed=" << Seed << "\n";
    const std::string program = GatewayProgram();
    const std::string listen = "127.0.0.1:" + std::to_string(Port);
    const std::string echo = std::to_string(EchoModule);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("VELQUIN_SETUP_CONFIG=")) env.emplace_back(*e);
    env.push_back("VELQUIN_SETUP_CONFIG=" + FConfig.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {program.c_str(), "--listen", listen.c_str(), "--echo-module", echo.c_str(), nullptr};
    if (posix_spawn(&Pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0)
      throw std::runtime_error("cannot start " + program);
    if (!WaitUntil([this] { return PortOpen(Port); }, std::chrono::seconds(10)))
      throw std::runtime_error("gateway did not listen");
  }
  // SIGTERM followed by waitpid reaps the child before its config file is removed.
  ~GatewayProcess() {
    kill(Pid, SIGTERM);
    int status = 0;
    waitpid(Pid, &status, 0);
    std::filesystem::remove(FConfig);
  }
  pid_t Pid = 0;
  uint16_t Port = 0;

 private:
  std::filesystem::path FConfig;
};

// Gateway figures are sampled empty, once every client is logged in, and after the loop. `before`
// is taken just after login, so the per-round CPU covers only ping rounds.
void BM_Clients200(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  GatewayProcess gateway;
  const ProcFigures empty = ReadProc(gateway.Pid);
  vq::ManualGateClock clock;
  std::vector<std::unique_ptr<CountingManager>> managers;
  std::vector<std::unique_ptr<TvqHttpGateClient>> clients;
  for (int i = 0; i < count; ++i) {
    managers.push_back(std::make_unique<CountingManager>());
    clients.push_back(MakeClient(gateway.Port, managers.back().get()));
  }
  auto allReady = [&] {
    return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Ready(); });
  };
  if (!WaitUntil(allReady, std::chrono::seconds(60))) {
    state.SkipWithError("not every client logged in");
    return;
  }
  const ProcFigures loggedIn = ReadProc(gateway.Pid);
  std::vector<int> pings(clients.size());
  const ProcFigures before = ReadProc(gateway.Pid);
  for (auto _ : state) {
    // Each client's PingInCnt is snapshotted first; a round ends once every counter has moved away
    // from its snapshot.
    for (size_t i = 0; i < clients.size(); ++i) pings[i] = clients[i]->State().F.PingInCnt;
    // 10001 rather than 10000 puts the clock past the 10 s mark instead of exactly on it.
    clock.Advance(10001);  // every client is now idle for 10 s and sends its keep-alive ping
    const bool echoed = WaitUntil(
        [&] {
          for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i]->State().F.PingInCnt == pings[i]) return false;
          return true;
        },
        std::chrono::seconds(30));
    // allReady is checked too, so a client that dropped its login also fails the round.
    if (!echoed || !allReady()) {
      state.SkipWithError("a ping was not echoed");
      break;
    }
  }
  const ProcFigures after = ReadProc(gateway.Pid);
  state.counters["gateway_rss_kB_empty"] = empty.RssKb;
  state.counters["gateway_rss_kB"] = after.RssKb;
  // Uses the login sample, not the final one: 40000 kB empty and 60000 kB logged in over 200
  // clients gives 100 kB per client.
  state.counters["gateway_rss_kB_per_client"] = (loggedIn.RssKb - empty.RssKb) / count;
  state.counters["gateway_peak_rss_kB"] = after.HwmKb;
  state.counters["gateway_threads"] = after.Threads;
  state.counters["gateway_cpu_ms_login_all"] = loggedIn.CpuMs - empty.CpuMs;
  // The max with 1 avoids dividing by zero when the run stops before any iteration completes.
  state.counters["gateway_cpu_ms_per_round"] =
      (after.CpuMs - before.CpuMs) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  // Clients are closed before the gateway's destructor sends SIGTERM.
  clients.clear();
}
BENCHMARK(BM_Clients200)->Arg(200)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Ignoring SIGPIPE makes a write to a closed socket return an error instead of ending the process.
// Unrecognized arguments exit with status 1.
int main(int argc, char** argv) {
  vq::KeepHeapForStreams();
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // The UI loop spans every benchmark, and GEnv is reset inside this scope, so the in-process
    // client is destroyed while its dispatcher still runs.
    UiLoop ui;
    benchmark::RunSpecifiedBenchmarks();
    GEnv.reset();
  }
  benchmark::Shutdown();
  return 0;
}
