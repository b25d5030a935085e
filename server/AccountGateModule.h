#pragma once
// Connects the account service to the gateway as the service of module 0.
#include "server/AccountService.h"
#include "server/GateModuleService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vq {

// The service's work (password hashing, store access) runs on threads of its own, so that a
// login never holds up the gateway's I/O threads and with them other sessions' traffic.
class AccountGateModule : public IGateModuleService, private IAccountSessionLink {
 public:
  struct WorkerOptions {
    int Threads = 2;           // a session always lands on the same thread: answers keep order
    size_t QueueLimit = 1024;  // per thread; beyond it the I/O thread waits up to QueueWait
    std::chrono::milliseconds QueueWait{5000};
    std::function<void()> BeforeTask;  // runs on the worker before each task (tests)
  };

  AccountGateModule(AccountStore& store, AccountService::Options options);
  AccountGateModule(AccountStore& store, AccountService::Options options, WorkerOptions workers);
  ~AccountGateModule() override;

  void SessionClosed(IGateSender& sender, uint32_t uid) override;
  void PackageReceived(IGateSender& sender, const TGatePackageIn& package) override;
  void GatewayStopped() override;
  AccountService& Service() { return *FService; }

 private:
  struct Task {
    std::function<void()> Run;
    bool Package = true;  // a package's answer; pointless once the gateway is gone
  };
  struct Worker {
    std::mutex Lock;
    std::condition_variable Wake, Room, Idle;
    std::deque<Task> Tasks;
    bool Busy = false;
    bool Stopping = false;
    std::thread Thread;
  };

  void Run(Worker& w);
  // Queues work of one session; false when its worker stayed full (the session is closed then).
  bool Post(IGateSender& sender, uint32_t uid, Task task);
  void Handle(const TGatePackageIn& package);

  void SendServerData(uint64_t session, uint32_t command, const RtcByteArray& payload) override;
  void SendInternal(uint64_t session, uint32_t command, const RtcByteArray& payload) override;

  // The gateway hands the same sender to every call; kept for pushes to other sessions.
  std::atomic<IGateSender*> FSender{nullptr};
  std::unique_ptr<AccountService> FService;
  WorkerOptions FWorkerOptions;
  std::vector<std::unique_ptr<Worker>> FWorkers;
};

}  // namespace vq
