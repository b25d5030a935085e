#include "vqSetupAccount.h"

#include "screens/guiScreen.SingIn.h"

TvqSetupLicenseClient::TvqSetupLicenseClient()
    : FClient(std::make_unique<TvqLicenseClient>(connTypeManager)) {}

TvqSetupLicenseClient::~TvqSetupLicenseClient() {
  // Ends the connection before the account data goes.
  FClient->SetActive(false);
}

void TvqSetupLicenseClient::SetActive(bool active) { FClient->SetActive(active); }

TvqLicense* TvqSetupLicenseClient::License() const { return &FClient->LicenseManager()->License(); }

namespace {
class TAccountSignInScreen : public TvqSignInScreen {
 public:
  explicit TAccountSignInScreen(QWidget* owner) : FScreen(std::make_unique<TguiScreenSingIn>(owner)) {}
  void SetFontColor(TColor color) override { FScreen->SetFontColor(color); }
  void SetOnSuccess(std::function<void(QObject*)> handler) override {
    FScreen->SetOnSuccess([handler = std::move(handler)](TguiObject*) {
      if (handler) handler(nullptr);
    });
  }
  void Start() override { FScreen->Start(); }
  TguiScreenSingIn* Screen() const { return FScreen.get(); }

 private:
  std::unique_ptr<TguiScreenSingIn> FScreen;
};
}  // namespace

std::unique_ptr<TvqSignInScreen> CreateAccountSignInScreen(QWidget* owner) {
  return std::make_unique<TAccountSignInScreen>(owner);
}

namespace vq {
void InstallSetupAccount() {
  SetSetupAccountClientFactory([] { return std::make_unique<TvqSetupLicenseClient>(); });
  SetSignInScreenFactory(CreateAccountSignInScreen);
}
}  // namespace vq
