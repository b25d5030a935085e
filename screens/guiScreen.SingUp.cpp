/*
 * Runs a five-stage account creation wizard in its own window: user details (0), e-mail code (1),
 * organisation details (2), server code (3) and a closing page (4). Next validates the current
 * stage. Stage 0 checks the fields and then chains a UserInfo and a ValidateEMail request, stage 1
 * hands over to TEmailCodeCheck, stage 2 is checked locally, and stage 3 sends one CustomerCreate
 * request carrying everything collected. Each pending request keeps its id in a Request_ field,
 * which blocks a second send and is cleared on a final reply or by ForgetRequests. Replies are
 * acted on only while the screen is started and still on the stage that sent them.
 */
#include "guiScreen.SingUp.h"

#include <cstdio>

#include "../app/vqApplicationConsts.h"
#include "../app/vqUtils.h"
#include "../gateway/vqGateConst.h"
#include "guiScreen.Layout.h"

using vq::NoteLabel;
using vq::PlaceAligned;
using vq::ResetLabel;
using vq::TScreenLicStatus;
using vq::TScreenReply;
using vq::TScreenReqStatus;

namespace {

// Placed after a placeholder entry at index 0 in the city list, so a selected index of 0 means no
// city was chosen and NextCustomer rejects it.
const char* const kCities[] = {
    "Adana", "Adıyaman", "Afyonkarahisar", "Ağrı", "Aksaray", "Amasya", "Ankara", "Antalya",
    "Ardahan", "Artvin", "Aydın", "Balıkesir", "Bartın", "Batman", "Bayburt", "Bilecik", "Bingöl",
    "Bitlis", "Bolu", "Burdur", "Bursa", "Çanakkale", "Çankırı", "Çorum", "Denizli", "Diyarbakır",
    "Düzce", "Edirne", "Elazığ", "Erzincan", "Erzurum", "Eskişehir", "Gaziantep", "Giresun",
    "Gümüşhane", "Hakkâri", "Hatay", "Iğdır", "Isparta", "İstanbul", "İzmir", "Kahramanmaraş",
    "Karabük", "Karaman", "Kars", "Kastamonu", "Kayseri", "Kilis", "Kırıkkale", "Kırklareli",
    "Kırşehir", "Kocaeli", "Konya", "Kütahya", "Malatya", "Manisa", "Mardin", "Mersin", "Muğla",
    "Muş", "Nevşehir", "Niğde", "Ordu", "Osmaniye", "Rize", "Sakarya", "Samsun", "Şanlıurfa",
    "Siirt", "Sinop", "Sivas", "Şırnak", "Tekirdağ", "Tokat", "Trabzon", "Tunceli", "Uşak", "Van",
    "Yalova", "Yozgat", "Zonguldak"};

struct TStageTexts {
  const char* Title;
  const char* Description;
};
// Holds the header title and description for each stage, indexed by stage number. SetStage accepts
// only 0 to 4, so the index always stays inside this table.
const TStageTexts kStages[] = {
    {"Kullanıcı Bilgileri",
     "- İsim ve Soyisminiz bağlantı kurtuğunuz cihazlarda görüntülenecektir.\r\n- E-Posta "
     "adresinizi daha sonra değiştiremezsiniz.\r\n- Belirteceğiniz şifre sadece Velquin hesabınız "
     "için kullanılacak."},
    {"E-Posta Onayı",
     "Devam etmek için E-Posta adresinize gönderilen doğrulama kodunu girmelisiniz."},
    {"Kurum Bilgileri", "Kurum ünvanınız kullanıcı ekranlarında görüntülenecektir."},
    {"Sunucu Bilgileri",
     "- Sunucu kodunuz sunucu kurulumu ve terminal kurulumlarında kullanılacaktır."},
    {"Hesabınız Oluşturuldu",
     "E-Posta ve şifrenizi kullanarak istediğiniz her yerden sisteminize erişebilirsiniz."}};

// Adds a label and its edit one below the other in parent, naming the label after the edit with a
// _Label suffix. labelTop sets the gap above the label, and the edit sits a default margin under
// it. Being a template, it serves plain edits, password edits and the list fields used for
// Customer_Type and Customer_City.
template <class TEdit>
void Pair(TguiPanel* parent, TguiText*& label, const std::string& name, const char* text,
          int labelTop, TEdit*& edit) {
  parent->CreateComponent(label, name + "_Label", gui_alTop);
  PlaceAligned(label, 20, labelTop, 20, vq::kDefaultMargin);
  label->SetText(text);
  parent->CreateComponent(edit, name, gui_alTop);
  PlaceAligned(edit, 20, vq::kDefaultMargin, 20, 0);
}

// Every minimum-length check in this file goes through this helper, so a value padded with spaces
// is measured after trimming.
int TrimmedLength(const std::string& text) { return vq::Utf8Length(vq::Trim(text)); }

}  // namespace

// The code check is created after BuildLayout because it takes the validation label, edit and
// panel. Its callbacks let it switch the Next button, ask whether the screen is started and on
// stage 1, and move on to stage 2 or back to stage 0.
TguiScreenSingUp::TguiScreenSingUp() {
  GUIHandler = std::make_unique<TguiHandler>();
  BuildLayout();
  LicClientHandler = vq::CreateAccountSeam();
  LicClientHandler->OnStatus = [this] { DoStatus(); };
  FCodeCheck = std::make_unique<vq::TEmailCodeCheck>(
      LicClientHandler.get(),
      vq::TEmailCodeCheck::TParts{ValidationCode_Label, ValidationCode, Stage_Validation,
                                  [this](bool on) { btnNext->SetEnabled(on); },
                                  [this] { return FStarted && FStage == 1; },
                                  [this] { SetStage(2); }, [this] { SetStage(0); }});
}

// ForgetRequests needs the seam, so it runs before the seam is released; otherwise it would return
// early and leave pending ids registered. The status callback is then cleared so the seam can no
// longer call DoStatus.
TguiScreenSingUp::~TguiScreenSingUp() {
  ForgetRequests();
  if (LicClientHandler) LicClientHandler->OnStatus = nullptr;
  GUIHandler.reset();
  LicClientHandler.reset();
}

// The window's close event is forwarded to FOnClose, which is how the sign-in screen learns the
// outcome. All four stage panels are client-aligned in the window, only the user panel starts
// visible, and SetStage switches between them.
void TguiScreenSingUp::BuildLayout() {
  GUIHandler->CreateComponent(nullptr, GUIWindow, "SingUp_Window", gui_alNone);
  GUIWindow->SetSize(500, 500);
  GUIWindow->SetText("Yeni Hesap Oluştur");
  GUIWindow->SetOnClose([this](TguiObject* sender) {
    if (FOnClose) FOnClose(sender);
  });
  GUIWindow->CreateComponent(Header, "Header", gui_alTop);
  Header->SetBevelEdges(TguiBevelEdges{gui_beBottom});
  Header->Title()->SetText("Hesap Oluştur");
  Header->Description()->SetText("Lütfen hesap oluşturmak için gerekli bilgileri belirtin.");
  Header->SetImageName("ActionImg_Edit");

  GUIWindow->CreateComponent(ActionsContainer, "ActionsContainer", gui_alBottom);
  ActionsContainer->SetBevelEdges(TguiBevelEdges{gui_beTop});
  ActionsContainer->SetSize(ActionsContainer->Size()->Width(), 46);
  ActionsContainer->CreateComponent(btnPrev, "btnPrev", gui_alRight);
  PlaceAligned(btnPrev, 0, 4, 4, 4);
  btnPrev->SetText("< Geri");
  btnPrev->SetOnClick([this](TguiObject*) { Prev(); });
  ActionsContainer->CreateComponent(btnNext, "btnNext", gui_alRight);
  PlaceAligned(btnNext, 0, 4, 4, 4);
  btnNext->SetText("İleri >");
  btnNext->SetDefault(true);
  btnNext->SetOnClick([this](TguiObject*) { Next(); });
  btnNext->SetPos(QPoint(ActionsContainer->Size()->Width(), 0));

  BuildUser();
  GUIWindow->CreateComponent(Stage_Validation, "Stage_Validation", gui_alClient);
  Stage_Validation->SetVisible(false);
  Pair(Stage_Validation, ValidationCode_Label, "ValidationCode", "E-Posta Doğrulama Kodu", 20,
       ValidationCode);
  BuildCustomer();
  GUIWindow->CreateComponent(Stage_License, "Stage_License", gui_alClient);
  Stage_License->SetVisible(false);
  Pair(Stage_License, License_ServerCode_Label, "License_ServerCode", "Sunucu Kodu", 20,
       License_ServerCode);
}

void TguiScreenSingUp::BuildUser() {
  GUIWindow->CreateComponent(Stage_User, "Stage_User", gui_alClient);
  Stage_User->CreateComponent(User_Gender, "User_Gender", gui_alTop);
  PlaceAligned(User_Gender, 20, 20, 20, 4);
  User_Gender->SetEditVisible(false);
  User_Gender->Items().Assign({"Bay", "Bayan"});
  User_Gender->SetItemIndex(0);
  Pair(Stage_User, User_Name_Label, "User_Name", "Adınız", 0, User_Name);
  Pair(Stage_User, User_Surename_Label, "User_Surename", "Soyadınız", 10, User_Surename);
  Pair(Stage_User, User_Title_Label, "User_Title", "Ünvanınız", 10, User_Title);
  Pair(Stage_User, User_EMail_Label, "User_EMail", "E-Posta Adresiniz", 20, User_EMail);
  Pair(Stage_User, Password1_Label, "Password1", "Şifre", 10, Password1);
  Pair(Stage_User, Password2_Label, "Password2", "Şifre Tekrarı", 10, Password2);
}

void TguiScreenSingUp::BuildCustomer() {
  GUIWindow->CreateComponent(Stage_Customer, "Stage_Customer", gui_alClient);
  Stage_Customer->SetVisible(false);
  Pair(Stage_Customer, Customer_Type_Label, "Customer_Type", "Kuruluş Türü", 20, Customer_Type);
  Customer_Type->SetEditVisible(false);
  Customer_Type->Items().Assign({"Şirket", "Şahıs"});
  Customer_Type->SetItemIndex(0);
  Pair(Stage_Customer, Customer_ShortName_Label, "Customer_ShortName", "Kısa Ünvan", 20,
       Customer_ShortName);
  Pair(Stage_Customer, Customer_Name_Label, "Customer_Name", "Tam Ünvan", 20, Customer_Name);
  Pair(Stage_Customer, Customer_URL_Label, "Customer_URL", "Web Adresi", 20, Customer_URL);
  Pair(Stage_Customer, Customer_Address_Label, "Customer_Address", "Adres", 20, Customer_Address);
  Pair(Stage_Customer, Customer_City_Label, "Customer_City", "Şehir", 20, Customer_City);
  Customer_City->SetEditVisible(false);
  // The placeholder takes index 0, so kCities[i] ends up at index i + 1, and Text() returns the
  // chosen name that CustomerCreate sends.
  std::vector<std::string> cities{"-- Seçiniz ---"};
  for (const char* c : kCities) cities.emplace_back(c);
  Customer_City->Items().Assign(cities);
  Customer_City->SetItemIndex(0);
}

// Runs only once, and FOnIdle fires before anything else. SetStage ignores negative stages, so the
// SetStage(-1) call changes nothing. FStage is then set to -1 by hand so SetStage(0) passes its
// guard, shows the user panel and fires FOnChange. The seam is activated before the window is
// shown, and modal chooses between ShowModal and Show.
void TguiScreenSingUp::Start(bool modal) {
  if (FStarted) return;
  if (FOnIdle) FOnIdle(nullptr);
  FStarted = true;
  LicClientHandler->SetActive(true);
  FStage = -2;
  SetStage(-1);
  FStage = -1;
  SetStage(0);
  if (modal) GUIWindow->ShowModal();
  else GUIWindow->Show();
}

// Stage 4 has no input field, so focus stays where it is.
void TguiScreenSingUp::SetFocus() {
  switch (FStage) {
    case 0: User_Gender->SetFocus(); break;
    case 1: ValidationCode->SetFocus(); break;
    case 2: Customer_Type->SetFocus(); break;
    case 3: License_ServerCode->SetFocus(); break;
    default: break;
  }
}

// Rejects repeats and anything outside 0 to 4. Stage 4 shows none of the four panels, only the
// header text and the buttons. Entering stage 1 always starts with an empty code and a plain
// label. The buttons are recomputed after every change: on the finishing stage Prev is hidden and
// Next shows its close text, which Next then handles by closing the window.
void TguiScreenSingUp::SetStage(int s) {
  if (s == FStage || s < 0 || s > 4) return;
  FStage = s;
  Stage_User->SetVisible(s == 0);
  Stage_Validation->SetVisible(s == 1);
  Stage_Customer->SetVisible(s == 2);
  Stage_License->SetVisible(s == 3);
  Header->Title()->SetText(kStages[s].Title);
  Header->Description()->SetText(kStages[s].Description);
  // The first stage's three-line description needs more room; the others keep the fields' room.
  Header->SetSize(Header->Size()->Width(), s == 0 ? 92 : 64);
  if (s == 1) {
    ValidationCode->SetText("");
    ResetLabel(ValidationCode_Label);
  }
  SetFocus();
  btnPrev->SetEnabled(CanPrev());
  btnPrev->SetVisible(!CanFinish());
  btnNext->SetEnabled(CanNext() || CanFinish());
  btnNext->SetText(CanFinish() ? "Kapat" : "İleri >");
  if (FOnChange) FOnChange(nullptr);
}

// Steps back one stage only when CanPrev allows it; SetStage still does the range check.
void TguiScreenSingUp::Prev() {
  if (CanPrev()) SetStage(FStage - 1);
}

// Stage 4 sets FSuccess before Close, so it is already true when the window's close event reaches
// FOnClose and the sign-in screen reads Success.
void TguiScreenSingUp::Next() {
  switch (FStage) {
    case 0: NextUser(); break;
    case 1: FCodeCheck->Check(); break;
    case 2: NextCustomer(); break;
    case 3: NextLicense(); break;
    case 4:
      FSuccess = true;
      GUIWindow->Close();
      break;
    default: break;
  }
}

// Drops every outstanding request, including the code check's, and zeroes each id so the
// pending-request guards in NextUser and NextLicense stop blocking. With no seam there is nothing
// to forget.
void TguiScreenSingUp::ForgetRequests() {
  if (!LicClientHandler) return;
  if (FCodeCheck) FCodeCheck->Forget();
  for (int* id : {&Request_CustomerCreate, &Request_UserInfo, &Request_ValidateEMail}) {
    if (*id) LicClientHandler->Forget(*id);
    *id = 0;
  }
}

// Refuses while a UserInfo or ValidateEMail request is pending. Notes from an earlier try are
// cleared, then the fields are checked in order, and the first failure marks its label, focuses
// its field and stops. For example, a one-letter name is reported alone even if the passwords also
// differ.
void TguiScreenSingUp::NextUser() {
  if (Request_UserInfo || Request_ValidateEMail) return;
  for (TguiText* l : {User_Name_Label, User_Surename_Label, User_Title_Label, User_EMail_Label,
                      Password1_Label, Password2_Label})
    ResetLabel(l);
  auto fail = [](TguiText* label, TguiTextEdit* edit, const char* note) {
    NoteLabel(label, note);
    edit->SetFocus();
  };
  if (TrimmedLength(User_Name->Text()) < 2) return fail(User_Name_Label, User_Name, " (Geçersiz)");
  if (TrimmedLength(User_Surename->Text()) < 2)
    return fail(User_Surename_Label, User_Surename, " (Geçersiz)");
  if (TrimmedLength(User_Title->Text()) < 2)
    return fail(User_Title_Label, User_Title, " (Geçersiz)");
  if (!IsValidEMail(User_EMail->Text())) return fail(User_EMail_Label, User_EMail, " (Geçersiz)");
  if (!HasMinLength(Password1->Text(), 6, false))
    return fail(Password1_Label, Password1, " (En az 6 karakter olmalı)");
  if (Password2->Text() != Password1->Text())
    return fail(Password2_Label, Password2, " (Şifreniz ile uyuşmuyor)");
  // If the code check already holds a code for this same address, no request is sent and the user
  // goes straight to code entry.
  if (FCodeCheck->IsFor(User_EMail->Text())) {
    SetStage(1);
    return;
  }
  // Next stays disabled and the panel busy until OnUserInfo receives the final reply.
  btnNext->SetEnabled(false);
  Stage_User->SetBusy(true);
  Request_UserInfo = LicClientHandler->Send({"UserInfo", {{"email", User_EMail->Text()}}},
                                            [this](const TScreenReply& r) { OnUserInfo(r); });
}

// Non-final replies are ignored. The id is cleared on the final reply even if the user has left
// stage 0, in which case nothing else happens. A rejected request only restores the buttons, and
// an accepted one with a user value means the address is taken. Otherwise the old code is cleared
// and a ValidateEMail request follows, so the panel goes busy again.
void TguiScreenSingUp::OnUserInfo(const TScreenReply& r) {
  if (!r.Final()) return;
  Request_UserInfo = 0;
  if (!FStarted || FStage != 0) return;
  btnNext->SetEnabled(true);
  Stage_User->SetBusy(false);
  if (r.Status != TScreenReqStatus::Accepted) return;
  if (r.Value("user")) {
    NoteLabel(User_EMail_Label, " (Bu e-posta adresi zaten kullanılıyor)");
    User_EMail->SetFocus();
    return;
  }
  FCodeCheck->Clear();
  btnNext->SetEnabled(false);
  Stage_User->SetBusy(true);
  Request_ValidateEMail = LicClientHandler->Send(
      {"ValidateEMail", {{"email", User_EMail->Text()}}},
      [this](const TScreenReply& reply) { OnValidate(reply); });
}

// A final accepted reply with auth_code hands the code check that value together with the address,
// which is what IsFor later matches, and moves to stage 1. Any other outcome leaves the user on
// stage 0, with the server's error_msg or a generic note on the e-mail label.
void TguiScreenSingUp::OnValidate(const TScreenReply& r) {
  if (!r.Final()) return;
  Request_ValidateEMail = 0;
  if (!FStarted || FStage != 0) return;
  btnNext->SetEnabled(true);
  Stage_User->SetBusy(false);
  auto ticket = r.Value("auth_code");
  if (r.Status == TScreenReqStatus::Accepted && ticket) {
    FCodeCheck->Issued(*ticket, User_EMail->Text());
    SetStage(1);
    return;
  }
  auto msg = r.Value("error_msg");
  NoteLabel(User_EMail_Label, msg ? " (Hata: " + *msg + ")"
                                  : std::string(" (İşlem başarısız oldu. Lütfen tekrar deneyin.)"));
  User_EMail->SetFocus();
}

// Checked locally, with no request. The web address is required only when the first organisation
// type (index 0) is chosen. The city check is separate because the shared fail helper takes a text
// edit, and it also opens the list so a city can be picked.
void TguiScreenSingUp::NextCustomer() {
  for (TguiText* l : {Customer_ShortName_Label, Customer_Name_Label, Customer_URL_Label,
                      Customer_Address_Label, Customer_City_Label})
    ResetLabel(l);
  auto fail = [](TguiText* label, TguiTextEdit* edit, const char* note) {
    NoteLabel(label, note);
    edit->SetFocus();
  };
  if (TrimmedLength(Customer_ShortName->Text()) < 3)
    return fail(Customer_ShortName_Label, Customer_ShortName, " (Çok kısa)");
  if (TrimmedLength(Customer_Name->Text()) < 3)
    return fail(Customer_Name_Label, Customer_Name, " (Çok kısa)");
  if (Customer_Type->ItemIndex() == 0 && !IsValidURL(Customer_URL->Text()))
    return fail(Customer_URL_Label, Customer_URL, " (Geçersiz)");
  if (TrimmedLength(Customer_Address->Text()) < 20)
    return fail(Customer_Address_Label, Customer_Address, " (Çok kısa)");
  if (Customer_City->ItemIndex() <= 0) {
    NoteLabel(Customer_City_Label, " (Geçersiz)");
    Customer_City->SetFocus();
    Customer_City->DropDown();
    return;
  }
  SetStage(3);
}

// Refuses while CustomerCreate is pending. The code is normalised back into the field before
// checking, so the field shows exactly what gets sent.
void TguiScreenSingUp::NextLicense() {
  if (Request_CustomerCreate) return;
  License_ServerCode->SetText(NormalizeCode(License_ServerCode->Text()));
  ResetLabel(License_ServerCode_Label);
  const std::string code = License_ServerCode->Text();
  if (TrimmedLength(code) < 3) {
    NoteLabel(License_ServerCode_Label, " (En az 3 karakter olmalı)");
    License_ServerCode->SetFocus();
    return;
  }
  if (!IsValidCode(code, 3, false)) {
    NoteLabel(License_ServerCode_Label, " (Geçersiz)");
    License_ServerCode->SetFocus();
    return;
  }
  // The password is sent as its CRC32 in eight upper-case hex digits; for example, a CRC of
  // 0x1A2B3C4D gives 1A2B3C4D. The 16-byte buffer holds these eight plus the terminator.
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", unsigned(CRC32Str(Password1->Text())));
  // Gender and organisation type are sent as decimal item indexes, such as 0 for the first item,
  // while the city is sent as its shown name. The ticket and confirmed code come from the code
  // check.
  vq::TScreenRequest req{"CustomerCreate",
                         {{"User_Gender", std::to_string(User_Gender->ItemIndex())},
                          {"User_Name", User_Name->Text()},
                          {"User_Surename", User_Surename->Text()},
                          {"User_Title", User_Title->Text()},
                          {"User_EMail", User_EMail->Text()},
                          {"User_Password", crc},
                          {"Customer_Type", std::to_string(Customer_Type->ItemIndex())},
                          {"Customer_ShortName", Customer_ShortName->Text()},
                          {"Customer_Name", Customer_Name->Text()},
                          {"Customer_URL", Customer_URL->Text()},
                          {"Customer_Address", Customer_Address->Text()},
                          {"Customer_City", Customer_City->Text()},
                          {"Server_Code", code},
                          {"auth_ticket", FCodeCheck->Ticket()},
                          {"auth_code", FCodeCheck->ConfirmedCode()}}};
  btnNext->SetEnabled(false);
  Stage_License->SetBusy(true);
  Request_CustomerCreate =
      LicClientHandler->Send(req, [this](const TScreenReply& r) { OnCustomerCreate(r); });
}

// As with the other replies, only a final one counts, and only while still on stage 3. Success
// needs both Accepted and a license value, and leads to the closing page. On failure the server's
// error_msg takes priority; without one, ErrorCode 1003 and 1004 each pick their own note and any
// other code gives a generic retry note.
void TguiScreenSingUp::OnCustomerCreate(const TScreenReply& r) {
  if (!r.Final()) return;
  Request_CustomerCreate = 0;
  if (!FStarted || FStage != 3) return;
  btnNext->SetEnabled(true);
  Stage_License->SetBusy(false);
  if (r.Status == TScreenReqStatus::Accepted && r.Value("license")) {
    SetStage(4);
    return;
  }
  auto msg = r.Value("error_msg");
  if (msg) {
    NoteLabel(License_ServerCode_Label, " (Hata: " + *msg + ")");
  } else {
    std::string text = "İşlem başarısız oldu. Lütfen tekrar deneyin.";
    if (r.ErrorCode == 1003) text = "Sunucu adı geçersiz.";
    if (r.ErrorCode == 1004) text = "Sunucu adı zaten kullanılıyor.";
    NoteLabel(License_ServerCode_Label, " (" + text + ")");
  }
  License_ServerCode->SetFocus();
}

// Called by the seam on each status change, it disables the e-mail field and label while the seam
// is connecting or logging in. FOnBusy and FOnIdle fire only when that busy state flips, so two
// Connecting reports in a row produce a single FOnBusy.
void TguiScreenSingUp::DoStatus() {
  const TScreenLicStatus s = LicClientHandler->Status();
  const bool busy = s == TScreenLicStatus::Connecting || s == TScreenLicStatus::Login;
  User_EMail_Label->SetEnabled(!busy);
  User_EMail->SetEnabled(!busy);
  if (busy == FIsBusy) return;
  FIsBusy = busy;
  if (busy && FOnBusy) FOnBusy(nullptr);
  if (!busy && FOnIdle) FOnIdle(nullptr);
}
