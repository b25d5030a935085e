/*
 * Builds the fixed-size wizard window and runs its stage machine. The constructor sets the global
 * frmVQSetup_Main and lays out the banner and panelForms. FormCreate then makes and activates the
 * account client from the installed factory and enters the login stage. ChangeStage builds a
 * stage's page through EnsurePage the first time that stage is entered, then shows only that page.
 * The page globals are the shared state: FormDestroy deletes them and resets them to null. Pages
 * call back through frmVQSetup_Main, so it must be set before FormCreate builds the first page.
 */
#include "ufrmVQSetup_Main.h"

#include <QPixmap>

#include "gui/vqGUI.h"
#include "ufrmVQSetup_Logon.h"
#include "ufrmVQSetup_ParamsConsole.h"
#include "ufrmVQSetup_ParamsServer.h"
#include "ufrmVQSetup_SelectApp.h"

TfrmVQSetup_Main* frmVQSetup_Main = nullptr;

namespace {
TvqSetupAccountClientFactory& AccountFactory() {
  static TvqSetupAccountClientFactory factory;
  return factory;
}

// Deletes the page and nulls its global, so ChangeStage skips it and a later EnsurePage would
// build it afresh.
template <class TPage>
void FreePage(TPage*& page) {
  delete page;
  page = nullptr;
}
}  // namespace

void SetSetupAccountClientFactory(TvqSetupAccountClientFactory factory) {
  AccountFactory() = std::move(factory);
}

TfrmVQSetup_Main::TfrmVQSetup_Main() {
  // Set before FormCreate, because pages built there read this global; the server page reads
  // LicClient through it.
  frmVQSetup_Main = this;
  setObjectName("frmVQSetup_Main");
  setWindowTitle(QStringLiteral("Velquin Kurulum Sihirbazı"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(709, 325);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  TguiFont tahoma(nullptr);
  tahoma.SetName("Tahoma");
  tahoma.SetSize(8);
  setFont(vq::ToQFont(tahoma));

  vq::EnsureGUIResources();
  QPixmap banner = QPixmap::fromImage(vq::ProductBanner());
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(banner);
  Image1->setGeometry(0, 0, banner.width(), banner.height());
  panelForms = new QWidget(this);
  panelForms->setObjectName("panelForms");
  // panelForms takes whatever width the banner leaves: a 219-pixel banner leaves 709 - 219 = 490,
  // the width every page is fixed to.
  panelForms->setGeometry(banner.width(), 0, 709 - banner.width(), 325);
  FormCreate();
}

TfrmVQSetup_Main::~TfrmVQSetup_Main() {
  FormDestroy();
  // Clears the global only if it still points here, so another window's pointer is left alone.
  if (frmVQSetup_Main == this) frmVQSetup_Main = nullptr;
}

void TfrmVQSetup_Main::FormCreate() {
  // The client is created and activated before ChangeStage builds any page.
  if (AccountFactory()) FLicClient = AccountFactory()();
  if (FLicClient) FLicClient->SetActive(true);
  ChangeStage(ssLogin);
}

void TfrmVQSetup_Main::FormDestroy() {
  // Moving to ssNotReady hides every existing page before the pages are deleted.
  ChangeStage(ssNotReady);
  FreePage(frmVQSetup_Logon);
  FreePage(frmVQSetup_SelectApp);
  FreePage(frmVQSetup_ParamsConsole);
  FreePage(frmVQSetup_ParamsServer);
  // The account client goes last, after the server page that reads its license data has been
  // freed.
  FLicClient.reset();
}

template <class TPage>
void TfrmVQSetup_Main::EnsurePage(TPage*& page) {
  // An existing page is reused, so its fields and inner stage persist between visits.
  if (page) return;
  page = new TPage(panelForms);
  page->setGeometry(panelForms->rect());
  page->setFont(font());
  page->show();
}

void TfrmVQSetup_Main::ChangeStage(TvqSetupStage stage) {
  // Re-entering the current stage does nothing, including the visibility pass below.
  if (stage == FStage) return;
  FStage = stage;
  switch (stage) {
    case ssLogin: EnsurePage(frmVQSetup_Logon); break;
    case ssSelectApp: EnsurePage(frmVQSetup_SelectApp); break;
    case ssSetupParamsConsole: EnsurePage(frmVQSetup_ParamsConsole); break;
    case ssSetupParamsServer: EnsurePage(frmVQSetup_ParamsServer); break;
    default: break;
  }
  // Exactly the current stage's page is shown and every other existing page is hidden. For
  // ssNotReady and ssFinish, all pages are hidden.
  if (frmVQSetup_Logon) frmVQSetup_Logon->setVisible(FStage == ssLogin);
  if (frmVQSetup_SelectApp) frmVQSetup_SelectApp->setVisible(FStage == ssSelectApp);
  if (frmVQSetup_ParamsConsole) frmVQSetup_ParamsConsole->setVisible(FStage == ssSetupParamsConsole);
  if (frmVQSetup_ParamsServer) frmVQSetup_ParamsServer->setVisible(FStage == ssSetupParamsServer);
}

// Both parameter pages go back to app selection, and ssFinish goes back to the server page. Login
// and app selection have no earlier stage.
void TfrmVQSetup_Main::navigateBack() {
  switch (FStage) {
    case ssSetupParamsConsole:
    case ssSetupParamsServer: ChangeStage(ssSelectApp); break;
    case ssFinish: ChangeStage(ssSetupParamsServer); break;
    default: break;
  }
}
