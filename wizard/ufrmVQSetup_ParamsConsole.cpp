/*
 * Runs the console installation page as two stages within one page. Stage 0 shows the folder panel
 * with the page title and Back. Stage 1 covers them with panelConsoleSetup, hides Back, prepares
 * the setup folder and starts downloading the shared files and the console program into the temp
 * folder. StartSetup overrides the base class hook: it captures the temp and setup folders and
 * runs Execute on the worker thread. Execute copies the files, adds a shortcut and an uninstall
 * entry, installs the update service and reports completion. Once FSetupComplete is set, the
 * forward button starts the installed program and closes the wizard.
 */
#include "ufrmVQSetup_ParamsConsole.h"

#include <QFileDialog>
#include <QShowEvent>

#include "app/vqUtils.h"
#include "platform/DeploymentSettings.h"
#include "ufrmVQSetup_Main.h"
#include "vqWin.AppUninstall.h"
#include "vqWin.Services.h"

TfrmVQSetup_ParamsConsole* frmVQSetup_ParamsConsole = nullptr;

// The dialog opens at the caller's folder. folder is overwritten only on accept with a non-empty
// selection, so cancelling leaves the caller's text unchanged.
bool SelectFolder(QWidget* parent, const QString& title, const QString& okText, QString& folder) {
  QFileDialog dialog(parent, title, folder);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, okText);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  folder = dialog.selectedFiles().first();
  return true;
}

TfrmVQSetup_ParamsConsole::TfrmVQSetup_ParamsConsole(QWidget* parent)
    : TfrmVQSetup_InstallPage(parent, QStringLiteral("Velquin Yönetici Konsolu"),
                       QStringLiteral("Uygulamanın kurulmasını istediğiniz konumu belirtebilirsiniz."),
                       QStringLiteral("Kur")) {
  setObjectName("frmVQSetup_ParamsConsole");

  panelConsoleFolder = new QWidget(this);
  panelConsoleFolder->setObjectName("panelConsoleFolder");
  // The panel fills the gap between the heading (top 50) and the navigation bar: 325 - 50 - 33 =
  // 242 pixels high.
  panelConsoleFolder->setGeometry(0, 50, 490, 325 - 50 - 33);
  auto* panelSetupFolder = new QWidget(panelConsoleFolder);
  panelSetupFolder->setObjectName("panelSetupFolder");
  panelSetupFolder->setGeometry(10, 80, 470, 50);
  auto* label1 = new QLabel(QStringLiteral("Kurulum Klasörü"), panelSetupFolder);
  label1->setObjectName("Label1");
  label1->setGeometry(0, 0, 470, 14);
  console_Folder = new QLineEdit(panelSetupFolder);
  console_Folder->setObjectName("console_Folder");
  // The edit is 470 - 68 - 4 = 398 wide, which leaves 4 px before the 68-px button at x 402.
  console_Folder->setGeometry(0, 18, 470 - 68 - 4, 30);
  console_Folder->setText(QString::fromStdString(GetProgramFilesFolder() + "Velquin"));
  console_FolderSelect = new QPushButton(QStringLiteral("Klasör Seç"), panelSetupFolder);
  console_FolderSelect->setObjectName("console_FolderSelect");
  console_FolderSelect->setGeometry(470 - 68, 18, 68, 30);

  panelConsoleSetup = new QWidget(this);
  panelConsoleSetup->setObjectName("panelConsoleSetup");
  // Created after the folder panel and filling the whole area above the navigation bar with an
  // opaque background, so in stage 1 it covers the title, description and folder panel.
  panelConsoleSetup->setGeometry(0, 0, 490, 325 - 33);
  panelConsoleSetup->setAutoFillBackground(true);
  // Copies the heading's text, font and geometry, so stage 1 looks like the page's own heading.
  consoleSetupTitle = new QLabel(stageTitle->text(), panelConsoleSetup);
  consoleSetupTitle->setObjectName("consoleSetupTitle");
  consoleSetupTitle->setFont(stageTitle->font());
  consoleSetupTitle->setGeometry(stageTitle->geometry());
  consoleSetup_Desc = new QLabel(QStringLiteral("Kuruluyor..."), panelConsoleSetup);
  consoleSetup_Desc->setObjectName("consoleSetup_Desc");
  consoleSetup_Desc->setFont(stageDescription->font());
  consoleSetup_Desc->setGeometry(stageDescription->geometry());
  consoleSetupLog = AddInstallViews(panelConsoleSetup, "consoleSetupLog", consoleSetup_Desc, 246);

  connect(btnNavNext, &QPushButton::clicked, this, [this] { btnNavNextClick(); });
  connect(btnNavBack, &QPushButton::clicked, this, [this] { btnNavBackClick(); });
  connect(console_FolderSelect, &QPushButton::clicked, this, [this] { console_FolderSelectClick(); });
  // The page starts at folder choice.
  ShowStage(0);
}

TfrmVQSetup_ParamsConsole::~TfrmVQSetup_ParamsConsole() { StopWork(); }

void TfrmVQSetup_ParamsConsole::showEvent(QShowEvent* event) {
  TfrmVQSetup_Page::showEvent(event);
  // Only a show caused by the wizard, not one from the system such as restoring the window, resets
  // the page. So every return from app selection starts again at folder choice.
  if (!event->spontaneous()) ShowStage(0);
}

void TfrmVQSetup_ParamsConsole::ShowStage(int stage) {
  FStage = stage;
  panelConsoleFolder->setVisible(stage == 0);
  stageTitle->setVisible(stage == 0);
  stageDescription->setVisible(stage == 0);
  panelConsoleSetup->setVisible(stage == 1);
  // Back is hidden during installation; the way out is the forward button, which now reads
  // "Vazgeç".
  btnNavBack->setVisible(stage == 0);
  if (stage == 0) {
    // Leaving stage 1 clears the completion flag and the download state, so the next "Kur" starts
    // a fresh run.
    FSetupComplete = false;
    btnNavNext->setText(QStringLiteral("Kur"));
    console_Folder->setFocus();
    ResetDownloads();
    return;
  }
  btnNavNext->setText(QStringLiteral("Vazgeç"));
  // If the folder cannot be prepared, no downloads start and the page stays in stage 1 with only
  // "Vazgeç".
  if (!PrepareSetupFolder(console_Folder->text())) return;
  const std::string web = "http://" + vq::DeploymentSettings::Current()->VendorWebHost;
  StartCommonDownloads(web);
  // The program is fetched from the host's /tools/ path and saved under the same file name in
  // FTempFolder, which is where Execute looks for it.
  Downloader->Download(nullptr, "Yönetici Yazılımı", web + "/tools/" + FileName_Console,
                       FTempFolder + FileName_Console);
}

void TfrmVQSetup_ParamsConsole::btnNavNextClick() {
  // After completion, the button runs the installed console from FSetupFolder and closes the
  // wizard instead of changing stage.
  if (FSetupComplete) {
    RunProgram(FSetupFolder + "VelquinMgr.exe", "");
    if (frmVQSetup_Main) frmVQSetup_Main->close();
    return;
  }
  // Otherwise it toggles: "Kur" at stage 0 starts stage 1, and "Vazgeç" at stage 1 returns to
  // stage 0.
  ShowStage(FStage == 1 ? 0 : 1);
}

void TfrmVQSetup_ParamsConsole::btnNavBackClick() {
  if (FStage == 0) {
    // At stage 0, Back leaves the page; navigateBack takes the wizard from ssSetupParamsConsole to
    // ssSelectApp.
    if (frmVQSetup_Main) frmVQSetup_Main->navigateBack();
  } else {
    ShowStage(0);
  }
}

void TfrmVQSetup_ParamsConsole::console_FolderSelectClick() {
  QString folder = console_Folder->text();
  if (SelectFolder(this, QStringLiteral("Kurulum Klasörü"), QStringLiteral("Seç"), folder))
    console_Folder->setText(folder);
}

void TfrmVQSetup_ParamsConsole::StartSetup() {
  // Both folders are captured by value when the work starts. The worker therefore never reads page
  // members the UI thread might change later.
  RunSetup([this, temp = FTempFolder, folder = FSetupFolder](TvqSetupThread& th) { Execute(th, temp, folder); });
}

// Runs on the worker thread: only the folders and names fixed before it started are read.
void TfrmVQSetup_ParamsConsole::Execute(TvqSetupThread& th, const std::string& temp,
                                        const std::string& folder) {
  th.AddStatus("Dosyaları kopyalanıyor...");
  // Each failure returns through th.Fail, so no later step runs once one has failed.
  if (!CreateFolders(folder)) return th.Fail("Kurulum klasörü oluşturulamadı!");
  // Downloaded programs are copied only with the vendor's signature.
  CopySignedCompanion(th, temp, folder, "Uninstall.exe");
  // The console program must pass the signature check before it is copied, or the whole setup
  // fails.
  if (!IsVendorSigned(temp + FileName_Console))
    return th.Fail("Uygulama dosyasının imzası doğrulanamadı!");
  if (!CopyProgram(temp + FileName_Console, folder + FileName_Console))
    return th.Fail("Uygulama dosyası kopyalanamadı!");
  th.AddStatus("Uygulama kuruluyor...");
  // A missing shortcut is only logged; setup still goes on.
  th.AddStatus(CreateDesktopShortcut("Velquin Console", folder + FileName_Console, "Velquin", false)
                   ? "Masaüstü kısayolu oluşturuldu."
                   : "Masaüstü kısayolu oluşturulamadı!");
  // The uninstall command runs the copied Uninstall.exe with /Console and the quoted display name.
  WriteUninstallEntry("Velquin Console", folder + FileName_Console, "",
                      folder + "Uninstall.exe /Console \"Velquin Console\"");
  InstallUpdateServiceStep(th, temp, folder);
  // An empty status line separates the steps from the final message.
  th.AddStatus("");
  th.AddStatus("Kurulum tamamlandı.");
  th.Complete();
}
