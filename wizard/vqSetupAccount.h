#pragma once
// The wizard's real account pieces behind its seams: the account client facade (connection type
// manager) behind TvqSetupAccountClient, and the account sign-in screen behind TvqSignInScreen.
// The program installs both at start; tests may install them too. UI thread only.
#include <memory>

#include "account/vqLicenseClient.h"
#include "ufrmVQSetup_Logon.h"
#include "ufrmVQSetup_Main.h"

class TvqSetupLicenseClient : public TvqSetupAccountClient {
 public:
  TvqSetupLicenseClient();
  ~TvqSetupLicenseClient() override;
  void SetActive(bool active) override;
  TvqLicense* License() const override;
  TvqLicenseClient& Client() { return *FClient; }

 private:
  std::unique_ptr<TvqLicenseClient> FClient;
};

class TguiScreenSingIn;

// The sign-in screen of the account screens on its owner page.
class TvqAccountSignInScreen : public TvqSignInScreen {
 public:
  explicit TvqAccountSignInScreen(QWidget* owner);
  ~TvqAccountSignInScreen() override;
  void SetFontColor(TColor color) override;
  void SetOnSuccess(std::function<void(QObject*)> handler) override;
  void Start() override;
  TguiScreenSingIn* Screen() const { return FScreen.get(); }

 private:
  std::unique_ptr<TguiScreenSingIn> FScreen;
};
std::unique_ptr<TvqSignInScreen> CreateAccountSignInScreen(QWidget* owner);

namespace vq {
// Sets both factories and lets the account screens talk to the account client's manager: the
// wizard then signs in to the real account service.
void InstallSetupAccount();
}  // namespace vq
