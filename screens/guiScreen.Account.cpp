/*
 * Supplies the account seam the screens use: a replaceable factory kept in a function-local
 * static, with an idle fallback that reports offline and never answers, plus two string helpers.
 */
#include "guiScreen.Account.h"

#include <cctype>

namespace vq {
namespace {

// Until the account handler is wired in, a screen stays offline and sends nothing.
class TIdleSeam final : public IAccountSeam {
 public:
  // Activating fires both handlers so a screen reads NotReady and offline at once; deactivating
  // stays silent.
  void SetActive(bool active) override {
    if (!active) return;
    if (OnConnStatus) OnConnStatus();
    if (OnStatus) OnStatus();
  }
  void LoginAsUser(const std::string&, const std::string&) override {}
  void CancelLogin() override {}
  TScreenLicStatus Status() const override { return TScreenLicStatus::NotReady; }
  int ErrorCode() const override { return 0; }
  std::string EMail() const override { return {}; }
  bool Online() const override { return false; }
  int ConnectionTry() const override { return 0; }
  // Id 0 with no callback ever: a screen's request field stays at 0, its "no request" value.
  int Send(const TScreenRequest&, TScreenReplyEvent) override { return 0; }
  void Forget(int) override {}
};

TAccountSeamFactory& Factory() {
  static TAccountSeamFactory factory;
  return factory;
}

}  // namespace

void SetAccountSeamFactory(TAccountSeamFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IAccountSeam> CreateAccountSeam() {
  if (Factory()) {
    // A factory that returns null also falls back to the idle seam.
    if (auto seam = Factory()()) return seam;
  }
  return std::make_unique<TIdleSeam>();
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

int Utf8Length(const std::string& text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace vq
