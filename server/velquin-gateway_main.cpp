// velquin-gateway: the account gateway. Listens on the deployment's two gateway ports
// (loopback unless told otherwise) until SIGINT or SIGTERM.
//
//   velquin-gateway [--listen ADDRESS:PORT]... [--threads N] [--echo-module ID]
//                   [--accounts FILE [--outbox DIR]] [--tools DIR [--tools-listen ADDRESS:PORT]]
//   velquin-gateway admin --db FILE create-account|add-server|list ...
//
// --listen replaces the default addresses (IPv6 as [ADDRESS]:PORT); --echo-module installs the
// test module that echoes every package of that module id. --tools also serves the files of DIR
// as the vendor web server's /tools/, by default on the settings' vendor web host (its port, and
// its address when that is numeric, else loopback). Port 0 takes any free port; every bound
// address is printed on its own line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/DeploymentSettings.h"
#include "server/AccountAdmin.h"
#include "server/AccountGateModule.h"
#include "server/GateServer.h"
#include "server/VendorWebServer.h"
#include "platform/HeapTuning.h"

#include <iostream>

namespace {

bool ParseListen(const std::string& text, vq::TGateListenAddress& listen) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string address = text.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  if (address.empty() || port < 0 || port > 65535) return false;
  listen = {address, static_cast<uint16_t>(port)};
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: velquin-gateway [--listen ADDRESS:PORT]... [--threads N] [--echo-module ID]\n"
               "                       [--accounts FILE [--outbox DIR]] [--tools DIR [--tools-listen ADDRESS:PORT]]\n"
               "       velquin-gateway admin --db FILE create-account|add-server|list ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vq::KeepHeapForStreams();
  if (argc > 1 && std::string(argv[1]) == "admin") return vq::RunAccountAdmin(argc - 2, argv + 2, std::cout, std::cerr);
  std::string accounts, outbox;
  const auto settings = vq::DeploymentSettings::Current();
  vq::TGateServerConfig config = vq::TGateServerConfig::FromSettings(*settings);
  vq::TVendorWebConfig tools;
  if (!vq::VendorListenOf(settings->VendorWebHost, tools.Address, tools.Port)) {
    tools.Address = "127.0.0.1";
    tools.Port = 80;
  }
  bool listenGiven = false;
  long echoModule = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--listen") {
      vq::TGateListenAddress listen;
      if (!ParseListen(value, listen)) return Usage();
      if (!listenGiven) config.Listen.clear();
      listenGiven = true;
      config.Listen.push_back(listen);
    } else if (arg == "--threads") {
      config.Threads = std::atoi(value.c_str());
    } else if (arg == "--accounts") {
      accounts = value;
    } else if (arg == "--outbox") {
      outbox = value;
    } else if (arg == "--tools") {
      tools.Folder = value;
    } else if (arg == "--tools-listen") {
      vq::TGateListenAddress listen;
      if (!ParseListen(value, listen)) return Usage();
      tools.Address = listen.Address;
      tools.Port = listen.Port;
    } else if (arg == "--echo-module") {
      echoModule = std::strtol(value.c_str(), nullptr, 10);
    } else {
      return Usage();
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the pool starts, so only sigwait below sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<vq::AccountStore> accountStore;  // outlives the server and its modules
  vq::TGateServer server(config);
  if (!accounts.empty()) {
    try {
      accountStore = std::make_unique<vq::AccountStore>(accounts);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velquin-gateway: %s\n", e.what());
      return 1;
    }
    vq::AccountService::Options options;
    options.Outbox = outbox.empty() ? accounts + ".outbox" : outbox;
    server.RegisterModule(0, std::make_shared<vq::AccountGateModule>(*accountStore, options));
  }
  if (echoModule >= 0) server.RegisterModule(static_cast<uint32_t>(echoModule), std::make_shared<vq::TGateEchoModule>());
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "velquin-gateway: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<vq::TVendorWebServer> web;
  if (!tools.Folder.empty()) {
    web = std::make_unique<vq::TVendorWebServer>(tools);
    if (!web->Start(error)) {
      std::fprintf(stderr, "velquin-gateway: %s\n", error.c_str());
      return 1;
    }
  }
  const auto ports = server.Ports();
  for (size_t i = 0; i < ports.size(); ++i)
    std::printf("listening on %s:%u\n", config.Listen[i].Address.c_str(), static_cast<unsigned>(ports[i]));
  if (web) std::printf("serving tools on %s:%u\n", tools.Address.c_str(), static_cast<unsigned>(web->Port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&signals, &signal);
  if (web) web->Stop();
  server.Stop();
  return 0;
}
