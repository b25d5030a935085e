// Pictures of every stage of the account screens, written when VQ_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include "FakeSeam.h"
#include "SingUpFill.h"
#include "guiScreen.SingIn.h"
#include "guiScreen.SingUp.h"

namespace {

// Pending events are processed first so the grab shows the latest texts. The picture is always
// checked to be non-null, but a file named "screen-<name>.png" is written into the folder only
// when the variable is set.
void Save(QWidget* w, const std::string& name) {
  const char* dir = std::getenv("VQ_SCREENSHOT_DIR");
  QApplication::processEvents();
  QPixmap picture = w->grab();
  EXPECT_FALSE(picture.isNull());
  if (dir) picture.save(QString::fromStdString(std::string(dir) + "/screen-" + name + ".png"));
}

// Sign-in, password reset and sign-up are driven through one `account`, with a picture saved at
// each stage. The factory is cleared at the end so that no later test reaches this local
// `account`.
TEST(Screenshots, EveryStage) {
  FakeAccount account;
  vq::SetAccountSeamFactory([&] { return std::make_unique<FakeSeam>(account); });
  {
    QWidget host;
    host.resize(420, 330);
    host.setStyleSheet("background: white");
    host.show();
    TguiScreenSingIn signIn(&host);
    signIn.Start();
    signIn.EMail->SetText("ayse@example.com");
    Save(&host, "signin-input");
    signIn.SignIn();
    account.SetStatus(vq::TScreenLicStatus::Error, 2002);
    Save(&host, "signin-wrong-password");
    signIn.SignIn();
    account.SetStatus(vq::TScreenLicStatus::Login);
    Save(&host, "signin-progress");
    // ActCancel is triggered after a Disconnected status and before the reset screen opens, so the
    // reset pictures start from a sign-in screen with no pending login.
    account.SetStatus(vq::TScreenLicStatus::Disconnected);
    signIn.ActCancel->trigger();
    signIn.OpenRemindPassword();
    auto* r = signIn.RemindPasswordScreen();
    Save(&host, "reset-0-address");
    r->Next();
    account.Answer("UserInfo", FakeAccount::Accepted({{"user", "{}"}}));
    account.Answer("ValidateEMail", FakeAccount::Accepted({{"auth_code", "T"}}));
    Save(&host, "reset-1-code");
    r->Next();
    account.Answer("CheckEMailCode", FakeAccount::Accepted({{"valid", "1"}}));
    Save(&host, "reset-2-password");
  }
  {
    // The sign-up screen has no host. Its own window, obtained through GUIWindow->GUIObj(), is
    // what gets grabbed.
    TguiScreenSingUp s;
    s.Start(false);
    QWidget* w = s.GUIWindow->GUIObj();
    Save(w, "signup-0-user");
    screentest::FillUser(s, "ayse@example.com");
    s.Next();
    account.Answer("UserInfo", FakeAccount::Accepted({}));
    account.Answer("ValidateEMail", FakeAccount::Accepted({{"auth_code", "T"}}));
    Save(w, "signup-1-code");
    s.Next();
    account.Answer("CheckEMailCode", FakeAccount::Accepted({{"valid", "1"}}));
    Save(w, "signup-2-organisation");
    screentest::FillCustomer(s);
    // Item 1 lets the empty web address from FillCustomer pass, so Next reaches the server stage.
    s.Customer_Type->SetItemIndex(1);
    s.Next();
    Save(w, "signup-3-server");
    s.License_ServerCode->SetText("acme");
    s.Next();
    account.Answer("CustomerCreate", FakeAccount::Accepted({{"license", "{}"}}));
    Save(w, "signup-4-done");
  }
  vq::SetAccountSeamFactory(nullptr);
}

}  // namespace
