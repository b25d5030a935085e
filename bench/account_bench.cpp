// Account sign-ins through one in-process gateway with the account service, all on loopback.
//  - BM_LoginsPerSecond/<iterations>/<clients>: batches of real account clients sign in at once;
//    "logins/s" is the sustained rate. The first argument is the password hash's iteration count
//    (the stored hash decides the cost of a login): 1000 shows the transport and service, 100000
//    is the production count.
//  - BM_ActiveToReady: one client, time from Active := true to licManager_Ready; read the median
//    line of the repetitions.
// Everything lives in a temporary VELQUIN_ROOT that is removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/vqLicenseClient.h"
#include "platform/DeploymentSettings.h"
#include "platform/UiDispatcher.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"
#include "server/PasswordHash.h"

namespace fs = std::filesystem;

namespace {

// Longest wait for every client to reach licManager_Ready before the run is reported as failed.
constexpr auto kWait = std::chrono::seconds(60);

// Eight upper-case hex digits of CRC32Str's value; the stored hash is built from this text, while
// the clients are given "pw" itself.
std::string Digest(const std::string& password) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", CRC32Str(password));
  return buf;
}

// Gateway + service + settings + UI loop, made once for the program.
struct World {
  // The temporary folder; VELQUIN_ROOT, HOME and TMPDIR all point at it, so files written during
  // the run land there.
  fs::path Dir;
  std::unique_ptr<vq::AccountStore> Store;
  std::shared_ptr<vq::AccountGateModule> Module;
  std::unique_ptr<vq::TGateServer> Server;
  std::shared_ptr<vq::EventLoopDispatcher> Ui;
  std::map<int, int> UsersMade;  // iterations -> users with that hash cost

  World() {
    char tmpl[] = "/tmp/vqbench-account-XXXXXX";
    Dir = mkdtemp(tmpl);
    for (const char* var : {"VELQUIN_ROOT", "HOME", "TMPDIR"}) setenv(var, Dir.c_str(), 1);
    Store = std::make_unique<vq::AccountStore>((Dir / "accounts.db").string());
    vq::AccountService::Options options;
    options.Outbox = Dir / "outbox";
    vq::TGateServerConfig config;
    // Port 0 lets the system choose a free port; the real one is read back through Ports() for the
    // settings file.
    config.Listen = {{"127.0.0.1", 0}};
    config.KeySeed = "B11**N22";
    Server = std::make_unique<vq::TGateServer>(config);
    Module = std::make_shared<vq::AccountGateModule>(*Store, options);
    Server->RegisterModule(0, Module);
    std::string error;
    if (!Server->Start(error)) {
      std::fprintf(stderr, "gateway: %s\n", error.c_str());
      std::exit(1);
    }
    // The file is written and VELQUIN_SETUP_CONFIG set before Reload, so the reloaded settings
    // carry this gateway's host, key seed and its single port as both port1 and port2.
    const fs::path conf = Dir / "setup.conf";
    std::ofstream(conf) << "[gateway]\nhost=127.0.0.1\nport1=" << Server->Ports()[0]
                        << "\nport2=" << Server->Ports()[0] << "\nkey_seed=B11**N22\n";
    setenv("VELQUIN_SETUP_CONFIG", conf.c_str(), 1);
    vq::DeploymentSettings::Reload();
    Ui = std::make_shared<vq::EventLoopDispatcher>();
    vq::SetUiDispatcher(Ui);
  }

  // The dispatcher is unset first, and the gateway stops before the module and store go, since the
  // module was built on *Store.
  ~World() {
    vq::SetUiDispatcher(nullptr);
    Server->Stop();
    Server.reset();
    Module.reset();
    Store.reset();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  static std::string Email(int iterations, int i) {
    return "u" + std::to_string(i) + "-" + std::to_string(iterations) + "@bench.example";
  }

  // Users u0..u<count-1> whose stored hash has the given cost, each with one server.
  void EnsureUsers(int iterations, int count) {
    // Starts at the count already made for this cost, so later calls only add missing users:
    // (1000, 20) then (1000, 1) creates twenty and then none.
    for (int i = UsersMade[iterations]; i < count; ++i) {
      vq::AccountUser u;
      u.Email = Email(iterations, i);
      u.PasswordHash = vq::HashSecret(Digest("pw"), iterations);
      const uint32_t id = Store->CreateUser(u);
      TRtcRecord customer;
      customer.setString("c", "C" + std::to_string(iterations) + "X" + std::to_string(i));
      const uint32_t cid = Store->CreateCustomer(customer);
      Store->AddCustomerUser(cid, id, 0);
      vq::AccountServer s;
      s.CustomerId = cid;
      // Customer and server codes hold the cost and index, so users of the two costs never share
      // them.
      s.Code = s.Caption = "S" + std::to_string(iterations) + "X" + std::to_string(i);
      s.Key = "k";
      s.Port1 = 1;
      s.Port2 = 2;
      Store->SaveServerUser(Store->CreateServer(s), id, true, 0);
    }
    // std::max keeps a larger count made by an earlier call.
    UsersMade[iterations] = std::max(UsersMade[iterations], count);
  }

  // Runs the UI loop until every client's license manager reports Ready, for at most kWait; false
  // on timeout.
  bool AllReady(const std::vector<std::unique_ptr<TvqLicenseClient>>& clients) {
    return Ui->WaitFor(
        [&] {
          for (auto& c : clients)
            if (c->LicenseManager()->Status() != licManager_Ready) return false;
          return true;
        },
        kWait);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

// range(0) is the hash cost and range(1) the batch size. Clients are made and given credentials
// before the clock starts; only the span from SetActive to all Ready is recorded as manual time.
void BM_LoginsPerSecond(benchmark::State& state) {
  auto& w = TheWorld();
  const int iterations = static_cast<int>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  w.EnsureUsers(iterations, batch);
  int64_t logins = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TvqLicenseClient>> clients;
    for (int i = 0; i < batch; ++i) {
      clients.push_back(std::make_unique<TvqLicenseClient>(connTypeManager));
      clients.back()->LoginAsUser(World::Email(iterations, i), "pw");
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& c : clients) c->SetActive(true);
    if (!w.AllReady(clients)) {
      state.SkipWithError("a client did not sign in");
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(took.count());
    seconds += took.count();
    logins += batch;
    // Tearing down the clients is kept out of the timing.
    state.PauseTiming();
    clients.clear();
    state.ResumeTiming();
  }
  // Total logins over summed recorded seconds, e.g. 20 logins in 0.5 s gives 40; 0 when nothing
  // was timed.
  state.counters["logins/s"] = seconds > 0 ? static_cast<double>(logins) / seconds : 0;
}
// Each argument pair runs until at least three seconds have been recorded.
BENCHMARK(BM_LoginsPerSecond)
    ->Args({1000, 20})
    ->Args({100000, 20})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// Reuses the first user of cost 1000; each iteration signs in a new client.
void BM_ActiveToReady(benchmark::State& state) {
  auto& w = TheWorld();
  w.EnsureUsers(1000, 1);
  for (auto _ : state) {
    std::vector<std::unique_ptr<TvqLicenseClient>> one;
    one.push_back(std::make_unique<TvqLicenseClient>(connTypeManager));
    one.back()->LoginAsUser(World::Email(1000, 0), "pw");
    const auto t0 = std::chrono::steady_clock::now();
    one.back()->SetActive(true);
    if (!w.AllReady(one)) {
      state.SkipWithError("the client did not sign in");
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(took.count());
  }
}
// Five repetitions of ten sign-ins each, reporting only the aggregates such as the median.
BENCHMARK(BM_ActiveToReady)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
