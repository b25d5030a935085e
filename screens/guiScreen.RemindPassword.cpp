/*
 * Drives the password reset screen through stages: 0 asks for the address, 1 for the mailed code,
 * 2 for the new password, and 3 shows completion. Next sends the stage's request through the
 * account seam; each answer handler clears its request id first, then acts only if the screen is
 * still started and in that stage. The address stage checks that the account exists and requests a
 * ticket unless the code check already holds one for it. The code check holds the ticket and
 * confirmed code that the final change request sends back.
 */
#include <QAction>

#include "../app/vqApplicationConsts.h"
#include "guiScreen.Layout.h"
#include "guiScreen.SingIn.h"

using vq::NoteLabel;
using vq::PlaceAligned;
using vq::ResetLabel;
using vq::TScreenReply;
using vq::TScreenReqStatus;

namespace {

void LabelAndEdit(TguiPanel* parent, TguiText*& label, const char* labelName, const char* text,
                  int labelTop, int labelPos, TguiTextEdit* edit, int editPos) {
  // The caller creates the edit first; the label is then created and given a smaller position, so
  // it sits above the edit.
  parent->CreateComponent(label, labelName, gui_alTop);
  PlaceAligned(label, 20, labelTop, 20, vq::kDefaultMargin);
  label->SetPos(QPoint(0, labelPos));
  label->SetText(text);
  PlaceAligned(edit, 20, vq::kDefaultMargin, 20, 0);
  edit->SetPos(QPoint(0, editPos));
}

}  // namespace

TguiScreenRemindPassword::TguiScreenRemindPassword(QWidget* AContainer) {
  // The actions are created before BuildLayout because the buttons are bound to them there.
  FGUIHandler = std::make_unique<TguiHandler>(AContainer);
  ActNext = new QAction(QString::fromUtf8("İleri >"));
  QObject::connect(ActNext, &QAction::triggered, [this] { Next(); });
  ActPrev = new QAction(QString::fromUtf8("< Geri"));
  QObject::connect(ActPrev, &QAction::triggered, [this] { Prev(); });
  BuildLayout();
  LicClientHandler = vq::CreateAccountSeam();
  // Built after BuildLayout and the seam, because its parts point at the code stage's widgets and
  // it keeps the seam's raw pointer.
  FCodeCheck = std::make_unique<vq::TEmailCodeCheck>(
      LicClientHandler.get(),
      vq::TEmailCodeCheck::TParts{ValidationCode_Label, ValidationCode, Validation_Container,
                                  [this](bool on) { ActNext->setEnabled(on); },
                                  [this] { return FStarted && FStage == 1; },
                                  [this] { SetStage(2); }, [this] { SetStage(0); }});
  SetStage(0);
}

TguiScreenRemindPassword::~TguiScreenRemindPassword() {
  // Forgetting the requests first drops the callbacks that capture this, while the seam still
  // exists; the seam goes last.
  ForgetRequests();
  FGUIHandler.reset();
  delete ActNext;
  delete ActPrev;
  LicClientHandler.reset();
}

void TguiScreenRemindPassword::BuildLayout() {
  FGUIHandler->CreateComponent(nullptr, Container, "RemindPassword_Container", gui_alClient);
  // Hidden while the children are built, and shown again at the end.
  Container->SetVisible(false);
  Container->CreateComponent(Header, "RemindPassword_Header", gui_alTop);
  Header->SetBevelEdges(TguiBevelEdges{gui_beBottom});
  Header->Title()->SetText("Şifrenizi Yeniden Oluşturun");
  Header->Description()->SetText("");
  Header->SetImageName("GlobalImg_MaleProfile");

  Container->CreateComponent(Email_Container, "Email_Container", gui_alClient);
  Email_Container->CreateComponent(EMail, "RemindPassword_EMail", gui_alTop);
  LabelAndEdit(Email_Container, EMail_Label, "RemindPassword_EMail_Label", "E-Posta Adresi", 20, 0,
               EMail, 30);

  Container->CreateComponent(Validation_Container, "Validation_Container", gui_alClient);
  // Only the address stage starts visible; SetStage switches the three containers.
  Validation_Container->SetVisible(false);
  Validation_Container->CreateComponent(ValidationCode, "RemindPassword_ValidationCode", gui_alTop);
  LabelAndEdit(Validation_Container, ValidationCode_Label, "RemindPassword_ValidationCode_Label",
               "E-Posta Doğrulama Kodu", 20, 0, ValidationCode, 30);

  Container->CreateComponent(Password_Container, "Password_Container", gui_alClient);
  Password_Container->SetVisible(false);
  Password_Container->CreateComponent(Password1, "RemindPassword_Password1", gui_alTop);
  LabelAndEdit(Password_Container, Label_Password1, "Label_Password1", "Yeni Şifre", 10, 0,
               Password1, 50);
  Password_Container->CreateComponent(Password2, "RemindPassword_Password2", gui_alTop);
  LabelAndEdit(Password_Container, Label_Password2, "Label_Password2", "Yeni Şifre Tekrarı", 10,
               100, Password2, 150);

  Container->CreateComponent(ActionsContainer, "RemindPassword_ActionsContainer", gui_alBottom);
  ActionsContainer->SetBevelEdges(TguiBevelEdges{gui_beTop});
  PlaceAligned(ActionsContainer, 0, 4, 0, 0);
  ActionsContainer->SetPos(QPoint(0, 120));
  ActionsContainer->SetSize(ActionsContainer->Size()->Width(), 46);
  ActionsContainer->CreateComponent(BtnPrev, "BtnPrev", gui_alRight);
  PlaceAligned(BtnPrev, 0, 4, 4, 4);
  BtnPrev->SetAction(ActPrev);
  ActionsContainer->CreateComponent(BtnNext, "BtnNext", gui_alRight);
  PlaceAligned(BtnNext, 0, 4, 4, 4);
  BtnNext->SetDefault(true);
  BtnNext->SetAction(ActNext);
  BtnNext->SetPos(QPoint(ActionsContainer->Size()->Width(), 0));
  Container->SetVisible(true);
}

void TguiScreenRemindPassword::Start() {
  if (FStarted) return;
  FStarted = true;
  LicClientHandler->SetActive(true);
}

void TguiScreenRemindPassword::SetStage(int s) {
  if (s == FStage) return;
  FStage = s;
  // "< Geri" appears only in the address and code stages.
  ActPrev->setVisible(s == 0 || s == 1);
  BtnPrev->SetVisible(s == 0 || s == 1);
  Email_Container->SetVisible(s == 0);
  Validation_Container->SetVisible(s == 1);
  Password_Container->SetVisible(s == 2);
  static const char* const descriptions[] = {
      "Şifrenizi yeniden oluşturmak için E-Posta adresinize doğrulama kodu gönderilecektir.",
      "E-Posta adresinize gönderilen doğrulama kodunu girerek devam edebilirsiniz.",
      "- Hesabınız için yeni bir şifre oluşturabilirsiniz.\r\n- Şifreniz en az 6 karakter "
      "olmalıdır.",
      "Şifre yenileme işlemi başarıyla tamamlandı."};
  static const char* const captions[] = {"İleri >", "İleri >", "Kaydet", "Kapat"};
  // Runs before the range test: entering the code stage from an answer handler clears the address
  // stage's busy state and re-enables Next.
  if (s == 1) {
    Email_Container->SetBusy(false);
    ActNext->setEnabled(true);
    ResetLabel(ValidationCode_Label);
  }
  // descriptions and captions have four entries each, so only stages 0 to 3 may index them.
  if (s < 0 || s > 3) return;
  Header->Description()->SetText(descriptions[s]);
  if (s == 0) EMail->SetFocus();
  if (s == 1) {
    ValidationCode->SetText("");
    ValidationCode->SetFocus();
  }
  if (s == 2) Password1->SetFocus();
  if (s == 3) {
    FSuccess = true;
    BtnNext->SetEnabled(true);
  }
  ActNext->setText(QString::fromUtf8(captions[s]));
}

void TguiScreenRemindPassword::ForgetRequests() {
  if (!LicClientHandler) return;
  if (FCodeCheck) FCodeCheck->Forget();
  // Each pending id is dropped and reset to 0, so a later Next may send again; calling this twice
  // is harmless.
  for (int* id : {&Request_ChangePassword, &Request_UserInfo, &Request_ValidateEMail}) {
    if (*id) LicClientHandler->Forget(*id);
    *id = 0;
  }
}

void TguiScreenRemindPassword::Next() {
  switch (FStage) {
    case 0: {
      // Either pending request blocks a second submit of the address.
      if (Request_UserInfo || Request_ValidateEMail) return;
      ResetLabel(EMail_Label);
      ActNext->setEnabled(false);
      Email_Container->SetBusy(true);
      Request_UserInfo = LicClientHandler->Send({"UserInfo", {{"email", EMail->Text()}}},
                                                [this](const TScreenReply& r) { OnUserInfo(r); });
      break;
    }
    case 1:
      FCodeCheck->Check();
      break;
    case 2: {
      if (Request_ChangePassword) return;
      ResetLabel(Label_Password1);
      ResetLabel(Label_Password2);
      // The local checks run before any request, so a short or mismatched password never reaches
      // the service.
      if (!HasMinLength(Password1->Text(), 6, false)) {
        NoteLabel(Label_Password1, " (En az 6 karakter olmalı)");
        Password1->SetFocus();
        return;
      }
      if (Password2->Text() != Password1->Text()) {
        NoteLabel(Label_Password2, " (Şifreniz ile uyuşmuyor)");
        Password2->SetFocus();
        return;
      }
      ActNext->setEnabled(false);
      Password_Container->SetBusy(true);
      // The ticket and the code the service already accepted go back with the new password.
      Request_ChangePassword = LicClientHandler->Send(
          {"UserChangePassword",
           {{"email", EMail->Text()}, {"password", Password1->Text()},
            {"auth_ticket", FCodeCheck->Ticket()}, {"auth_code", FCodeCheck->ConfirmedCode()}}},
          [this](const TScreenReply& r) { OnChangePassword(r); });
      break;
    }
    case 3:
      // Resetting to stage 0 first makes the next visit start at the address.
      SetStage(0);
      Leave();
      break;
    default:
      break;
  }
}

void TguiScreenRemindPassword::Prev() {
  // Stages 1 to 3 step back one stage; stage 0 leaves the screen.
  if (FStage >= 1 && FStage <= 3) {
    SetStage(FStage - 1);
    return;
  }
  if (FStage == 0) Leave();
}

void TguiScreenRemindPassword::Leave() {
  // With FStarted false, answers that arrive later are ignored by their handlers.
  FStarted = false;
  Container->SetVisible(false);
  if (FOnClose) FOnClose(nullptr);
}

void TguiScreenRemindPassword::OnUserInfo(const TScreenReply& r) {
  if (!r.Final()) return;
  Request_UserInfo = 0;
  if (!FStarted || FStage != 0) return;
  ActNext->setEnabled(true);
  Email_Container->SetBusy(false);
  // A failed lookup re-enables the form but adds no note.
  if (r.Status != TScreenReqStatus::Accepted) return;
  if (!r.Value("user")) {
    NoteLabel(EMail_Label, " (Hesap bulunamadı)");
    EMail->SetFocus();
    return;
  }
  // An address that already holds a ticket (any ASCII case) skips a new mail and keeps the
  // wrong-code count.
  if (FCodeCheck->IsFor(EMail->Text())) {
    SetStage(1);
    return;
  }
  FCodeCheck->Clear();
  SendValidation();
}

void TguiScreenRemindPassword::SendValidation() {
  ActNext->setEnabled(false);
  Email_Container->SetBusy(true);
  Request_ValidateEMail = LicClientHandler->Send({"ValidateEMail", {{"email", EMail->Text()}}},
                                                 [this](const TScreenReply& r) { OnValidate(r); });
}

void TguiScreenRemindPassword::OnValidate(const TScreenReply& r) {
  if (!r.Final()) return;
  Request_ValidateEMail = 0;
  if (!FStarted || FStage != 0) return;
  ActNext->setEnabled(true);
  Email_Container->SetBusy(false);
  // The answer carries the ticket under "auth_code"; it is stored as the ticket, not as a code.
  auto ticket = r.Value("auth_code");
  if (r.Status == TScreenReqStatus::Accepted && ticket) {
    FCodeCheck->Issued(*ticket, EMail->Text());
    SetStage(1);
    return;
  }
  ValidationError(r);
}

void TguiScreenRemindPassword::ValidationError(const TScreenReply& r) {
  auto msg = r.Value("error_msg");
  // The service's error_msg, when present, is shown; otherwise a generic retry note.
  NoteLabel(EMail_Label, msg ? " (Hata: " + *msg + ")"
                             : std::string(" (İşlem başarısız oldu. Lütfen tekrar deneyin.)"));
  EMail->SetFocus();
}

void TguiScreenRemindPassword::OnChangePassword(const TScreenReply& r) {
  if (!r.Final()) return;
  Request_ChangePassword = 0;
  if (!FStarted || FStage != 2) return;
  ActNext->setEnabled(true);
  Password_Container->SetBusy(false);
  // Success needs both an accepted request and a "success" key in the answer.
  if (r.Status == TScreenReqStatus::Accepted && r.Value("success")) {
    FSuccess = true;
    // The service consumed the ticket with the change.
    FCodeCheck->Clear();
    SetStage(0);
    Leave();
    return;
  }
  NoteLabel(Label_Password1, " (Hata oluştu. Lütfen Tekrar deneyin.)");
  Password1->SetFocus();
}

TColor TguiScreenRemindPassword::BorderColor() const { return Header->BorderColor(); }
// The header and the action bar share one border colour; the getter reads the header's.
void TguiScreenRemindPassword::SetBorderColor(TColor v) {
  Header->SetBorderColor(v);
  ActionsContainer->SetBorderColor(v);
}
TColor TguiScreenRemindPassword::FontColor() const { return Container->Font()->Color(); }
void TguiScreenRemindPassword::SetFontColor(TColor v) { Container->Font()->SetColor(v); }
