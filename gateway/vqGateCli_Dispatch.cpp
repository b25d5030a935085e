// Delivery of the client's notifications: a connection-thread handler at once, a UI handler on
// the UI thread while the event's thread waits, and copies for the background component.
#include <exception>

#include "gateway/vqGateCli.h"
#include "platform/UiDispatcher.h"

namespace {

// Runs fn on the UI thread and waits; true when it ran. Errors of the handler are swallowed
// there; on the UI thread itself they reach the caller.
bool RunOnUi(TvqAbsGateClient& comp, const std::function<void()>& fn) {
  // Without a UI dispatcher the handler does not run and false is returned. CallGUI passes that
  // up, and Call turns it into an error.
  auto ui = vq::CurrentUiDispatcher();
  if (!ui) return false;
  if (ui->IsMainThread()) {
    fn();
    return true;
  }
  // Handlers queued to the UI thread are skipped if the component began destruction while they
  // waited.
  return ui->Invoke([&comp, &fn] {
    if (comp.Destroying()) return;
    try {
      fn();
    } catch (...) {
    }
  });
}

}  // namespace

bool TvqAbsGateClient::Filter(const TvqGateClientFilterEvent& bt, TGateConnection* sender) {
  TvqHttpGateClient* client = AsGateClient();
  // A missing filter, sender or client lets everything through. With a filter, data passes only
  // when the handler sets wanted, which starts false.
  if (!bt || !sender || !client) return true;
  bool wanted = false;
  bt(client, client->FData.get(), wanted);
  return wanted;
}

bool TvqAbsGateClient::Call(const TGateClientDataPackageEvent& bt, const TvqGateClientGUIDataEvent& gui,
                            TGateConnection* sender) {
  TvqHttpGateClient* client = AsGateClient();
  if (!sender || !client) return true;
  // With no back handler the GUI handler runs and the result is true. With one, the result starts
  // false and the GUI runs only if the handler asks for it.
  bool result = true;
  if (bt) {
    bool wantGUI = false;
    result = false;
    bt(client, client->FData.get(), wantGUI, result);
    if (!wantGUI) return result;
  }
  // A GUI call that could not run is thrown, not returned. Notify swallows it, while
  // DoDataReceived lets it reach the receive path.
  if (gui && !CallGUI(gui, sender)) throw ERtcGateClient("GUI Data Event call failed");
  return result;
}

bool TvqAbsGateClient::Call(const TvqGateClientStateEvent& bt, const TvqGateClientGUIStateEvent& gui,
                            TGateConnection* sender) {
  TvqHttpGateClient* client = AsGateClient();
  if (!sender || !client) return true;
  bool result = true;
  if (bt) {
    bool wantGUI = false;
    result = false;
    bt(client, &client->FState, wantGUI, result);
    if (!wantGUI) return result;
  }
  if (gui && !CallGUI(gui, sender)) throw ERtcGateClient("GUI State Event call failed");
  return result;
}

bool TvqAbsGateClient::Call(const TGateClientDataPackageEvent& bt, TGateConnection* sender) {
  TvqHttpGateClient* client = AsGateClient();
  // Variants without a GUI handler return true when no handler is set, and whatever the handler
  // sets otherwise. Its request for a GUI call is ignored.
  if (!sender || !bt || !client) return true;
  bool wantGUI = false, result = false;
  bt(client, client->FData.get(), wantGUI, result);
  return result;
}

bool TvqAbsGateClient::Call(const TvqGateClientStateEvent& bt, TGateConnection* sender) {
  TvqHttpGateClient* client = AsGateClient();
  if (!sender || !bt || !client) return true;
  bool wantGUI = false, result = false;
  bt(client, &client->FState, wantGUI, result);
  return result;
}

bool TvqAbsGateClient::CallGUI(const TvqGateClientGUIDataEvent& gui, TGateConnection* sender) {
  TvqHttpGateClient* client = AsGateClient();
  // Returns false when there is nothing to call, which the Call overloads treat as a failure only
  // when a GUI handler was given.
  if (!gui || !sender || !client) return false;
  return RunOnUi(*this, [&] { gui(client, client->FData.get()); });
}

bool TvqAbsGateClient::CallGUI(const TvqGateClientGUIStateEvent& gui, TGateConnection* sender) {
  TvqHttpGateClient* client = AsGateClient();
  if (!gui || !sender || !client) return false;
  return RunOnUi(*this, [&] { gui(client, &client->FState); });
}

// ---- background component ---------------------------------------------------------------------

TvqAbsGateClientThread::TvqAbsGateClientThread() : FThr(std::make_unique<vq::JobWorker>("gate-bt")) {}

TvqAbsGateClientThread::~TvqAbsGateClientThread() {
  FDestroying = true;
  StopThread();
}

void TvqAbsGateClientThread::StopThread() {
  // The worker is moved out under the lock and stopped outside it. Posts and queries made
  // meanwhile see a null worker and return at once instead of blocking behind the 30-second stop.
  std::unique_ptr<vq::JobWorker> thr;
  {
    std::lock_guard guard(FThrLock);
    thr = std::move(FThr);
  }
  if (thr) thr->Stop(std::chrono::seconds(30));
}

bool TvqAbsGateClientThread::EventRunning() const {
  std::lock_guard guard(FThrLock);
  return FThr && FThr->Busy();
}
int TvqAbsGateClientThread::EventsInQueue() const {
  std::lock_guard guard(FThrLock);
  return FThr ? static_cast<int>(FThr->PendingCount()) : 0;
}
bool TvqAbsGateClientThread::InsideThread() const {
  std::lock_guard guard(FThrLock);
  return FThr && FThr->IsWorkerThread();
}
bool TvqAbsGateClientThread::InMainThread() const {
  auto ui = vq::CurrentUiDispatcher();
  return ui && ui->IsMainThread();
}

namespace {

// One job: runs the back-thread handler on the component's thread with its own copy, then the
// UI handler when asked; the copy dies with the job.
template <class Copy, class BT, class GUI>
vq::JobWorker::Job MakeJob(TvqAbsGateClientThread* comp, BT bt, GUI gui, TvqHttpGateClient* client,
                           std::shared_ptr<Copy> copy) {
  // The shared copy is captured by value, so it outlives the caller's data and is freed when the
  // job is.
  return [comp, bt = std::move(bt), gui = std::move(gui), client, copy] {
    // With no back handler the GUI runs by default. With one, only the handler can request it, and
    // a handler skipped during teardown requests nothing.
    bool wantGUI = true;
    if (bt) {
      wantGUI = false;
      if (!comp->Destroying()) {
        try {
          bt(client, copy.get(), wantGUI);
        } catch (...) {
        }
      }
    }
    if (!wantGUI || !gui) return;
    auto ui = vq::CurrentUiDispatcher();
    if (!ui) return;
    ui->Invoke([&] {
      if (comp->Destroying()) return;
      try {
        gui(client, copy.get());
      } catch (...) {
      }
    });
  };
}

}  // namespace

void TvqAbsGateClientThread::Post(const TvqGateClientBTDataEvent& bt, const TvqGateClientGUIDataEvent& gui,
                                  TvqHttpGateClient* client, const TGateClientDataPackage* data) {
  // Nothing is queued without any handler or without a client. A null data pointer posts a job
  // whose copy is null.
  if ((!bt && !gui) || !client) return;
  std::shared_ptr<TGateClientDataPackage> copy;
  if (data) {
    copy = std::make_shared<TGateClientDataPackage>();
    copy->CopyFrom(data);
  }
  std::lock_guard guard(FThrLock);
  if (!FThr) return;
  // FEventsTotal counts only jobs the worker accepted.
  if (FThr->Post(MakeJob(this, bt, gui, client, copy))) ++FEventsTotal;
}

void TvqAbsGateClientThread::Post(const TvqGateClientBTStateEvent& bt, const TvqGateClientGUIStateEvent& gui,
                                  TvqHttpGateClient* client, const TvqGateClientStateInfo* state) {
  if ((!bt && !gui) || !client) return;
  std::shared_ptr<TvqGateClientStateInfo> copy;
  if (state) {
    copy = std::make_shared<TvqGateClientStateInfo>();
    copy->CopyFrom(*state);
  }
  std::lock_guard guard(FThrLock);
  if (!FThr) return;
  if (FThr->Post(MakeJob(this, bt, gui, client, copy))) ++FEventsTotal;
}

void TGateClientDataPackage::CopyFrom(const TGateBaseDataPackage* aPackage) {
  TGateBaseDataPackage::CopyFrom(aPackage);
  // Base fields are always copied; the address, port and UID only when the source is itself a
  // client package.
  if (auto* other = dynamic_cast<const TGateClientDataPackage*>(aPackage)) {
    FGateAddr = other->FGateAddr;
    FGatePort = other->FGatePort;
    FMyUID = other->FMyUID;
  }
}

std::string GateMyAddr(uint32_t uid, const std::string& addr, uint16_t port) {
  // Gives "5@host" for UID 5, "host" and port 80, and "host:8080" for UID 0 and port 8080. An
  // empty address or port 0 yields an empty string.
  if (addr.empty() || port == 0) return {};
  std::string text = uid ? std::to_string(uid) + "@" + addr : addr;
  if (port != 80) text += ":" + std::to_string(port);
  return text;
}
