/*
 * A sign-up wizard window that steps through numbered stages, built from the panels, labels, edits
 * and buttons held below. FStage starts at -1 and is changed only through SetStage. CanNext,
 * CanPrev and CanFinish are worked out from the stage alone, except at stage 2, where the e-mail
 * check state also counts. The outstanding server requests are tracked by id so that replies can
 * be matched or dropped, and FSuccess reports the outcome after the window closes.
 */
#pragma once
// Account creation in a window of its own.
#include <memory>
#include <string>

#include "../gui/vqGUI.Button.h"
#include "../gui/vqGUI.ComboBox.h"
#include "../gui/vqGUI.HeaderPanel.h"
#include "../gui/vqGUI.Panel.h"
#include "../gui/vqGUI.Text.h"
#include "../gui/vqGUI.TextEdit.h"
#include "../gui/vqGUI.Window.h"
#include "../gui/vqGUI.h"
#include "guiScreen.Account.h"
#include "guiScreen.EmailCode.h"

class TguiScreenSingUp {
 public:
  TguiScreenSingUp();
  virtual ~TguiScreenSingUp();
  // Shows the window modally unless told otherwise (tests drive it without a modal loop).
  void Start(bool modal = true);
  void SetFocus();
  void Next();
  void Prev();
  // Any stage below 4 can advance, including the initial -1, so Next is allowed before a stage is
  // shown.
  bool CanNext() const { return FStage < 4; }
  // Going back works from stages 1 and 3, and from stage 2 only while FCodeCheck holds no e-mail.
  // It never works from 0, 4 or -1. At stage 2, FCodeCheck must already exist, because it is
  // dereferenced here.
  bool CanPrev() const {
    return FStage == 1 || FStage == 3 || (FStage == 2 && FCodeCheck->EMail().empty());
  }
  bool CanFinish() const { return FStage == 4; }
  // The address as typed, passed through vq::AsciiLower, so it differs from the edit's text when
  // that has capitals.
  std::string EMail() const { return vq::AsciiLower(User_EMail->Text()); }
  // Only the first password edit is read; Password2 is not consulted here.
  std::string Password() const { return Password1->Text(); }
  bool Success() const { return FSuccess; }
  int Stage() const { return FStage; }
  // The handler is moved in, so the caller's copy is left unspecified.
  void SetOnClose(TNotifyEvent e) { FOnClose = std::move(e); }
  void SetOnChange(TNotifyEvent e) { FOnChange = std::move(e); }

  TguiWindow* GUIWindow = nullptr;
  TguiHeaderPanel* Header = nullptr;
  TguiPanel* Stage_User = nullptr;
  TguiComboBox* User_Gender = nullptr;
  TguiText *User_Name_Label = nullptr, *User_Surename_Label = nullptr, *User_Title_Label = nullptr,
           *User_EMail_Label = nullptr, *Password1_Label = nullptr, *Password2_Label = nullptr;
  TguiTextEdit *User_Name = nullptr, *User_Surename = nullptr, *User_Title = nullptr,
               *User_EMail = nullptr;
  TguiPasswordEdit *Password1 = nullptr, *Password2 = nullptr;
  TguiPanel* Stage_Validation = nullptr;
  TguiText* ValidationCode_Label = nullptr;
  TguiTextEdit* ValidationCode = nullptr;
  TguiPanel* Stage_Customer = nullptr;
  TguiText *Customer_Type_Label = nullptr, *Customer_ShortName_Label = nullptr,
           *Customer_Name_Label = nullptr, *Customer_URL_Label = nullptr,
           *Customer_Address_Label = nullptr, *Customer_City_Label = nullptr;
  TguiComboBox *Customer_Type = nullptr, *Customer_City = nullptr;
  TguiTextEdit *Customer_ShortName = nullptr, *Customer_Name = nullptr, *Customer_URL = nullptr,
               *Customer_Address = nullptr;
  TguiPanel* Stage_License = nullptr;
  TguiText* License_ServerCode_Label = nullptr;
  TguiTextEdit* License_ServerCode = nullptr;
  TguiPanel* ActionsContainer = nullptr;
  TguiButton *btnPrev = nullptr, *btnNext = nullptr;

 private:
  void BuildLayout();
  void BuildUser();
  void BuildCustomer();
  void SetStage(int s);
  void NextUser();
  void NextCustomer();
  void NextLicense();
  void OnUserInfo(const vq::TScreenReply& r);
  void OnValidate(const vq::TScreenReply& r);
  void OnCustomerCreate(const vq::TScreenReply& r);
  void ForgetRequests();
  void DoStatus();

  bool FStarted = false;
  bool FIsBusy = false;
  // -1 means no stage shown yet; CanFinish becomes true only at 4.
  int FStage = -1;
  // One id per kind of pending server request.
  int Request_CustomerCreate = 0, Request_UserInfo = 0, Request_ValidateEMail = 0;
  std::unique_ptr<vq::IAccountSeam> LicClientHandler;
  std::unique_ptr<vq::TEmailCodeCheck> FCodeCheck;
  std::unique_ptr<TguiHandler> GUIHandler;
  TNotifyEvent FOnChange, FOnIdle, FOnBusy, FOnSuccess, FOnClose;
  bool FSuccess = false;
};
