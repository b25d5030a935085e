/*
 * Runs the sign-in screen: a form panel (stage 0) and a progress panel (stage 1) share the owner
 * widget under one header, and SetStage plus RefreshView switch between them based on the account
 * seam's status. SignIn moves to stage 1, which hands the e-mail and password to LoginAsUser. The
 * seam's OnStatus callback then drives DoStatus: on Ready it saves the e-mail and fires the
 * success event, and on Error it returns to the form, where the error code marks a field. The
 * remind-password screen replaces the form in the same owner, while the sign-up screen opens its
 * own window; on success, both fill the form and start a sign-in. Start must be called once after
 * construction to show the form and activate the seam.
 */
#include "guiScreen.SingIn.h"

#include <QAction>
#include <QFile>
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "../app/vqApplicationConsts.h"
#include "guiScreen.Layout.h"
#include "guiScreen.SingUp.h"

using vq::NoteLabel;
using vq::PlaceAligned;
using vq::ResetLabel;
using vq::TScreenLicStatus;

// Order matters here. LoadUISettings writes into the EMail and Password fields, so BuildLayout
// must run first, and the seam callbacks are hooked last, after every widget they touch exists.
TguiScreenSingIn::TguiScreenSingIn(QWidget* AOwner) : FOwner(AOwner) {
  FGUIHandler = std::make_unique<TguiHandler>(AOwner);
  BuildLayout();
  LoadUISettings();
  LicClientHandler = vq::CreateAccountSeam();
  LicClientHandler->OnStatus = [this] { DoStatus(); };
  LicClientHandler->OnConnStatus = [this] { DoConnStatus(); };
}

// Child screens go first. Then the seam's callbacks are cleared, so a late notification cannot
// reach DoStatus or DoConnStatus on a half-destroyed screen. The two actions were created with no
// parent in BuildLayout, so they are deleted here, and the seam itself is released last.
TguiScreenSingIn::~TguiScreenSingIn() {
  guiScreenSingUp.reset();
  guiScreenRemindPassword.reset();
  if (LicClientHandler) {
    LicClientHandler->OnStatus = nullptr;
    LicClientHandler->OnConnStatus = nullptr;
  }
  FGUIHandler.reset();
  delete ActLogon;
  delete ActCancel;
  LicClientHandler.reset();
}

// Builds three blocks in the owner: the header on top, then the form Container and the hidden
// Progress_Container, both client-aligned so that only one of the two is shown at a time
// (RefreshView decides which). The actions are created without a parent and belong to this screen.
void TguiScreenSingIn::BuildLayout() {
  ActCancel = new QAction(QString::fromUtf8("Vazgeç"));
  QObject::connect(ActCancel, &QAction::triggered, [this] { Cancel(); });
  ActLogon = new QAction(QString::fromUtf8("Oturum Aç"));
  QObject::connect(ActLogon, &QAction::triggered, [this] { SignIn(); });

  FGUIHandler->CreateComponent(nullptr, Header, "Header", gui_alTop);
  Header->SetBevelEdges(TguiBevelEdges{gui_beBottom});
  Header->Title()->SetText("Oturum Aç");
  Header->Description()->SetText(
      "- E-Posta adresinizi kullanarak oturum açabilirsiniz.\r\n- Hesabınız yoksa yeni bir Velquin "
      "hesabı oluşturabilirsiniz.");
  Header->SetImageName("GlobalImg_MaleProfile");

  FGUIHandler->CreateComponent(nullptr, Container, "Container", gui_alClient);
  Container->CreateComponent(EMail_Label, "EMail_Label", gui_alTop);
  PlaceAligned(EMail_Label, 20, 20, 20, vq::kDefaultMargin);
  EMail_Label->SetPos(QPoint(0, 0));
  EMail_Label->SetText("E-Posta Adresi");
  Container->CreateComponent(EMail, "EMail", gui_alTop);
  PlaceAligned(EMail, 20, vq::kDefaultMargin, 20, 0);
  EMail->SetPos(QPoint(0, 30));
  Container->CreateComponent(Password_Label, "Password_Label", gui_alTop);
  PlaceAligned(Password_Label, 20, 20, 20, 0);
  Password_Label->SetPos(QPoint(0, 60));
  Password_Label->SetText("Şifre");
  Container->CreateComponent(Password, "Password", gui_alTop);
  PlaceAligned(Password, 20, vq::kDefaultMargin, 20, 0);
  Password->SetPos(QPoint(0, 90));

  // This link is not aligned, so its position is set by hand from the password field. With the
  // field at y 90 and, say, 24 high, the link lands at y 122.
  Container->CreateComponent(RemindPassword, "RemindPassword", gui_alNone);
  RemindPassword->Margins().SetBounds(20, 4, 20, 0);
  RemindPassword->Font()->SetStyle(TFontStyles{fsBold});
  RemindPassword->SetText("Şifrenizi mi unuttunuz?");
  // The field's position already holds its margin; the link lines up with the field.
  RemindPassword->SetPos(QPoint(Password->Pos().x(),
                                Password->Pos().y() + Password->Size()->Height() + 8));
  RemindPassword->SetOnClick([this](TguiObject*) { OpenRemindPassword(); });

  Container->CreateComponent(ActionsContainer, "ActionsContainer", gui_alBottom);
  ActionsContainer->SetBevelEdges(TguiBevelEdges{gui_beTop});
  PlaceAligned(ActionsContainer, 0, 4, 0, 0);
  ActionsContainer->SetPos(QPoint(0, 120));
  ActionsContainer->SetSize(ActionsContainer->Size()->Width(), 46);
  ActionsContainer->CreateComponent(SingUp, "SingUp", gui_alLeft);
  PlaceAligned(SingUp, 20, 14, 0, 4);
  SingUp->Font()->SetStyle(TFontStyles{fsBold});
  SingUp->SetText("Hesap Oluştur");
  SingUp->SetOnClick([this](TguiObject*) { OpenSingUp(); });
  ActionsContainer->CreateComponent(Logon_Btn, "Logon_Btn", gui_alRight);
  PlaceAligned(Logon_Btn, 0, 4, 4, 4);
  Logon_Btn->SetDefault(true);
  Logon_Btn->SetAction(ActLogon);

  FGUIHandler->CreateComponent(nullptr, Progress_Container, "Progress_Container", gui_alClient);
  // Stays hidden until stage 1, when RefreshView shows it as a login starts.
  Progress_Container->SetVisible(false);
  Progress_Container->CreateComponent(Progress_Status, "Progress_Status", gui_alTop);
  PlaceAligned(Progress_Status, 20, 62, 20, vq::kDefaultMargin);
  Progress_Status->SetAlignment(taCenter);
  Progress_Status->Font()->SetName("Century Gothic");
  Progress_Status->Font()->SetSize(11);
  Progress_Status->SetText("Oturum Açılıyor...");
  Progress_Container->CreateComponent(Progress_ActionsContainer, "Progress_ActionsContainer",
                                      gui_alBottom);
  Progress_ActionsContainer->SetBevelEdges(TguiBevelEdges{gui_beTop});
  PlaceAligned(Progress_ActionsContainer, 0, 4, 0, 0);
  Progress_ActionsContainer->SetPos(QPoint(0, 120));
  Progress_ActionsContainer->SetSize(Progress_ActionsContainer->Size()->Width(), 46);
  Progress_ActionsContainer->CreateComponent(Progress_BtnCancel, "Progress_BtnCancel", gui_alRight);
  PlaceAligned(Progress_BtnCancel, 0, 4, 4, 4);
  Progress_BtnCancel->SetDefault(false);
  Progress_BtnCancel->SetAction(ActCancel);
  // Sits at the top of the progress panel, as wide as the panel and 8 high; the left, top and
  // right anchors stretch it when the panel is resized.
  Progress_Container->CreateComponent(Progress_Activity, "Progress_Activity", gui_alNone);
  Progress_Activity->SetActive(false);
  Progress_Activity->SetTransparent(false);
  Progress_Activity->SetPos(QPoint(0, 0));
  Progress_Activity->SetSize(Progress_Container->Size()->Width(), 8);
  Progress_Activity->SetAnchors(TAnchors{akLeft, akTop, akRight});
}

// Pre-fills the e-mail from the Manager/EMail key of the settings file. If the file or the key is
// missing, the lower-cased current field text is used as the fallback. When an e-mail is present,
// focus moves to the password field so the user starts typing there.
void TguiScreenSingIn::LoadUISettings() {
  try {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(GetUISettingsFileName().c_str());
    std::string fallback = vq::AsciiLower(EMail->Text());
    EMail->SetText(ini.GetValue("Manager", "EMail", fallback.c_str()));
    if (!EMail->Text().empty()) Password->SetFocus();
  } catch (...) {
    // The settings only pre-fill the form.
  }
}

// Loads the existing file first so other keys survive, then stores the e-mail the seam reports
// rather than the text in the edit field. Any failure (serialising, opening, a short write, a
// failed flush) returns without touching the existing settings file, and a failed write also
// deletes the temporary file.
void TguiScreenSingIn::SaveUISettings() {
  try {
    const std::string file = GetUISettingsFileName();
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(file.c_str());
    ini.SetValue("Manager", "EMail", LicClientHandler->EMail().c_str());
    std::string data;
    if (ini.Save(data) < 0) return;
    // Written through a temporary file so a crash never leaves half a settings file.
    const std::string tmp = file + ".tmp";
    QFile out(QString::fromStdString(tmp));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    if (out.write(data.data(), qint64(data.size())) != qint64(data.size()) || !out.flush()) {
      out.close();
      QFile::remove(QString::fromStdString(tmp));
      return;
    }
    out.close();
    std::rename(tmp.c_str(), file.c_str());
  } catch (...) {
  }
}

// Runs only once; later calls do nothing. Forcing FStage to -2 makes SetStage(-1) pass its
// equality guard, but RefreshView ignores negative stages, so the visible change comes from
// SetStage(0), which shows the form. The seam is activated only after the form is in place.
void TguiScreenSingIn::Start() {
  if (FStarted) return;
  FStarted = true;
  FStage = -2;
  SetStage(-1);
  SetStage(0);
  LicClientHandler->SetActive(true);
}

// If a login is already running in stage 1, SetStage stops at its guard and no second LoginAsUser
// is sent, though FSuccess is still cleared.
void TguiScreenSingIn::SignIn() {
  FSuccess = false;
  SetStage(1);
}

// This is the only place a login request is issued. Entering stage 1 first refreshes the view with
// whatever status the seam holds at that moment, then resets the cancel text and calls LoginAsUser
// with the current field texts. Re-entering the same stage does nothing.
void TguiScreenSingIn::SetStage(int s) {
  if (s == FStage) return;
  FStage = s;
  RefreshView();
  if (s == 1) {
    Progress_Activity->SetVisible(true);
    ActCancel->setText(QString::fromUtf8("Vazgeç"));
    LicClientHandler->LoginAsUser(EMail->Text(), Password->Text());
  }
}

// Draws the current stage from the seam's state and does nothing before Start (negative stage).
// The form stays hidden while the header is hidden, which is how the remind-password screen keeps
// it out of view.
void TguiScreenSingIn::RefreshView() {
  if (FStage < 0) return;
  Container->SetVisible(FStage == 0 && Header->Visible());
  Progress_Container->SetVisible(FStage == 1);
  const TScreenLicStatus status = LicClientHandler ? LicClientHandler->Status()
                                                   : TScreenLicStatus::NotReady;
  // On the form, old field notes are cleared first, then the seam's last error code picks a field.
  // Code 2001 notes the e-mail label and focuses the e-mail field, 2002 does the same for the
  // password, and any other code leaves both plain.
  if (FStage == 0) {
    ResetLabel(EMail_Label);
    ResetLabel(Password_Label);
    const int code = LicClientHandler ? LicClientHandler->ErrorCode() : 0;
    if (code == 2001) {
      NoteLabel(EMail_Label, " (Bu E-Posta adresine ait bir hesap bulunamadı.)");
      EMail->SetFocus();
    } else if (code == 2002) {
      NoteLabel(Password_Label, " (Şifre hatalı.)");
      Password->SetFocus();
    }
    return;
  }
  if (FStage != 1) return;
  // In stage 1, the activity bar runs and stays visible until the status reaches Ready. For
  // example, Connecting gives an orange bar with the connecting text, and ConnectionError appends
  // the retry count, such as (3) on the third try.
  const bool ready = status == TScreenLicStatus::Ready;
  Progress_Activity->SetActive(!ready);
  Progress_Activity->SetVisible(!ready);
  switch (status) {
    case TScreenLicStatus::NotReady:
    case TScreenLicStatus::Connecting:
      Progress_Activity->SetBarColor(RGBColor(255, 165, 0));
      Progress_Status->SetText("Sunucuya bağlanılıyor...");
      break;
    case TScreenLicStatus::Connected:
    case TScreenLicStatus::Login:
      Progress_Activity->SetBarColor(RGBColor(0, 128, 0));
      Progress_Status->SetText("Oturum Açılıyor...");
      break;
    case TScreenLicStatus::Ready:
      Progress_Status->SetText("Oturum Açıldı.");
      break;
    case TScreenLicStatus::ConnectionError:
      Progress_Activity->SetBarColor(RGBColor(128, 0, 0));
      Progress_Status->SetText("Sunucuya Ulaşılamadı.\r\nTekrar Bağlanılıyor... (" +
                               std::to_string(LicClientHandler->ConnectionTry()) + ")");
      break;
    default:
      break;  // a dropped connection keeps the last text
  }
}

// Called by the seam on each status change. Ready counts as success only while a login is in
// progress (stage 1): the cancel action is hidden, the e-mail saved, FSuccess set and FOnSuccess
// fired. Error sends the user back to the form, where RefreshView shows the field note. The final
// RefreshView updates the progress text for every other status.
void TguiScreenSingIn::DoStatus() {
  const TScreenLicStatus status = LicClientHandler->Status();
  if (status == TScreenLicStatus::Ready && FStage == 1) {
    ActCancel->setVisible(false);
    SaveUISettings();
    FSuccess = true;
    if (FOnSuccess) FOnSuccess(nullptr);
  } else if (status == TScreenLicStatus::Error) {
    SetStage(0);
  }
  RefreshView();
}

// Both links open screens that send requests through a seam, so they are usable only while the
// seam reports it is online.
void TguiScreenSingIn::DoConnStatus() {
  const bool online = LicClientHandler->Online();
  RemindPassword->SetEnabled(online);
  SingUp->SetEnabled(online);
}

// The stage drops to 0 before CancelLogin. A Ready status reported during or after cancelling then
// fails the stage-1 test in DoStatus and is not taken as success.
void TguiScreenSingIn::Cancel() {
  SetStage(0);
  LicClientHandler->CancelLogin();
}

TColor TguiScreenSingIn::BorderColor() const { return Header->BorderColor(); }

// Pushes the colour into every bordered panel, and into the remind-password screen if one has been
// opened.
void TguiScreenSingIn::SetBorderColor(TColor v) {
  Header->SetBorderColor(v);
  ActionsContainer->SetBorderColor(v);
  Progress_ActionsContainer->SetBorderColor(v);
  if (guiScreenRemindPassword) guiScreenRemindPassword->SetBorderColor(v);
}

TColor TguiScreenSingIn::FontColor() const { return Container->Font()->Color(); }

// Follows the same pattern as SetBorderColor. FontColor reads the value back from the form
// container.
void TguiScreenSingIn::SetFontColor(TColor v) {
  Header->Font()->SetColor(v);
  Container->Font()->SetColor(v);
  Progress_Container->Font()->SetColor(v);
  if (guiScreenRemindPassword) guiScreenRemindPassword->SetFontColor(v);
}

// Shows the password reset screen in place of the form, in the same owner. The header and form are
// hidden and the logon action is detached, so the default button cannot start a sign-in behind it.
// Any earlier reset screen is destroyed before the new one is built, and the new one receives this
// screen's colours and the typed e-mail.
void TguiScreenSingIn::OpenRemindPassword() {
  Header->SetVisible(false);
  Container->SetVisible(false);
  Logon_Btn->SetAction(nullptr);
  guiScreenRemindPassword.reset();
  guiScreenRemindPassword = std::make_unique<TguiScreenRemindPassword>(FOwner);
  guiScreenRemindPassword->SetBorderColor(BorderColor());
  guiScreenRemindPassword->SetFontColor(FontColor());
  guiScreenRemindPassword->SetOnClose([this](TguiObject*) { RemindPasswordClosed(); });
  guiScreenRemindPassword->EMail->SetText(EMail->Text());
  guiScreenRemindPassword->Start();
}

// Undoes OpenRemindPassword; the form comes back only if the stage is still 0. The reset screen
// object is kept until the next OpenRemindPassword or the destructor. After a successful reset,
// its e-mail and new password are copied in and a sign-in starts at once.
void TguiScreenSingIn::RemindPasswordClosed() {
  Header->SetVisible(true);
  Container->SetVisible(FStage == 0);
  Logon_Btn->SetAction(ActLogon);
  TguiScreenRemindPassword* screen = guiScreenRemindPassword.get();
  if (screen && screen->Success()) {
    EMail->SetText(screen->EMail->Text());
    Password->SetText(screen->Password1->Text());
    SignIn();
  }
}

// The sign-up screen gets no owner and opens its own window. Its close callback checks Success, so
// closing the window part-way leaves the form untouched; on success, the new account's e-mail and
// password fill the form and sign-in starts.
void TguiScreenSingIn::OpenSingUp() {
  guiScreenSingUp.reset();
  guiScreenSingUp = std::make_unique<TguiScreenSingUp>();
  guiScreenSingUp->SetOnClose([this](TguiObject*) {
    if (!guiScreenSingUp || !guiScreenSingUp->Success()) return;
    EMail->SetText(guiScreenSingUp->EMail());
    Password->SetText(guiScreenSingUp->Password());
    SignIn();
  });
  guiScreenSingUp->Start();
}
