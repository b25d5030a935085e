#pragma once
// The account screens reach the account module manager only through this seam, so they can be
// driven by a fake in tests and wired to the account handler component once it is available.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vq {

enum class TScreenLicStatus { NotReady, Connecting, Connected, Login, Ready, ConnectionError, Error, Disconnected };
enum class TScreenReqStatus { Working, Accepted, Aborted, Cancelled, Rejected, TimedRejected };

// One GUI request to the account service. Kind: "UserInfo", "ValidateEMail" (600),
// "CheckEMailCode" (602), "CustomerCreate" (301), "UserChangePassword" (501).
struct TScreenRequest {
  std::string Kind;
  std::vector<std::pair<std::string, std::string>> Data;
  std::string Get(const std::string& key) const {
    for (auto& [k, v] : Data)
      if (k == key) return v;
    return {};
  }
};

// A status of a request; keys absent from Data are null in the answer.
struct TScreenReply {
  TScreenReqStatus Status = TScreenReqStatus::Working;
  std::map<std::string, std::string> Data;
  int ErrorCode = 0;
  bool Final() const { return Status != TScreenReqStatus::Working; }
  std::optional<std::string> Value(const std::string& key) const {
    auto it = Data.find(key);
    if (it == Data.end()) return std::nullopt;
    return it->second;
  }
};

using TScreenReplyEvent = std::function<void(const TScreenReply&)>;

class IAccountSeam {
 public:
  virtual ~IAccountSeam() = default;
  // Activating replays the current connection status and status.
  virtual void SetActive(bool active) = 0;
  virtual void LoginAsUser(const std::string& email, const std::string& password) = 0;
  virtual void CancelLogin() = 0;
  virtual TScreenLicStatus Status() const = 0;
  virtual int ErrorCode() const = 0;
  virtual std::string EMail() const = 0;
  virtual bool Online() const = 0;
  virtual int ConnectionTry() const = 0;
  // Returns an id; the callback runs on the user-interface thread until the request is final or
  // forgotten.
  virtual int Send(const TScreenRequest& request, TScreenReplyEvent onReply) = 0;
  virtual void Forget(int id) = 0;

  std::function<void()> OnStatus;
  std::function<void()> OnConnStatus;
};

using TAccountSeamFactory = std::function<std::unique_ptr<IAccountSeam>()>;
// The screens create their seam through this factory; without one they get an inactive seam.
void SetAccountSeamFactory(TAccountSeamFactory factory);
std::unique_ptr<IAccountSeam> CreateAccountSeam();

// Strings and helpers shared by the screens.
std::string AsciiLower(std::string text);
int Utf8Length(const std::string& text);

}  // namespace vq
