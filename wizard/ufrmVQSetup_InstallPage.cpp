/*
 * Shared installation behaviour for the console and server pages. A derived page calls
 * AddInstallViews to build the log and download list, PrepareSetupFolder to create the target
 * folder, and StartCommonDownloads before adding its own program. Download events update the list
 * model and log; when the last item is removed at the page's InstallStage, the page's StartSetup
 * runs. RunSetup starts the worker, which writes to the log and ends in SetupCompleted or
 * SetupFailed.
 */
#include "ufrmVQSetup_InstallPage.h"

#include <QTextBlock>
#include <QTextDocument>

#include "app/vqUtils.h"
#include "vqWin.Services.h"

TfrmVQSetup_InstallPage::TfrmVQSetup_InstallPage(QWidget* parent, const QString& title,
                                                 const QString& description, const QString& nextCaption)
    : TfrmVQSetup_Page(parent, title, description, nextCaption) {
  // Download targets are FTempFolder plus the file name, with no separator added here.
  FTempFolder = GetTempAppFolder("VelquinSetup");
  Downloader = std::make_unique<TvqHttpDownloader>();
  // Every downloader item event goes to DownloadItemEvent.
  Downloader->OnItemEventGUI = [this](void*, TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
    DownloadItemEvent(item, action);
  };
}

TfrmVQSetup_InstallPage::~TfrmVQSetup_InstallPage() { StopWork(); }

void TfrmVQSetup_InstallPage::StopWork() {
  // The downloader goes first so no more events arrive, then the worker is waited for.
  Downloader.reset();
  thSetup.reset();  // waits until the worker has finished
}

QPlainTextEdit* TfrmVQSetup_InstallPage::AddInstallViews(QWidget* panel, const char* logName, QLabel* desc,
                                                         int firstColumnWidth) {
  FSetupDesc = desc;
  FLog = new QPlainTextEdit(panel);
  FLog->setObjectName(logName);
  FLog->setReadOnly(true);
  FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Height 292 - 56 - 94 - 3 = 139, so the log ends at y 195, just above the list at y 198.
  FLog->setGeometry(10, 56, 470, 292 - 56 - 94 - 3);
  DownloadList = new QTreeView(panel);
  DownloadList->setObjectName("DownloadList");
  DownloadList->setRootIsDecorated(false);
  DownloadList->setSelectionBehavior(QAbstractItemView::SelectRows);
  DownloadList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Parented to the list, so it is freed with it.
  FDownloadModel = new TvqDownloadListModel(
      {QStringLiteral("İndirilen"), QStringLiteral("İlerleme"), QStringLiteral("Durum")}, DownloadList);
  DownloadList->setModel(FDownloadModel);
  DownloadList->setColumnWidth(0, firstColumnWidth);
  DownloadList->setColumnWidth(1, 120);
  DownloadList->setColumnWidth(2, 100);
  DownloadList->setGeometry(0, 292 - 94, 490, 94);
  DownloadList->setVisible(false);
  return FLog;
}

void TfrmVQSetup_InstallPage::SetupLog(const QString& text) {
  // For example, a log ending in "a" ignores another "a"; the empty check lets the first line,
  // even an empty one, in.
  if (!FLog->toPlainText().isEmpty() && FLog->document()->lastBlock().text() == text) return;
  FLog->appendPlainText(text);
}

void TfrmVQSetup_InstallPage::ResetDownloads() {
  Downloader->Clear();
  FDownloadModel->Clear();
  DownloadList->setVisible(false);
}

bool TfrmVQSetup_InstallPage::PrepareSetupFolder(const QString& folder) {
  FSetupDesc->setText(QStringLiteral("Kuruluyor..."));
  // Cleared on each attempt, so a failure log holds only the two lines below.
  FLog->clear();
  FSetupFolder = NormalizeFolder(folder.toStdString());
  if (CreateFolders(FSetupFolder)) return true;
  FSetupDesc->setText(QStringLiteral("Uygulama kurulamadı!"));
  SetupLog(QStringLiteral("Klasör oluşturulamadı: %1").arg(QString::fromStdString(FSetupFolder)));
  SetupLog(QStringLiteral("Lütfen tekrar deneyin."));
  // Back is shown so the user can change the folder and try again.
  btnNavBack->setVisible(true);
  return false;
}

void TfrmVQSetup_InstallPage::StartCommonDownloads(const std::string& webRoot) {
  SetupLog(QStringLiteral("Gerekli dosyalar indiriliyor..."));
  DownloadList->setVisible(true);
  // The update module is fetched only when its service is not installed; the uninstall module is
  // always fetched.
  if (!ServiceExists("", svcName_Update))
    Downloader->Download(nullptr, "Güncelleme Modülü", webRoot + "/tools/" + svcFileName_Update,
                         FTempFolder + svcFileName_Update);
  Downloader->Download(nullptr, "Kurulum Modülü", webRoot + "/tools/Uninstall.exe", FTempFolder + "Uninstall.exe");
}

void TfrmVQSetup_InstallPage::DownloadItemEvent(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
  // The model's result tells whether the list has emptied with this event.
  const bool lastGone = FDownloadModel->ItemEvent(item, action);
  if (action == dia_Completed)
    SetupLog(QStringLiteral("%1 indirildi. (%2)")
                 .arg(QString::fromStdString(item->TagName()),
                      QString::fromStdString(FormatByteSize(2, item->TotalSize()))));
  // Only at the install stage do the emptied downloads start the installation.
  if (action == dia_Remove && lastGone && FStage == InstallStage()) {
    DownloadList->setVisible(false);
    SetupLog(QStringLiteral("Tüm dosyalar indirildi."));
    SetupLog(QString());
    // Next stays disabled while the worker runs; SetupCompleted or SetupFailed enables it again.
    btnNavNext->setEnabled(false);
    StartSetup();
  }
}

void TfrmVQSetup_InstallPage::RunSetup(TvqSetupThread::TSteps steps) {
  // The previous worker is waited for and freed before a new one starts.
  thSetup.reset();
  thSetup = std::make_unique<TvqSetupThread>(
      this, [this](const std::string& text) { SetupLog(QString::fromStdString(text)); },
      [this] { SetupCompleted(); }, [this] { SetupFailed(); });
  thSetup->Start(std::move(steps));
}

void TfrmVQSetup_InstallPage::SetupCompleted() {
  // SetupComplete() reports this; Next becomes "Kapat".
  FSetupComplete = true;
  FSetupDesc->setText(QStringLiteral("Kuruldu."));
  btnNavNext->setText(QStringLiteral("Kapat"));
  btnNavNext->setEnabled(true);
  btnNavNext->setFocus();
}

void TfrmVQSetup_InstallPage::SetupFailed() {
  FSetupDesc->setText(QStringLiteral("Uygulama kurulamadı!"));
  // After a failure both Back and Next are offered.
  btnNavBack->setVisible(true);
  btnNavNext->setEnabled(true);
  btnNavNext->setFocus();
}
