/*
 * Runs the server installation page as three stages within one page. Stage 0 chooses a server from
 * the signed-in account's list and a folder, stage 1 shows the device and its ports, and stage 2
 * installs. Each stage is a full panel built by AddPanel, and ShowStage shows one panel and sets
 * the forward button. The server list is read once at construction from the main window's account
 * client into FServers, whose entries match the model's rows by index. A one-second timer keeps
 * the device name and address current. StartSetup copies every value the worker needs into a
 * TvqServerSetupJob.
 */
#include "ufrmVQSetup_ParamsServer.h"

#include <QShowEvent>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "account/vqGateLicense.h"
#include "device/vqDeviceFacts.h"
#include "platform/DeploymentSettings.h"
#include "ufrmVQSetup_Main.h"
#include "ufrmVQSetup_ParamsConsole.h"
#include "vqWin.Services.h"

TfrmVQSetup_ParamsServer* frmVQSetup_ParamsServer = nullptr;

namespace {
// Bold is applied to a copy of the label's own font. adjustSize runs after move so the label fits
// its text.
QLabel* Put(QWidget* parent, const QString& text, int x, int y, bool bold = false) {
  auto* l = new QLabel(text, parent);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  l->move(x, y);
  l->adjustSize();
  return l;
}

QSpinBox* Port(QWidget* parent, const char* name, int value, int x, int y) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  // The range 1..65535 covers the valid TCP port numbers; setValue clamps anything outside it,
  // including 0.
  s->setRange(1, 65535);
  s->setValue(value);
  s->setGeometry(x, y, 70, 21);
  return s;
}

QTreeView* List(QWidget* parent, const char* name) {
  auto* view = new QTreeView(parent);
  view->setObjectName(name);
  // A flat, read-only list that selects whole rows.
  view->setRootIsDecorated(false);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return view;
}

QLabel* Note(QWidget* parent, const QString& text, int x, int y) {
  auto* note = Put(parent, text, x, y);
  note->setWordWrap(true);
  // The fixed width plus wrapping lets adjustSize work out the height for the wrapped lines. At x
  // 195, the note ends at 195 + 285 = 480, 10 px from the page edge.
  note->setFixedWidth(285);
  note->adjustSize();
  return note;
}
}  // namespace

// Each panel covers the page above the navigation bar and carries its own copy of the heading. The
// out-pointers are optional and receive the new title and description labels.
QWidget* TfrmVQSetup_ParamsServer::AddPanel(const char* name, const QString& title,
                                            const QString& description, QLabel** titleLabel,
                                            QLabel** descLabel) {
  auto* panel = new QWidget(this);
  panel->setObjectName(name);
  panel->setGeometry(0, 0, 490, 325 - 33);
  panel->setAutoFillBackground(true);
  auto* t = new QLabel(title, panel);
  t->setFont(stageTitle->font());
  t->setGeometry(stageTitle->geometry());
  auto* d = new QLabel(description, panel);
  d->setFont(stageDescription->font());
  d->setGeometry(stageDescription->geometry());
  if (titleLabel) *titleLabel = t;
  if (descLabel) *descLabel = d;
  return panel;
}

TfrmVQSetup_ParamsServer::TfrmVQSetup_ParamsServer(QWidget* parent)
    : TfrmVQSetup_InstallPage(parent, QStringLiteral("Velquin Sunucusu"), QString(), QStringLiteral("İleri >")) {
  setObjectName("frmVQSetup_ParamsServer");
  // Hidden because every panel shows its own heading.
  stageTitle->hide();
  stageDescription->hide();
  // Order matters: FillServerList needs FServerModel from the selection panel, and
  // timerRefreshTimer writes labels built by the parameters panel.
  BuildSelectionPanel();
  BuildParamsPanel();
  BuildSetupPanel();
  FillServerList();

  timerRefresh = new QTimer(this);
  timerRefresh->setInterval(1000);
  connect(timerRefresh, &QTimer::timeout, this, [this] { timerRefreshTimer(); });
  timerRefresh->start();
  // Runs once right away, so the device labels are not empty for the first second.
  timerRefreshTimer();

  // Stays disabled until a server row is current and the folder is not empty.
  btnNavNext->setEnabled(false);
  connect(btnNavNext, &QPushButton::clicked, this, [this] { btnNavNextClick(); });
  connect(btnNavBack, &QPushButton::clicked, this, [this] { btnNavBackClick(); });
  ShowStage(0);
}

TfrmVQSetup_ParamsServer::~TfrmVQSetup_ParamsServer() {
  timerRefresh->stop();
  StopWork();
  // The temp folder holding the downloads is removed when the page is freed, after the work has
  // been stopped.
  DeletePath(FTempFolder);
}

void TfrmVQSetup_ParamsServer::BuildSelectionPanel() {
  panelServerSelection = AddPanel(
      "panelServerSelection", QStringLiteral("Velquin Sunucusu"),
      QStringLiteral("Kurulum yapılmasını istediğiniz sunucuyu ve kurulum klasörünü belirtebilirsiniz."));
  server_List = List(panelServerSelection, "server_List");
  // Four columns: caption, code, Port and Port2; the last two both carry the header "Port".
  FServerModel = new QStandardItemModel(0, 4, server_List);
  FServerModel->setHorizontalHeaderLabels({QStringLiteral("Sunucu Adı"), QStringLiteral("Sunucu Kodu"),
                                           QStringLiteral("Port"), QStringLiteral("Port")});
  server_List->setModel(FServerModel);
  server_List->setColumnWidth(0, 230);
  server_List->setColumnWidth(1, 140);
  server_List->setColumnWidth(2, 46);
  server_List->setColumnWidth(3, 46);
  // The long description takes two lines in wider fonts than Tahoma.
  QLabel* description = panelServerSelection->findChildren<QLabel*>().value(1);
  if (description) {
    description->setWordWrap(true);
    description->setFixedHeight(28);
  }
  // The list runs from y 66 to 232, just above the folder label at 236.
  server_List->setGeometry(10, 66, 470, 166);
  connect(server_List->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { server_ListFocusChanged(); });
  Put(panelServerSelection, QStringLiteral("Kurulum Klasörü"), 10, 236);
  server_Folder = new QLineEdit(panelServerSelection);
  server_Folder->setObjectName("server_Folder");
  server_Folder->setGeometry(10, 252, 470 - 68 - 4, 30);
  server_Folder->setText(QString::fromStdString(GetProgramFilesFolder() + "Velquin"));
  server_FolderSelect = new QPushButton(QStringLiteral("Klasör Seç"), panelServerSelection);
  server_FolderSelect->setObjectName("server_FolderSelect");
  server_FolderSelect->setGeometry(480 - 68, 252, 68, 30);
  connect(server_FolderSelect, &QPushButton::clicked, this, [this] { server_FolderSelectClick(); });
  // An emptied folder must not let the installation start.
  connect(server_Folder, &QLineEdit::textChanged, this, [this] {
    // The folder text controls the button only at stage 0; at stage 1, ShowStage enables it
    // regardless.
    if (FStage == 0) btnNavNext->setEnabled(FSelectedServer && !server_Folder->text().isEmpty());
  });
}

void TfrmVQSetup_ParamsServer::BuildParamsPanel() {
  panelServerParams = AddPanel("panelServerParams", QStringLiteral("Velquin Sunucusu"),
                               QStringLiteral("Sunucu portunuzu ve alternatif portu değiştirebilirsiniz."));
  Put(panelServerParams, QStringLiteral("Cihaz Adı"), 16, 70);
  Put(panelServerParams, QStringLiteral(":"), 100, 70);
  labelDeviceName = Put(panelServerParams, QString(), 110, 70, true);
  labelDeviceName->setObjectName("labelDeviceName");
  Put(panelServerParams, QStringLiteral("IP Adresi"), 16, 90);
  Put(panelServerParams, QStringLiteral(":"), 100, 90);
  labelDeviceIPv4 = Put(panelServerParams, QString(), 110, 90, true);
  labelDeviceIPv4->setObjectName("labelDeviceIPv4");
  Put(panelServerParams, QStringLiteral("Sunucu Adı"), 16, 116);
  setupServer_Caption = new QLineEdit(panelServerParams);
  setupServer_Caption->setObjectName("setupServer_Caption");
  setupServer_Caption->setGeometry(110, 112, 250, 21);
  // Read-only and disabled: the caption and code come only from the selected server.
  setupServer_Caption->setReadOnly(true);
  setupServer_Caption->setEnabled(false);
  Put(panelServerParams, QStringLiteral("Sunucu Kodu"), 16, 142);
  setupServer_Code = new QLineEdit(panelServerParams);
  setupServer_Code->setObjectName("setupServer_Code");
  setupServer_Code->setGeometry(110, 138, 250, 21);
  setupServer_Code->setReadOnly(true);
  setupServer_Code->setEnabled(false);
  Put(panelServerParams, QStringLiteral("Sunucu Portu"), 16, 172);
  // The defaults of 80 and 8080 stay until a server is selected.
  setupServer_Port1 = Port(panelServerParams, "setupServer_Port1", 80, 110, 168);
  Put(panelServerParams, QStringLiteral("-"), 185, 172);
  Note(panelServerParams,
       QStringLiteral("İzin vermediğiniz taktirde internet üzerinden Velquin Sunucusu'na erişilemez."), 195, 166);
  Put(panelServerParams, QStringLiteral("Alternatif Port"), 16, 208);
  setupServer_Port2 = Port(panelServerParams, "setupServer_Port2", 8080, 110, 204);
  Put(panelServerParams, QStringLiteral("-"), 185, 208);
  Note(panelServerParams,
       QStringLiteral("Lokal ağınızın dışında bulunan cihazlarınız ve yöneticileriniz için "
                      "modem/firewall cihazınızda tanımladığınız portları yönlendirmeniz gerekmektedir."),
       195, 202);
}

void TfrmVQSetup_ParamsServer::BuildSetupPanel() {
  panelServerSetup = AddPanel("panelServerSetup", QStringLiteral("Velquin Sunucusu"),
                              QStringLiteral("Kuruluyor..."), &labelTitle, &serverSetup_Desc);
  labelTitle->setObjectName("labelTitle");
  serverSetup_Desc->setObjectName("serverSetup_Desc");
  serverSetupLog = AddInstallViews(panelServerSetup, "serverSetupLog", serverSetup_Desc, 250);
}

void TfrmVQSetup_ParamsServer::FillServerList() {
  // Null when there is no main window, no client or no license. The list then stays empty, so the
  // forward button is never enabled.
  TvqLicense* license = frmVQSetup_Main && frmVQSetup_Main->LicClient()
                            ? frmVQSetup_Main->LicClient()->License()
                            : nullptr;
  if (!license) return;
  const TvqLicenseServers& servers = license->Servers();
  for (size_t i = 0; i < servers.Count(); ++i) {
    const TvqLicenseServer* s = servers[i];
    // FServers grows in step with the model rows, so a row index picks the matching FServers
    // entry.
    FServers.push_back({s->Caption, s->ServerCode, s->Key, s->Port, s->Port2});
    QList<QStandardItem*> row;
    // The four cells hold the caption, the code, and both ports as decimal text.
    for (const std::string& text : {s->Caption, s->ServerCode, std::to_string(s->Port), std::to_string(s->Port2)})
      row.append(new QStandardItem(QString::fromStdString(text)));
    FServerModel->appendRow(row);
  }
}

void TfrmVQSetup_ParamsServer::showEvent(QShowEvent* event) {
  TfrmVQSetup_Page::showEvent(event);
  // Back at the stage it was left at; an installation under way is not started again.
  if (!event->spontaneous() && FStage != 2) ShowStage(FStage);
}

void TfrmVQSetup_ParamsServer::server_ListFocusChanged() {
  const QModelIndex current = server_List->currentIndex();
  // Rejects invalid indexes and any row without an FServers entry.
  const bool hasRow = current.isValid() && current.row() < static_cast<int>(FServers.size());
  btnNavNext->setEnabled(hasRow && !server_Folder->text().isEmpty());
  if (!hasRow) {
    // Clearing the selection makes the folder handler keep the forward button disabled.
    FSelectedServer.reset();
    return;
  }
  FSelectedServer = FServers[current.row()];
  // The key is kept apart from the widgets so StartSetup can pass it to the job.
  setupSrvKey = FSelectedServer->Key;
  setupServer_Caption->setText(QString::fromStdString(FSelectedServer->Caption));
  setupServer_Code->setText(QString::fromStdString(FSelectedServer->ServerCode));
  setupServer_Port1->setValue(FSelectedServer->Port);  // the spin edits bring it into 1..65535
  setupServer_Port2->setValue(FSelectedServer->Port2);
}

void TfrmVQSetup_ParamsServer::server_FolderSelectClick() {
  QString folder = server_Folder->text();
  if (SelectFolder(this, QStringLiteral("Kurulum Klasörü"), QStringLiteral("Seç"), folder))
    server_Folder->setText(folder);
}

void TfrmVQSetup_ParamsServer::timerRefreshTimer() {
  // Refreshed every second at every stage; an unknown computer name shows as empty.
  labelDeviceName->setText(QString::fromStdString(vq::ComputerNameOr("")));
  labelDeviceName->adjustSize();
  labelDeviceIPv4->setText(QString::fromStdString(GetLocalIPAddress()));
  labelDeviceIPv4->adjustSize();
}

void TfrmVQSetup_ParamsServer::ShowStage(int stage) {
  FStage = stage;
  panelServerSelection->setVisible(stage == 0);
  panelServerParams->setVisible(stage == 1);
  panelServerSetup->setVisible(stage == 2);
  // Back is hidden only while installing.
  btnNavBack->setVisible(stage != 2);
  if (stage == 0) {
    server_List->setFocus();
    // Only the caption is reset here; the enabled state is left to the selection and folder
    // handlers.
    btnNavNext->setText(QStringLiteral("İleri >"));
    return;
  }
  if (stage == 1) {
    // Entering stage 1, including on cancel from stage 2, clears completion and downloads and
    // re-enables "Kur".
    FSetupComplete = false;
    setupServer_Port1->setFocus();
    labelTitle->setText(QStringLiteral("Velquin Sunucusu"));
    btnNavNext->setText(QStringLiteral("Kur"));
    btnNavNext->setEnabled(true);
    ResetDownloads();
    return;
  }
  btnNavNext->setText(QStringLiteral("Vazgeç"));
  const QString code = setupServer_Code->text();
  labelTitle->setText(QStringLiteral("Velquin Sunucusu (%1)").arg(code));
  // For the code ABC, the file becomes VelquinSrv-ABC.exe and the title reads "Velquin Sunucusu
  // (ABC)". The service name is derived from that file name.
  svcFileName_Server = "VelquinSrv-" + code.toStdString() + ".exe";
  svcName_Server = ServerServiceName(svcFileName_Server);
  // If the folder cannot be prepared, the page stays in stage 2 without downloading.
  if (PrepareSetupFolder(server_Folder->text())) StartDownloads();
}

void TfrmVQSetup_ParamsServer::StartDownloads() {
  const std::string web = "http://" + vq::DeploymentSettings::Current()->VendorWebHost;
  StartCommonDownloads(web);
  // One program for every server, saved under the server's own name.
  Downloader->Download(nullptr, "Sunucu Yazılımı", web + "/tools/VelquinSrv.exe", FTempFolder + svcFileName_Server);
}

void TfrmVQSetup_ParamsServer::btnNavNextClick() {
  if (FSetupComplete) {
    // After completion, the forward button just closes the wizard.
    if (frmVQSetup_Main) frmVQSetup_Main->close();
    return;
  }
  // Forward goes 0 → 1 → 2, and from 2 ("Vazgeç") back to 1.
  ShowStage(FStage == 2 ? 1 : FStage + 1);
}

void TfrmVQSetup_ParamsServer::btnNavBackClick() {
  if (FStage == 0) {
    if (frmVQSetup_Main) frmVQSetup_Main->navigateBack();
  } else {
    // Back steps down one stage. From stage 0 it leaves the page through navigateBack, which goes
    // to app selection.
    ShowStage(FStage - 1);
  }
}

void TfrmVQSetup_ParamsServer::StartSetup() {
  // Every value is read from the widgets on the UI thread, and the lambda holds its own copy of
  // the job. The worker therefore touches no widget.
  TvqServerSetupJob job;
  job.TempFolder = FTempFolder;
  job.SetupFolder = FSetupFolder;
  job.ServerCode = setupServer_Code->text().toStdString();
  job.Key = setupSrvKey;
  job.Port1 = setupServer_Port1->value();
  job.Port2 = setupServer_Port2->value();
  job.svcFileName_Server = svcFileName_Server;
  job.svcName_Server = svcName_Server;
  // The shortcut is named after the panel title, which includes the server code.
  job.ShortcutName = labelTitle->text().toStdString();
  RunSetup([job](TvqSetupThread& th) { ExecuteServerSetup(th, job); });
}
