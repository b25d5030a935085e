/*
 * Declares the sign-in screen and the remind-password screen it opens. The sign-in screen owns the
 * remind-password screen through a unique_ptr and, after it closes, reads its public EMail,
 * Password1 and Success. Both classes expose their widgets as public raw pointers that start null,
 * and each keeps its own GUI handler and account seam. Start is each screen's entry point after
 * construction, and SetOnClose or SetOnSuccess stores the single callback through which a screen
 * reports back.
 */
#pragma once
// Sign-in screen and the password reset screen it shows in its place.
#include <QWidget>
#include <memory>
#include <string>

#include "../gui/vqGUI.ActivityBar.h"
#include "../gui/vqGUI.Button.h"
#include "../gui/vqGUI.HeaderPanel.h"
#include "../gui/vqGUI.LinkText.h"
#include "../gui/vqGUI.Panel.h"
#include "../gui/vqGUI.Text.h"
#include "../gui/vqGUI.TextEdit.h"
#include "../gui/vqGUI.h"
#include "guiScreen.Account.h"
#include "guiScreen.EmailCode.h"

class QAction;
class TguiScreenSingUp;

class TguiScreenRemindPassword {
 public:
  explicit TguiScreenRemindPassword(QWidget* AContainer);
  virtual ~TguiScreenRemindPassword();
  void Start();
  TColor BorderColor() const;
  void SetBorderColor(TColor v);
  TColor FontColor() const;
  void SetFontColor(TColor v);
  // Holds one close callback; setting it again replaces the previous one.
  void SetOnClose(TNotifyEvent e) { FOnClose = std::move(e); }
  // Read by the sign-in screen when this screen closes; true leads to an immediate sign-in with
  // EMail and Password1.
  bool Success() const { return FSuccess; }
  int Stage() const { return FStage; }
  void Next();
  void Prev();

  TguiHeaderPanel* Header = nullptr;
  TguiPanel* Container = nullptr;
  TguiPanel* Email_Container = nullptr;
  TguiText* EMail_Label = nullptr;
  TguiTextEdit* EMail = nullptr;
  TguiPanel* Validation_Container = nullptr;
  TguiText* ValidationCode_Label = nullptr;
  TguiTextEdit* ValidationCode = nullptr;
  TguiPanel* Password_Container = nullptr;
  TguiText* Label_Password1 = nullptr;
  TguiText* Label_Password2 = nullptr;
  TguiPasswordEdit* Password1 = nullptr;
  TguiPasswordEdit* Password2 = nullptr;
  TguiPanel* ActionsContainer = nullptr;
  TguiButton* BtnNext = nullptr;
  TguiButton* BtnPrev = nullptr;
  QAction* ActNext = nullptr;
  QAction* ActPrev = nullptr;

 private:
  void BuildLayout();
  void SetStage(int s);
  void Leave();
  void ForgetRequests();
  void SendValidation();
  void OnUserInfo(const vq::TScreenReply& r);
  void OnValidate(const vq::TScreenReply& r);
  void OnChangePassword(const vq::TScreenReply& r);
  void ValidationError(const vq::TScreenReply& r);

  bool FStarted = false;
  int FStage = -1;
  bool FSuccess = false;
  int Request_ChangePassword = 0;
  int Request_UserInfo = 0;
  int Request_ValidateEMail = 0;
  std::unique_ptr<TguiHandler> FGUIHandler;
  std::unique_ptr<vq::IAccountSeam> LicClientHandler;
  std::unique_ptr<vq::TEmailCodeCheck> FCodeCheck;
  TNotifyEvent FOnClose;
};

// A two-stage sign-in screen built inside the owner widget: stage 0 is the form, stage 1 is login
// progress, and -1 means not started.
class TguiScreenSingIn {
 public:
  explicit TguiScreenSingIn(QWidget* AOwner);
  virtual ~TguiScreenSingIn();
  void Start();
  void SignIn();
  TColor BorderColor() const;
  void SetBorderColor(TColor v);
  TColor FontColor() const;
  void SetFontColor(TColor v);
  bool Success() const { return FSuccess; }
  int Stage() const { return FStage; }
  void SetOnSuccess(TNotifyEvent e) { FOnSuccess = std::move(e); }
  // Null until the remind-password screen is first opened.
  TguiScreenRemindPassword* RemindPasswordScreen() const { return guiScreenRemindPassword.get(); }
  void OpenRemindPassword();
  void OpenSingUp();

  TguiHeaderPanel* Header = nullptr;
  TguiPanel* Container = nullptr;
  TguiText* EMail_Label = nullptr;
  TguiText* Password_Label = nullptr;
  TguiTextEdit* EMail = nullptr;
  TguiPasswordEdit* Password = nullptr;
  TguiPanel* ActionsContainer = nullptr;
  TguiLinkText* RemindPassword = nullptr;
  TguiLinkText* SingUp = nullptr;
  TguiButton* Logon_Btn = nullptr;
  TguiPanel* Progress_Container = nullptr;
  TguiActivityBar* Progress_Activity = nullptr;
  TguiText* Progress_Status = nullptr;
  TguiPanel* Progress_ActionsContainer = nullptr;
  TguiButton* Progress_BtnCancel = nullptr;
  // Created without a parent and deleted by the destructor. ActLogon is detached from Logon_Btn
  // while the remind-password screen is shown.
  QAction* ActLogon = nullptr;
  QAction* ActCancel = nullptr;

 private:
  void BuildLayout();
  void LoadUISettings();
  void SaveUISettings();
  void SetStage(int s);
  void RefreshView();
  void DoStatus();
  void DoConnStatus();
  void Cancel();
  void RemindPasswordClosed();

  // The widget that both this screen and the remind-password screen are built in; it is not owned
  // here.
  QWidget* FOwner;
  bool FStarted = false;
  // -1 until Start, then 0 (form) or 1 (login running).
  int FStage = -1;
  std::unique_ptr<TguiScreenRemindPassword> guiScreenRemindPassword;
  std::unique_ptr<TguiScreenSingUp> guiScreenSingUp;
  std::unique_ptr<TguiHandler> FGUIHandler;
  std::unique_ptr<vq::IAccountSeam> LicClientHandler;
  TNotifyEvent FOnSuccess;
  // Set only when the seam reaches Ready during stage 1, and cleared by each SignIn.
  bool FSuccess = false;
};
