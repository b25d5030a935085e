// The account screens against a stand-in account manager.
#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../app/vqApplicationConsts.h"
#include "FakeSeam.h"
#include "SingUpFill.h"
#include "VqTestSupport.h"
#include "guiScreen.SingIn.h"
#include "guiScreen.SingUp.h"

using vq::TScreenLicStatus;

namespace {

// The fixture sends every account seam the screens create to a FakeSeam over this fixture's
// `account`. Each test then drives status changes and request answers by hand through that one
// object. `sandbox` is declared first, so it is destroyed last, after every screen and setting
// write.
class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory captures `this`, so each seam points at this fixture's `account`. TearDown
    // clears the factory so that a later test cannot reach a destroyed fixture through it.
    vq::SetAccountSeamFactory([this] { return std::make_unique<FakeSeam>(account); });
    host = std::make_unique<QWidget>();
    host->resize(420, 330);
  }
  void TearDown() override { vq::SetAccountSeamFactory(nullptr); }
  // Reads the whole UI settings file into one string so a test can search it for saved keys. If
  // the file cannot be opened, nothing is read and the result is empty.
  std::string SettingsText() {
    std::ifstream in(GetUISettingsFileName());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  vqtest::Sandbox sandbox;
  FakeAccount account;
  std::unique_ptr<QWidget> host;
};

// One sign-in is walked through its statuses while the visible progress text is checked at each
// step.
TEST_F(ScreensTest, SignInSuccessSavesTheAddressButNotThePassword) {
  TguiScreenSingIn screen(host.get());
  bool success = false;
  screen.SetOnSuccess([&](TguiObject*) { success = true; });
  // Start runs twice and ActLogon fires twice, yet the assertion below still expects exactly one
  // recorded login.
  screen.Start();
  screen.Start();
  screen.EMail->SetText("User@Example.com");
  screen.Password->SetText("secret12");
  screen.ActLogon->trigger();
  screen.ActLogon->trigger();  // a second press in stage 1 sends nothing
  ASSERT_EQ(account.logins.size(), 1u);
  // The second element of the recorded login pair is the password exactly as it was typed.
  EXPECT_EQ(account.logins[0].second, "secret12");
  account.SetStatus(TScreenLicStatus::Connecting);
  EXPECT_EQ(screen.Progress_Status->Text(), "Sunucuya bağlanılıyor...");
  // The ConnectionError text carries the value of `connectionTry` in parentheses, here 3.
  account.connectionTry = 3;
  account.SetStatus(TScreenLicStatus::ConnectionError);
  EXPECT_EQ(screen.Progress_Status->Text(), "Sunucuya Ulaşılamadı.\r\nTekrar Bağlanılıyor... (3)");
  account.email = "user@example.com";
  // Reaching Ready fires the success callback and marks the screen successful. The progress text
  // changes as well.
  account.SetStatus(TScreenLicStatus::Ready);
  EXPECT_TRUE(success);
  EXPECT_TRUE(screen.Success());
  EXPECT_EQ(screen.Progress_Status->Text(), "Oturum Açıldı.");
  // The settings file must hold the address but must not contain the password text anywhere.
  const std::string ini = SettingsText();
  EXPECT_NE(ini.find("EMail = user@example.com"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("secret12"), std::string::npos);

  // The second screen is built on the same host and shows the saved address at construction,
  // before any Start.
  TguiScreenSingIn again(host.get());  // the next start offers the saved address
  EXPECT_EQ(again.EMail->Text(), "user@example.com");
}

// Each refusal puts its note beside one field and clears the note on the other. 2001 marks the
// address, 2002 marks the password, and 9 marks neither.
TEST_F(ScreensTest, SignInRefusalsShowBesideTheField) {
  TguiScreenSingIn screen(host.get());
  screen.Start();
  // SignIn is called directly instead of through ActLogon. Each of the three calls records a
  // login, which gives the count of 3 at the end.
  screen.SignIn();
  account.SetStatus(TScreenLicStatus::Error, 2001);
  // An Error status returns the screen to stage 0 so the user can try again.
  EXPECT_EQ(screen.Stage(), 0);
  EXPECT_EQ(screen.EMail_Label->Text(),
            "E-Posta Adresi (Bu E-Posta adresine ait bir hesap bulunamadı.)");
  EXPECT_EQ(screen.Password_Label->Text(), "Şifre");
  screen.SignIn();
  account.SetStatus(TScreenLicStatus::Error, 2002);
  EXPECT_EQ(screen.EMail_Label->Text(), "E-Posta Adresi");
  EXPECT_EQ(screen.Password_Label->Text(), "Şifre (Şifre hatalı.)");
  screen.SignIn();
  account.SetStatus(TScreenLicStatus::Error, 9);
  EXPECT_EQ(screen.Password_Label->Text(), "Şifre");
  EXPECT_EQ(account.logins.size(), 3u);
}

// The reminder and sign-up links follow the online state of `account`. SetOnline(true) after Start
// enables both without restarting the screen.
TEST_F(ScreensTest, LinksFollowTheConnection) {
  account.online = false;
  TguiScreenSingIn screen(host.get());
  screen.Start();
  EXPECT_FALSE(screen.RemindPassword->Enabled());
  EXPECT_FALSE(screen.SingUp->Enabled());
  account.SetOnline(true);
  EXPECT_TRUE(screen.RemindPassword->Enabled());
  EXPECT_TRUE(screen.SingUp->Enabled());
}

// Adds helpers that fill the sign-up fields with the shared valid entries and step past the
// address check into the code stage.
class SingUpTest : public ScreensTest {
 protected:
  static void FillUser(TguiScreenSingUp& s, const std::string& email) {
    screentest::FillUser(s, email);
  }
  // Stage 0 to 1 with a free address; returns the ticket given.
  void ToValidation(TguiScreenSingUp& s) {
    // Next sends UserInfo. An accepted answer without "user" means the address is free, so the
    // screen then sends ValidateEMail. Its "auth_code" T1 returns later as the "auth_ticket".
    s.Next();
    account.Answer("UserInfo", FakeAccount::Accepted({}));
    auto req = account.Answer("ValidateEMail", FakeAccount::Accepted({{"auth_code", "T1"}}));
    // ValidateEMail carries the address as typed, in mixed case, while the later CheckEMailCode
    // requests carry it in lowercase.
    EXPECT_EQ(req.Get("email"), "Ayse@Example.com");
    ASSERT_EQ(s.Stage(), 1);
  }
  static void FillCustomer(TguiScreenSingUp& s) { screentest::FillCustomer(s); }
};

// An accepted UserInfo answer that carries a "user" field counts as a taken address. The note
// appears, no ValidateEMail follows and the stage stays 0.
TEST_F(SingUpTest, UsedAddressAsksNoCode) {
  TguiScreenSingUp s;
  s.Start(false);
  FillUser(s, "Ayse@Example.com");
  s.Next();
  account.Answer("UserInfo", FakeAccount::Accepted({{"user", "{}"}}));
  EXPECT_EQ(s.User_EMail_Label->Text(), "E-Posta Adresiniz (Bu e-posta adresi zaten kullanılıyor)");
  // Answer takes a request out of `account.requests`, so an empty list here means the screen sent
  // nothing after UserInfo.
  EXPECT_TRUE(account.requests.empty());
  EXPECT_EQ(s.Stage(), 0);
}

// An accepted CheckEMailCode answer without "valid" counts as a wrong code. The label shows the
// running count from 1 to 4 and the field is cleared. The fifth wrong answer drops to stage 0 and
// discards the ticket, so the next Next starts over with UserInfo instead of reusing T1.
TEST_F(SingUpTest, WrongCodesCountedAndTheFifthStartsOver) {
  TguiScreenSingUp s;
  s.Start(false);
  FillUser(s, "Ayse@Example.com");
  ToValidation(s);
  for (int i = 1; i <= 4; ++i) {
    s.ValidationCode->SetText("000000");
    s.Next();
    auto req = account.Answer("CheckEMailCode", FakeAccount::Accepted({}));
    EXPECT_EQ(req.Get("auth_ticket"), "T1");
    EXPECT_EQ(req.Get("email"), "ayse@example.com");
    EXPECT_EQ(s.ValidationCode_Label->Text(),
              "E-Posta Doğrulama Kodu (Geçersiz doğrulama kodu: " + std::to_string(i) + ")");
    EXPECT_EQ(s.ValidationCode->Text(), "");
  }
  s.Next();
  account.Answer("CheckEMailCode", FakeAccount::Accepted({}));
  EXPECT_EQ(s.Stage(), 0);
  s.Next();  // a new code is asked for
  ASSERT_EQ(account.requests.size(), 1u);
  EXPECT_EQ(account.requests[0].request.Kind, "UserInfo");
}

// Prev during a pending code check returns to stage 0 and clears the busy state. The valid answer
// that arrives afterwards is ignored. The address keeps its ticket, so Next goes back to stage 1
// without sending a request.
TEST_F(SingUpTest, BackWhileTheCodeIsCheckedLeavesNothingBusy) {
  TguiScreenSingUp s;
  s.Start(false);
  FillUser(s, "Ayse@Example.com");
  ToValidation(s);
  s.ValidationCode->SetText("123456");
  s.Next();
  EXPECT_TRUE(s.Stage_Validation->Busy());
  s.Prev();
  account.Answer("CheckEMailCode", FakeAccount::Accepted({{"valid", "1"}}));
  EXPECT_EQ(s.Stage(), 0) << "a late answer moves no stage";
  s.Next();  // the address holds its ticket: straight back to the code
  ASSERT_EQ(s.Stage(), 1);
  EXPECT_FALSE(s.Stage_Validation->Busy());
  EXPECT_TRUE(account.requests.empty());
}

// The address format and the matching passwords are checked before any request is sent. The
// address note clears once the address is valid. A Rejected ValidateEMail reply puts a general
// failure note on the address and keeps stage 0.
TEST_F(SingUpTest, ValidationAndFieldChecks) {
  TguiScreenSingUp s;
  s.Start(false);
  FillUser(s, "not-an-address");
  s.Next();
  EXPECT_EQ(s.User_EMail_Label->Text(), "E-Posta Adresiniz (Geçersiz)");
  FillUser(s, "Ayse@Example.com");
  // FillUser gives both password fields the same value, so overriding only Password2 is what
  // causes the mismatch. Calling FillUser again below makes them match.
  s.Password2->SetText("other123");
  s.Next();
  EXPECT_EQ(s.User_EMail_Label->Text(), "E-Posta Adresiniz");
  EXPECT_EQ(s.Password2_Label->Text(), "Şifre Tekrarı (Şifreniz ile uyuşmuyor)");
  FillUser(s, "Ayse@Example.com");
  s.Next();
  account.Answer("UserInfo", FakeAccount::Accepted({}));
  vq::TScreenReply failed;
  failed.Status = vq::TScreenReqStatus::Rejected;
  account.Answer("ValidateEMail", failed);
  EXPECT_EQ(s.User_EMail_Label->Text(),
            "E-Posta Adresiniz (İşlem başarısız oldu. Lütfen tekrar deneyin.)");
  EXPECT_EQ(s.Stage(), 0);
}

TEST_F(SingUpTest, WholeCreationWithPersonAndNormalisedCode) {
  TguiScreenSingUp s;
  s.Start(false);
  FillUser(s, "Ayse@Example.com");
  ToValidation(s);
  s.ValidationCode->SetText("123456");
  s.Next();
  account.Answer("CheckEMailCode", FakeAccount::Accepted({{"valid", "1"}}));
  ASSERT_EQ(s.Stage(), 2);
  // Once the code is accepted, CanPrev is false, so the confirmed address cannot be edited again.
  EXPECT_FALSE(s.CanPrev());  // the confirmed address stays
  FillCustomer(s);
  s.Next();
  EXPECT_EQ(s.Customer_URL_Label->Text(), "Web Adresi (Geçersiz)");  // a company needs one
  // With Customer_Type at item 1, the empty URL from FillCustomer passes and the next Next reaches
  // stage 3.
  s.Customer_Type->SetItemIndex(1);
  s.Next();
  ASSERT_EQ(s.Stage(), 3);
  // " ab" fails the three-character minimum, so the leading space is not counted: "ab" is 2.
  s.License_ServerCode->SetText(" ab");
  s.Next();
  EXPECT_EQ(s.License_ServerCode_Label->Text(), "Sunucu Kodu (En az 3 karakter olmalı)");
  s.License_ServerCode->SetText("abc");
  s.Next();
  EXPECT_EQ(s.License_ServerCode_Label->Text(), "Sunucu Kodu (Geçersiz)");
  // " acme şube " becomes "ACMESUBE". The spaces are removed, the letters are upper-cased and "ş"
  // becomes "S", and the field shows this form before the request goes out.
  s.License_ServerCode->SetText(" acme şube ");
  s.Next();
  EXPECT_EQ(s.License_ServerCode->Text(), "ACMESUBE");
  // The reply carrying error 1004 puts a note on the server code label and leaves the stage at 3,
  // so the Next below resends.
  auto req = account.Answer("CustomerCreate", FakeAccount::Accepted({}, 1004));
  EXPECT_EQ(req.Get("Server_Code"), "ACMESUBE");
  EXPECT_EQ(req.Get("auth_ticket"), "T1");
  // "auth_code" is the code the user typed, while "auth_ticket" is T1 from ValidateEMail.
  EXPECT_EQ(req.Get("auth_code"), "123456");
  // Only the length of the sent password is checked: 8, the same length as the typed "secret12".
  EXPECT_EQ(req.Get("User_Password").size(), 8u);
  EXPECT_EQ(req.Get("Customer_Type"), "1");
  // City item 40 set by FillCustomer arrives as the city's name, not as an index.
  EXPECT_EQ(req.Get("Customer_City"), "İstanbul");
  EXPECT_EQ(s.License_ServerCode_Label->Text(), "Sunucu Kodu (Sunucu adı zaten kullanılıyor.)");
  s.Next();
  // An accepted CustomerCreate answer carrying "license" reaches stage 4, where the Next button
  // reads as a close button.
  account.Answer("CustomerCreate", FakeAccount::Accepted({{"license", "{}"}}));
  ASSERT_EQ(s.Stage(), 4);
  EXPECT_EQ(s.btnNext->Text(), "Kapat");
  bool closed = false;
  s.SetOnClose([&](TguiObject*) { closed = true; });
  // Next at stage 4 fires the close callback, marks success and exposes the lowercased address.
  s.Next();
  EXPECT_TRUE(s.Success());
  EXPECT_TRUE(closed);
  EXPECT_EQ(s.EMail(), "ayse@example.com");
}

TEST_F(ScreensTest, PasswordResetSignsInWithTheNewPassword) {
  TguiScreenSingIn signIn(host.get());
  signIn.Start();
  signIn.EMail->SetText("ayse@example.com");
  // Opening the reset screen copies the address already typed on the sign-in screen.
  signIn.OpenRemindPassword();
  TguiScreenRemindPassword* r = signIn.RemindPasswordScreen();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->EMail->Text(), "ayse@example.com");
  r->Next();
  // Here the logic is the reverse of sign-up: an accepted UserInfo answer without "user" means
  // there is no account to reset.
  account.Answer("UserInfo", FakeAccount::Accepted({}));
  EXPECT_EQ(r->EMail_Label->Text(), "E-Posta Adresi (Hesap bulunamadı)");
  r->Next();
  // Once UserInfo carries "user", the screen sends ValidateEMail. Its "auth_code" T9 becomes the
  // ticket for the later requests.
  account.Answer("UserInfo", FakeAccount::Accepted({{"user", "{}"}}));
  account.Answer("ValidateEMail", FakeAccount::Accepted({{"auth_code", "T9"}}));
  ASSERT_EQ(r->Stage(), 1);
  r->ValidationCode->SetText("111111");
  r->Next();
  account.Answer("CheckEMailCode", FakeAccount::Accepted({}));
  EXPECT_EQ(r->ValidationCode_Label->Text(), "E-Posta Doğrulama Kodu (Geçersiz doğrulama kodu: 1)");
  r->ValidationCode->SetText("222222");
  r->Next();
  account.Answer("CheckEMailCode", FakeAccount::Accepted({{"valid", "1"}}));
  ASSERT_EQ(r->Stage(), 2);
  // "new" has 3 characters, below the six-character minimum, so no request is sent.
  r->Password1->SetText("new");
  r->Next();
  EXPECT_EQ(r->Label_Password1->Text(), "Yeni Şifre (En az 6 karakter olmalı)");
  r->Password1->SetText("newpass1");
  r->Password2->SetText("newpass1");
  r->Next();
  EXPECT_EQ(r->Label_Password1->Text(), "Yeni Şifre");  // nothing while pending
  vq::TScreenReply refused;
  refused.Status = vq::TScreenReqStatus::Rejected;
  // A Rejected UserChangePassword reply shows a note and keeps the typed password, so the next
  // Next resends it.
  account.Answer("UserChangePassword", refused);
  EXPECT_EQ(r->Label_Password1->Text(), "Yeni Şifre (Hata oluştu. Lütfen Tekrar deneyin.)");
  EXPECT_EQ(r->Password1->Text(), "newpass1");
  r->Next();
  auto req = account.Answer("UserChangePassword", FakeAccount::Accepted({{"success", "1"}}));
  EXPECT_EQ(req.Get("auth_ticket"), "T9");
  EXPECT_EQ(req.Get("auth_code"), "222222");
  // A confirmed change marks the reset screen successful and moves sign-in to stage 1. Sign-in
  // then logs in at once with the new password.
  EXPECT_TRUE(r->Success());
  EXPECT_EQ(signIn.Stage(), 1);
  ASSERT_EQ(account.logins.size(), 1u);
  EXPECT_EQ(account.logins[0].second, "newpass1");
}

// Prev in the first reset stage hides the reset screen, shows the sign-in Container and Header
// again and keeps the typed address. No login is sent.
TEST_F(ScreensTest, BackInFirstResetStageRestoresTheForm) {
  TguiScreenSingIn signIn(host.get());
  signIn.Start();
  signIn.EMail->SetText("kept@example.com");
  signIn.OpenRemindPassword();
  EXPECT_FALSE(signIn.Container->Visible());
  signIn.RemindPasswordScreen()->Prev();
  EXPECT_TRUE(signIn.Container->Visible());
  EXPECT_TRUE(signIn.Header->Visible());
  EXPECT_EQ(signIn.EMail->Text(), "kept@example.com");
  EXPECT_TRUE(account.logins.empty());
}

}  // namespace
