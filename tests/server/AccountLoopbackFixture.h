#pragma once
// One loopback world for the account client tests: the real gateway with the account service as
// module 0, an SQLite store in a sandbox, a deployment settings file naming the gateway, and a UI
// dispatcher whose loop the test thread runs while it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "VqTestSupport.h"
#include "account/vqLicenseClient.h"
#include "app/vqApplicationConsts.h"
#include "platform/DeploymentSettings.h"
#include "platform/UiDispatcher.h"
#include "server/AccountAdmin.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"
#include "server/PasswordHash.h"

namespace vqtest {

// Statuses and record events one handler component saw (reports may come from the IN thread).
class HandlerLog {
 public:
  HandlerLog() {
    FHandler.OnStatus = [this](auto*, TGateModuleManager_LicenseCli* m) {
      std::lock_guard g(FLock);
      FStatuses.push_back(m->Status());
    };
    FHandler.OnLicServer = [this](auto*, auto*, TvqLicenseServer* s, TGatewayObjectAction a) {
      std::lock_guard g(FLock);
      FServerEvents.push_back({s->ServerCode, a});
    };
    FHandler.SetActive(true);
  }
  std::vector<TGateModuleManagerLicenseStatus> Statuses() {
    std::lock_guard g(FLock);
    return FStatuses;
  }
  std::vector<std::pair<std::string, TGatewayObjectAction>> ServerEvents() {
    std::lock_guard g(FLock);
    return FServerEvents;
  }
  void Clear() {
    std::lock_guard g(FLock);
    FStatuses.clear();
    FServerEvents.clear();
  }
  TGateModuleManageHandlerLicenseCli& Handler() { return FHandler; }

 private:
  std::mutex FLock;
  std::vector<TGateModuleManagerLicenseStatus> FStatuses;
  std::vector<std::pair<std::string, TGatewayObjectAction>> FServerEvents;
  TGateModuleManageHandlerLicenseCli FHandler;
};

class AccountLoopback : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::seconds(20);

  void SetUp() override {
    FDb = (FBox.Dir() / "accounts.db").string();
    StartService();
    const auto conf = FBox.Dir() / "setup.conf";
    {
      std::ofstream f(conf);
      f << "[gateway]\nhost=127.0.0.1\nport1=" << FPort << "\nport2=" << FPort << "\nkey_seed=T11**X22\n";
    }
    setenv("VELQUIN_SETUP_CONFIG", conf.c_str(), 1);
    vq::DeploymentSettings::Reload();
    FUi = std::make_shared<vq::EventLoopDispatcher>();
    vq::SetUiDispatcher(FUi);
  }

  void TearDown() override {
    FClients.clear();
    StopService();
    vq::SetUiDispatcher(nullptr);
    unsetenv("VELQUIN_SETUP_CONFIG");
    vq::DeploymentSettings::Reload();
  }

  // The gateway keeps its port across restarts so that running clients find it again.
  void StartService() {
    FStore = std::make_unique<vq::AccountStore>(FDb);
    vq::AccountService::Options options;
    options.Outbox = FBox.Dir() / "outbox";
    options.HashIterations = 1000;  // the slow hash is measured in the benchmark, not here
    vq::TGateServerConfig config;
    config.Listen = {{"127.0.0.1", FPort}};
    config.KeySeed = "T11**X22";
    FServer = std::make_unique<vq::TGateServer>(config);
    FModule = std::make_shared<vq::AccountGateModule>(*FStore, options);
    FServer->RegisterModule(0, FModule);
    std::string error;
    ASSERT_TRUE(FServer->Start(error)) << error;
    FPort = FServer->Ports()[0];
  }

  void StopService() {
    if (FServer) FServer->Stop();
    FServer.reset();
    FModule.reset();
    FStore.reset();
  }

  static std::string Digest(const std::string& password) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", CRC32Str(password));
    return buf;
  }

  void CreateUser(const std::string& email, const std::string& password, const std::string& name = "") {
    vq::AccountUser u;
    u.Email = email;
    u.Name = name;
    u.PasswordHash = vq::HashSecret(Digest(password), 1000);
    ASSERT_NE(FStore->CreateUser(u), 0u);
  }

  // Through the admin command; returns the server's key.
  std::string AddServer(const std::string& email, const std::string& code, int port1, int port2) {
    const std::string p1 = std::to_string(port1), p2 = std::to_string(port2);
    const char* argv[] = {"--db", FDb.c_str(), "add-server", email.c_str(), code.c_str(), p1.c_str(), p2.c_str()};
    std::ostringstream out, err;
    EXPECT_EQ(vq::RunAccountAdmin(7, argv, out, err), 0) << err.str();
    const std::string text = out.str();
    const auto at = text.find(" key ");
    return at == std::string::npos ? std::string() : text.substr(at + 5, text.find('\n') - at - 5);
  }

  TvqLicenseClient& NewClient(TGateConnectionType type) {
    FClients.push_back(std::make_unique<TvqLicenseClient>(type));
    return *FClients.back();
  }

  // Activates the manager, then the gateway client, as the main window does.
  static void Start(TvqLicenseClient& cli) {
    cli.LicenseManager()->SetActive(true);
    cli.SetActive(true);
  }

  bool WaitFor(const std::function<bool()>& condition) { return FUi->WaitFor(condition, kWait); }
  bool WaitStatus(TvqLicenseClient& cli, TGateModuleManagerLicenseStatus s) {
    if (WaitFor([&] { return cli.LicenseManager()->Status() == s; })) return true;
    auto* m = cli.LicenseManager();
    ADD_FAILURE() << "status " << m->Status() << " conn status " << m->ConnStatus() << " error " << m->ErrorCode()
                  << " gateway login " << cli.GateClient()->LoginStatus() << " uid " << cli.ConnInfo().UID();
    return false;
  }

  // Runs one request and waits for its final status; the status and the response are copied out
  // because the framework frees a request right after its final status.
  struct Outcome {
    TGateGUIRequestStatus Status = guiRequestPreparing;
    int32_t Error = 0;
    TRtcRecord Response;
  };
  template <class Make>
  Outcome RunRequest(TvqLicenseClient& cli, Make make) {
    auto result = std::make_shared<Outcome>();
    auto done = std::make_shared<bool>(false);
    TGateCli_ModuleGUIRequest* r = make([result, done](TGateCli_ModuleGUIRequest* q) {
      if (!GUIRequestStatusFinal(q->Status())) return;
      result->Status = q->Status();
      result->Error = q->ErrorCode();
      result->Response = q->ResponseData();
      *done = true;
    });
    if (!r) return *result;
    cli.LicenseManager()->GUIRequestSend(r);
    EXPECT_TRUE(WaitFor([&] { return *done; })) << "no final status";
    return *result;
  }

  // The last code the service e-mailed to this address (from the outbox files).
  std::string MailedCode(const std::string& email) {
    std::string code;
    std::filesystem::file_time_type newest = std::filesystem::file_time_type::min();
    for (const auto& e : std::filesystem::directory_iterator(FBox.Dir() / "outbox")) {
      std::ifstream f(e.path());
      std::stringstream ss;
      ss << f.rdbuf();
      const std::string text = ss.str();
      const auto at = text.find("Doğrulama kodunuz: ");
      if (text.find(email) == std::string::npos || at == std::string::npos) continue;
      if (e.last_write_time() < newest) continue;
      newest = e.last_write_time();
      code = text.substr(at + std::string("Doğrulama kodunuz: ").size(), 6);
    }
    return code;
  }

  vqtest::Sandbox FBox;
  std::string FDb;
  uint16_t FPort = 0;
  std::unique_ptr<vq::AccountStore> FStore;
  std::shared_ptr<vq::AccountGateModule> FModule;
  std::unique_ptr<vq::TGateServer> FServer;
  std::shared_ptr<vq::EventLoopDispatcher> FUi;
  std::vector<std::unique_ptr<TvqLicenseClient>> FClients;
};

}  // namespace vqtest
