/*
 * Puts the account license client and the account sign-in screen behind the wizard's interfaces,
 * and registers factories that create them.
 */
#include "vqSetupAccount.h"

#include "screens/guiScreen.LicenseSeam.h"
#include "screens/guiScreen.SingIn.h"

TvqSetupLicenseClient::TvqSetupLicenseClient()
    : FClient(std::make_unique<TvqLicenseClient>(connTypeManager)) {}

TvqSetupLicenseClient::~TvqSetupLicenseClient() {
  // Ends the connection before the account data goes.
  FClient->SetActive(false);
}

void TvqSetupLicenseClient::SetActive(bool active) { FClient->SetActive(active); }

// The pointer reaches into the client's license manager, so it stays usable only while this
// wrapper and its client live.
TvqLicense* TvqSetupLicenseClient::License() const { return &FClient->LicenseManager()->License(); }

TvqAccountSignInScreen::TvqAccountSignInScreen(QWidget* owner)
    : FScreen(std::make_unique<TguiScreenSingIn>(owner)) {}

TvqAccountSignInScreen::~TvqAccountSignInScreen() = default;

void TvqAccountSignInScreen::SetFontColor(TColor color) { FScreen->SetFontColor(color); }

void TvqAccountSignInScreen::SetOnSuccess(std::function<void(QObject*)> handler) {
  // The success handler receives nullptr rather than the screen's own object, and an empty handler
  // is skipped.
  FScreen->SetOnSuccess([handler = std::move(handler)](TguiObject*) {
    if (handler) handler(nullptr);
  });
}

void TvqAccountSignInScreen::Start() { FScreen->Start(); }

std::unique_ptr<TvqSignInScreen> CreateAccountSignInScreen(QWidget* owner) {
  return std::make_unique<TvqAccountSignInScreen>(owner);
}

namespace vq {
void InstallSetupAccount() {
  InstallLicenseAccountSeam();
  // Each client the factory creates owns a separate TvqLicenseClient of connTypeManager.
  SetSetupAccountClientFactory([] { return std::make_unique<TvqSetupLicenseClient>(); });
  SetSignInScreenFactory(CreateAccountSignInScreen);
}
}  // namespace vq
