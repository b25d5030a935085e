#include "AccountGateModule.h"

#include <algorithm>

namespace vq {

AccountGateModule::AccountGateModule(AccountStore& store, AccountService::Options options)
    : AccountGateModule(store, std::move(options), WorkerOptions{}) {}

AccountGateModule::AccountGateModule(AccountStore& store, AccountService::Options options,
                                     WorkerOptions workers)
    : FService(std::make_unique<AccountService>(store, static_cast<IAccountSessionLink&>(*this), std::move(options))),
      FWorkerOptions(std::move(workers)) {
  const int count = std::max(1, FWorkerOptions.Threads);
  FWorkerOptions.QueueLimit = std::max<size_t>(1, FWorkerOptions.QueueLimit);
  for (int i = 0; i < count; ++i) FWorkers.push_back(std::make_unique<Worker>());
  for (auto& w : FWorkers) w->Thread = std::thread([this, raw = w.get()] { Run(*raw); });
}

AccountGateModule::~AccountGateModule() {
  // Queued work still runs: a session's answers are not silently lost while the gateway lives.
  for (auto& w : FWorkers) {
    std::lock_guard g(w->Lock);
    w->Stopping = true;
    w->Wake.notify_all();
    w->Room.notify_all();
  }
  for (auto& w : FWorkers)
    if (w->Thread.joinable()) w->Thread.join();
}

void AccountGateModule::Run(Worker& w) {
  for (;;) {
    Task task;
    {
      std::unique_lock g(w.Lock);
      w.Busy = false;
      w.Idle.notify_all();
      w.Wake.wait(g, [&] { return w.Stopping || !w.Tasks.empty(); });
      if (w.Tasks.empty()) return;  // stopping and drained
      task = std::move(w.Tasks.front());
      w.Tasks.pop_front();
      w.Busy = true;
      w.Room.notify_one();
    }
    if (FWorkerOptions.BeforeTask) FWorkerOptions.BeforeTask();
    try {
      task.Run();
    } catch (...) {
      // One bad package must not end the worker that serves every other session.
    }
  }
}

bool AccountGateModule::Post(IGateSender& sender, uint32_t uid, Task task) {
  Worker& w = *FWorkers[uid % FWorkers.size()];
  {
    std::unique_lock g(w.Lock);
    const bool room = w.Room.wait_for(g, FWorkerOptions.QueueWait, [&] {
      return w.Stopping || w.Tasks.size() < FWorkerOptions.QueueLimit;
    });
    if (room && !w.Stopping) {
      w.Tasks.push_back(std::move(task));
      w.Wake.notify_one();
      return true;
    }
  }
  // Dropping one package would leave the client waiting on an answer forever; a new login is
  // the sound way out for a client that floods the service.
  sender.CloseSession(uid);
  return false;
}

void AccountGateModule::SessionClosed(IGateSender& sender, uint32_t uid) {
  FSender = &sender;
  // Queued behind the session's packages so that they still see the signed-in party.
  Post(sender, uid, {[this, uid] { FService->OnSessionClosed(uid); }, false});
}

void AccountGateModule::GatewayStopped() {
  FSender = nullptr;
  for (auto& w : FWorkers) {
    std::unique_lock g(w->Lock);
    std::erase_if(w->Tasks, [](const Task& t) { return t.Package; });
    w->Room.notify_all();
    // A task that read the sender before it was cleared finishes while the gateway still exists.
    w->Idle.wait(g, [&] { return !w->Busy && w->Tasks.empty(); });
  }
}

void AccountGateModule::PackageReceived(IGateSender& sender, const TGatePackageIn& package) {
  FSender = &sender;
  if (package.DataType == gatePackageServerData) {
    if (package.Command != acct::icRequest) return;  // 22 from a client answers a request we never send
  } else if (package.TargetUID != 0 || package.ModuleID != 0) {
    return;  // only packages for the service itself; forwarding between clients is not ours to do
  }
  Post(sender, package.SenderUID, {[this, package] { Handle(package); }, true});
}

void AccountGateModule::Handle(const TGatePackageIn& package) {
  if (package.DataType == gatePackageServerData)
    FService->OnRequestPackage(package.SenderUID, package.SenderAddress, package.Payload);
  else
    FService->OnModuleData(package.SenderUID, package.SenderAddress, package.Command, package.Payload);
}

void AccountGateModule::SendServerData(uint64_t session, uint32_t command, const RtcByteArray& payload) {
  // Account commands answer as module-data packages of module 0, the command as package command.
  IGateSender* sender = FSender;
  if (!sender) return;
  TGateOutPackage out;
  out.DataType = gatePackageModuleData;
  out.ModuleID = 0;
  out.Command = static_cast<uint16_t>(command);
  out.Payload = payload;
  sender->SendPackage(static_cast<uint32_t>(session), out);
}

void AccountGateModule::SendInternal(uint64_t session, uint32_t command, const RtcByteArray& payload) {
  // Request acknowledgements and answers (21, 22) are gateway server data.
  IGateSender* sender = FSender;
  if (!sender) return;
  TGateOutPackage out;
  out.DataType = gatePackageServerData;
  out.ServerCommand = static_cast<uint16_t>(command);
  out.Payload = payload;
  sender->SendPackage(static_cast<uint32_t>(session), out);
}

}  // namespace vq
