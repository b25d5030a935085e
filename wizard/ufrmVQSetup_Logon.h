#pragma once
// The sign-in page: it hosts a sign-in screen and moves the wizard on when that screen reports a
// signed-in user. The screen plugs in through TvqSignInScreen; the program installs the factory.
#include <functional>
#include <memory>

#include "platform/RtcTypes.h"
#include "ufrmVQSetup_Page.h"

// What the page needs of a sign-in screen, and all it needs.
class TvqSignInScreen {
 public:
  virtual ~TvqSignInScreen() = default;
  virtual void SetFontColor(TColor color) = 0;
  // Raised on the UI thread when the user has signed in.
  virtual void SetOnSuccess(std::function<void(QObject* sender)> handler) = 0;
  // Shows the screen's first stage.
  virtual void Start() = 0;
};

// Builds the screen on its owner page. Empty: the page stays without a screen.
using TvqSignInScreenFactory = std::function<std::unique_ptr<TvqSignInScreen>(QWidget* owner)>;
void SetSignInScreenFactory(TvqSignInScreenFactory factory);

// A stand-in screen with one button that signs in at once; for development builds and tests only.
std::unique_ptr<TvqSignInScreen> CreateDevelopmentSignInScreen(QWidget* owner);

class TfrmVQSetup_Logon : public TfrmVQSetup_Page {
 public:
  explicit TfrmVQSetup_Logon(QWidget* parent);
  ~TfrmVQSetup_Logon() override;

  void Logon_OnSuccess(QObject* sender);
  TvqSignInScreen* SignInScreen() const { return guiScreenSingIn.get(); }

 private:
  std::unique_ptr<TvqSignInScreen> guiScreenSingIn;
};

extern TfrmVQSetup_Logon* frmVQSetup_Logon;
