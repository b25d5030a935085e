#include "guiScreen.LicenseSeam.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <map>

#include "../account/vqModManager.LicenseCli.h"

namespace vq {
namespace {

// What the screens read of the manager; a copy taken when the manager reported, so the UI thread
// never reads the manager's fields while another thread writes them.
struct TSeamState {
  TScreenLicStatus Status = TScreenLicStatus::NotReady;
  int ErrorCode = 0;
  std::string EMail;
  bool Online = false;
  int ConnectionTry = 0;
  uint64_t Seq = 0;
};

// Shared with the callbacks the manager holds, which may outlive the seam.
struct TSeamCore {
  IAccountSeam* Owner = nullptr;  // UI thread; null once the seam is gone
  TSeamState State;
  std::atomic<uint64_t> Seq{0};
  std::map<int, TScreenReplyEvent> Pending;
  int NextId = 0;
};

bool OnUiThread() {
  auto* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void QueueOnUi(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

TScreenLicStatus MapStatus(TGateModuleManagerLicenseStatus s) {
  switch (s) {
    case licManager_Connecting: return TScreenLicStatus::Connecting;
    case licManager_Connected: return TScreenLicStatus::Connected;
    case licManager_Login: return TScreenLicStatus::Login;
    case licManager_Ready: return TScreenLicStatus::Ready;
    case licManager_Disconnected: return TScreenLicStatus::Disconnected;
    case licManager_ConnectionError: return TScreenLicStatus::ConnectionError;
    case licManager_Error: return TScreenLicStatus::Error;
    default: return TScreenLicStatus::NotReady;
  }
}

TScreenReqStatus MapRequestStatus(TGateGUIRequestStatus s) {
  switch (s) {
    case guiRequestAccepted:
    case guiRequestTimedAccepted: return TScreenReqStatus::Accepted;
    case guiRequestAborted: return TScreenReqStatus::Aborted;
    case guiRequestCancelled: return TScreenReqStatus::Cancelled;
    case guiRequestRejected: return TScreenReqStatus::Rejected;
    case guiRequestTimedRejected: return TScreenReqStatus::TimedRejected;
    default: return TScreenReqStatus::Working;
  }
}

TSeamState Capture(TGateModuleManager_LicenseCli* m) {
  TSeamState s;
  s.Status = MapStatus(m->Status());
  s.ErrorCode = m->ErrorCode();
  s.EMail = m->EMail();
  if (auto* client = m->Client()) {
    s.Online = client->Status() == gcs_Online;
    s.ConnectionTry = static_cast<int>(client->ConnectionTry());
  }
  return s;
}

// UI thread. A snapshot older than the one shown is dropped: a report queued from another thread
// can arrive after a newer one made on the UI thread.
void Apply(TSeamCore& core, const TSeamState& snap, bool connection) {
  IAccountSeam* owner = core.Owner;
  if (!owner || snap.Seq < core.State.Seq) return;
  const bool onlineChanged = snap.Online != core.State.Online;
  core.State = snap;
  // Copies: a handler may destroy the seam, and with it these members.
  if (connection || onlineChanged) {
    if (auto fn = owner->OnConnStatus) fn();
  }
  if (!connection && core.Owner) {
    if (auto fn = owner->OnStatus) fn();
  }
}

void Report(const std::weak_ptr<TSeamCore>& weak, TGateModuleManageHandlerLicenseCli* h,
            TGateModuleManager_LicenseCli* m, bool connection) {
  if (!m || m != h->LicenseManager()) return;
  auto core = weak.lock();
  if (!core) return;
  TSeamState snap = Capture(m);
  snap.Seq = ++core->Seq;
  if (OnUiThread())
    Apply(*core, snap, connection);
  else
    QueueOnUi([core, snap, connection] { Apply(*core, snap, connection); });
}

// Flags such as "valid" and "success" mean yes only when present, so a false one is left out;
// nested records and arrays travel as their code form.
std::map<std::string, std::string> ResponseFields(const TRtcRecord& rec) {
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < rec.FieldCount(); ++i) {
    const TRtcValue& v = rec.FieldValue(i);
    switch (v.ValueType()) {
      case rtc_Null: break;
      case rtc_Boolean:
        if (v.asBoolean()) out[rec.FieldName(i)] = "1";
        break;
      case rtc_Record:
      case rtc_Array: out[rec.FieldName(i)] = v.toCode(); break;
      case rtc_ByteArray: {
        const RtcByteArray b = v.asByteArray();
        out[rec.FieldName(i)] = std::string(b.begin(), b.end());
        break;
      }
      default: out[rec.FieldName(i)] = v.asString(); break;
    }
  }
  return out;
}

TScreenReply BuildReply(const TGateCli_ModuleGUIRequest& r) {
  TScreenReply reply;
  reply.Status = MapRequestStatus(r.Status());
  reply.ErrorCode = r.ErrorCode();
  if (reply.Final()) reply.Data = ResponseFields(r.ResponseData());
  return reply;
}

// Always queued, never run inside Send: the screen stores the id Send returns, and an answer
// that came first (a request that could not be sent) would leave that id pending for ever.
void Deliver(const std::weak_ptr<TSeamCore>& weak, int id, TScreenReply reply) {
  QueueOnUi([weak, id, reply = std::move(reply)] {
    auto core = weak.lock();
    if (!core || !core->Owner) return;
    auto it = core->Pending.find(id);
    if (it == core->Pending.end()) return;
    TScreenReplyEvent fn = it->second;
    if (reply.Final()) core->Pending.erase(it);
    if (fn) fn(reply);
  });
}

// Keys the service reads as integers; every other value is text.
bool IsIntegerKey(const std::string& key) { return key == "User_Gender" || key == "Customer_Type"; }

TGateCli_ModuleGUIRequest* MakeRequest(TGateModuleManager_LicenseCli& m, const TScreenRequest& q,
                                       TGateCli_ModuleGUIRequest::TNotifyEvent ev) {
  if (q.Kind == "UserInfo") return m.GUIRequest_UserInfo(q.Get("email"), std::move(ev));
  if (q.Kind == "ValidateEMail") return m.GUIRequest_ValidateEMail(q.Get("email"), std::move(ev));
  if (q.Kind == "CheckEMailCode")
    return m.GUIRequest_CheckEMailCode(q.Get("email"), q.Get("auth_ticket"), q.Get("auth_code"),
                                       std::move(ev));
  if (q.Kind == "UserChangePassword")
    return m.GUIRequest_UserChangePassword(q.Get("email"), q.Get("password"), q.Get("auth_ticket"),
                                           q.Get("auth_code"), std::move(ev));
  if (q.Kind == "CustomerCreate") {
    auto* r = m.GUIRequest_CustomerCreate(std::move(ev));
    for (const auto& [key, value] : q.Data) {
      if (IsIntegerKey(key))
        r->Data().setInteger(key, std::atoi(value.c_str()));
      else
        r->Data().setWideString(key, value);
    }
    return r;
  }
  return nullptr;
}

class TLicenseAccountSeam final : public IAccountSeam {
 public:
  TLicenseAccountSeam() : FCore(std::make_shared<TSeamCore>()) {
    FCore->Owner = this;
    std::weak_ptr<TSeamCore> weak = FCore;
    FHandler.OnStatus = [weak](auto* h, auto* m) { Report(weak, h, m, false); };
    FHandler.OnConnStatus = [weak](auto* h, auto* m) { Report(weak, h, m, true); };
  }
  ~TLicenseAccountSeam() override {
    FHandler.SetActive(false);
    FCore->Owner = nullptr;
    FCore->Pending.clear();
  }

  void SetActive(bool active) override {
    FHandler.SetActive(active);
    if (!active || FHandler.LicenseManager()) return;
    // No manager to replay: the screens still learn that they are offline.
    TSeamState offline;
    offline.Seq = ++FCore->Seq;
    Apply(*FCore, offline, true);
    offline.Seq = ++FCore->Seq;
    Apply(*FCore, offline, false);
  }
  void LoginAsUser(const std::string& email, const std::string& password) override {
    FHandler.LoginAsUser(email, password);
  }
  void CancelLogin() override { FHandler.CancelLogin(); }
  TScreenLicStatus Status() const override { return FCore->State.Status; }
  int ErrorCode() const override { return FCore->State.ErrorCode; }
  std::string EMail() const override { return FCore->State.EMail; }
  bool Online() const override { return FCore->State.Online; }
  int ConnectionTry() const override { return FCore->State.ConnectionTry; }

  int Send(const TScreenRequest& request, TScreenReplyEvent onReply) override {
    const int id = ++FCore->NextId;
    FCore->Pending[id] = std::move(onReply);
    std::weak_ptr<TSeamCore> weak = FCore;
    auto event = [weak, id](TGateCli_ModuleGUIRequest* r) { Deliver(weak, id, BuildReply(*r)); };
    auto* m = FHandler.LicenseManager();
    TGateCli_ModuleGUIRequest* r = m ? MakeRequest(*m, request, event) : nullptr;
    if (!r) {
      TScreenReply aborted;
      aborted.Status = TScreenReqStatus::Aborted;
      Deliver(weak, id, aborted);
      return id;
    }
    m->GUIRequestSend(r);
    return id;
  }
  // The request itself stays with the manager, which frees it after its final status; its
  // answer is then dropped here.
  void Forget(int id) override { FCore->Pending.erase(id); }

 private:
  std::shared_ptr<TSeamCore> FCore;
  TGateModuleManageHandlerLicenseCli FHandler;
};

}  // namespace

std::unique_ptr<IAccountSeam> CreateLicenseAccountSeam() {
  return std::make_unique<TLicenseAccountSeam>();
}

void InstallLicenseAccountSeam() { SetAccountSeamFactory(CreateLicenseAccountSeam); }

}  // namespace vq
