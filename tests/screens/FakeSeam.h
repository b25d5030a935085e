/*
 * FakeAccount holds the state an account seam reports, plus every login and request it received.
 * FakeSeam is an IAccountSeam that reads that state and appends to it, staying listed in the
 * account's seams for its lifetime. Tests change state through SetStatus and SetOnline, which fire
 * the callbacks of every live seam. They settle queued requests through Answer, which calls the
 * callback stored by Send.
 */
#pragma once
// An account manager stand-in: records logins and requests; tests answer them by hand.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "guiScreen.Account.h"

struct FakeAccount {
  vq::TScreenLicStatus status = vq::TScreenLicStatus::NotReady;
  int errorCode = 0;
  std::string email;
  bool online = true;
  int connectionTry = 0;
  std::vector<std::pair<std::string, std::string>> logins;
  // One request sent through Send; its callback is cleared by Forget but the entry stays queued.
  struct Pending {
    int id;
    vq::TScreenRequest request;
    vq::TScreenReplyEvent callback;
  };
  std::vector<Pending> requests;
  std::vector<vq::IAccountSeam*> seams;
  // Incremented before use, so the first request id is 1.
  int nextId = 0;

  void SetStatus(vq::TScreenLicStatus s, int code = 0) {
    status = s;
    errorCode = code;
    for (auto* seam : seams)
      if (seam->OnStatus) seam->OnStatus();
  }
  void SetOnline(bool v) {
    online = v;
    for (auto* seam : seams)
      if (seam->OnConnStatus) seam->OnConnStatus();
  }
  // Answers the oldest pending request of that kind.
  vq::TScreenRequest Answer(const std::string& kind, vq::TScreenReply reply) {
    for (size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].request.Kind != kind) continue;
      // The entry is copied before erase destroys it, so the request is no longer pending when its
      // callback runs. The request is returned for the test to inspect.
      Pending p = requests[i];
      requests.erase(requests.begin() + long(i));
      if (p.callback) p.callback(reply);
      return p.request;
    }
    // With no pending request of that kind the test fails and an empty request is returned.
    ADD_FAILURE() << "no pending " << kind;
    return {};
  }
  static vq::TScreenReply Accepted(std::map<std::string, std::string> data, int code = 0) {
    vq::TScreenReply r;
    r.Status = vq::TScreenReqStatus::Accepted;
    r.Data = std::move(data);
    r.ErrorCode = code;
    return r;
  }
};

class FakeSeam final : public vq::IAccountSeam {
 public:
  explicit FakeSeam(FakeAccount& a) : A(a) { A.seams.push_back(this); }
  ~FakeSeam() override { std::erase(A.seams, this); }
  // Activation replays the connection report and then the status report, the way a real seam
  // reports on start; deactivation does nothing.
  void SetActive(bool active) override {
    if (!active) return;
    if (OnConnStatus) OnConnStatus();
    if (OnStatus) OnStatus();
  }
  void LoginAsUser(const std::string& e, const std::string& p) override {
    A.logins.emplace_back(e, p);
  }
  void CancelLogin() override {}
  vq::TScreenLicStatus Status() const override { return A.status; }
  int ErrorCode() const override { return A.errorCode; }
  std::string EMail() const override { return A.email; }
  bool Online() const override { return A.online; }
  int ConnectionTry() const override { return A.connectionTry; }
  int Send(const vq::TScreenRequest& r, vq::TScreenReplyEvent cb) override {
    A.requests.push_back({++A.nextId, r, std::move(cb)});
    return A.nextId;
  }
  // Forgotten requests still sit in the queue, so Answer removes them and returns them but calls
  // nothing.
  void Forget(int id) override {
    for (auto& p : A.requests)
      if (p.id == id) p.callback = nullptr;
  }

 private:
  FakeAccount& A;
};
