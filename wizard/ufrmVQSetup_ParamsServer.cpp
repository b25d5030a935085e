#include "ufrmVQSetup_ParamsServer.h"

#include <QStandardItemModel>

#include <QShowEvent>

#include "app/vqUtils.h"
#include "device/vqDeviceFacts.h"
#include "ufrmVQSetup_Main.h"
#include "ufrmVQSetup_ParamsConsole.h"

TfrmVQSetup_ParamsServer* frmVQSetup_ParamsServer = nullptr;

namespace {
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
  s->setRange(1, 65535);
  s->setValue(value);
  s->setGeometry(x, y, 70, 21);
  return s;
}

QTreeView* List(QWidget* parent, const char* name, const QStringList& columns,
                const QList<int>& widths) {
  auto* view = new QTreeView(parent);
  view->setObjectName(name);
  view->setRootIsDecorated(false);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* model = new QStandardItemModel(0, columns.size(), view);
  model->setHorizontalHeaderLabels(columns);
  view->setModel(model);
  for (int i = 0; i < widths.size(); ++i) view->setColumnWidth(i, widths[i]);
  return view;
}
}  // namespace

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
    : TfrmVQSetup_Page(parent, QStringLiteral("Velquin Sunucusu"), QString(), QStringLiteral("İleri >")) {
  setObjectName("frmVQSetup_ParamsServer");
  stageTitle->hide();
  stageDescription->hide();

  panelServerSelection = AddPanel(
      "panelServerSelection", QStringLiteral("Velquin Sunucusu"),
      QStringLiteral("Kurulum yapılmasını istediğiniz sunucuyu ve kurulum klasörünü belirtebilirsiniz."));
  server_List = List(panelServerSelection, "server_List",
                     {QStringLiteral("Sunucu Adı"), QStringLiteral("Sunucu Kodu"),
                      QStringLiteral("Port"), QStringLiteral("Port")},
                     {230, 140, 50, 50});
  server_List->setGeometry(10, 56, 470, 171);
  Put(panelServerSelection, QStringLiteral("Kurulum Klasörü"), 10, 232);
  server_Folder = new QLineEdit(panelServerSelection);
  server_Folder->setObjectName("server_Folder");
  server_Folder->setGeometry(10, 249, 470 - 68 - 4, 30);
  server_Folder->setText(QString::fromStdString(GetProgramFilesFolder() + "Velquin"));
  server_FolderSelect = new QPushButton(QStringLiteral("Klasör Seç"), panelServerSelection);
  server_FolderSelect->setObjectName("server_FolderSelect");
  server_FolderSelect->setGeometry(480 - 68, 249, 68, 30);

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
  setupServer_Caption->setReadOnly(true);
  setupServer_Caption->setEnabled(false);
  Put(panelServerParams, QStringLiteral("Sunucu Kodu"), 16, 142);
  setupServer_Code = new QLineEdit(panelServerParams);
  setupServer_Code->setObjectName("setupServer_Code");
  setupServer_Code->setGeometry(110, 138, 250, 21);
  setupServer_Code->setReadOnly(true);
  setupServer_Code->setEnabled(false);
  Put(panelServerParams, QStringLiteral("Sunucu Portu"), 16, 172);
  setupServer_Port1 = Port(panelServerParams, "setupServer_Port1", 80, 110, 168);
  Put(panelServerParams, QStringLiteral("-"), 185, 172);
  auto* note1 = Put(panelServerParams,
                    QStringLiteral("İzin vermediğiniz taktirde internet üzerinden Velquin Sunucusu'na erişilemez."),
                    195, 166);
  note1->setWordWrap(true);
  note1->setFixedWidth(285);
  note1->adjustSize();
  Put(panelServerParams, QStringLiteral("Alternatif Port"), 16, 208);
  setupServer_Port2 = Port(panelServerParams, "setupServer_Port2", 8080, 110, 204);
  Put(panelServerParams, QStringLiteral("-"), 185, 208);
  auto* note2 = Put(panelServerParams,
                    QStringLiteral("Lokal ağınızın dışında bulunan cihazlarınız ve yöneticileriniz için "
                                   "modem/firewall cihazınızda tanımladığınız portları yönlendirmeniz gerekmektedir."),
                    195, 202);
  note2->setWordWrap(true);
  note2->setFixedWidth(285);
  note2->adjustSize();

  panelServerSetup = AddPanel("panelServerSetup", QStringLiteral("Velquin Sunucusu"),
                              QStringLiteral("Kuruluyor..."), &labelTitle, &serverSetup_Desc);
  labelTitle->setObjectName("labelTitle");
  serverSetup_Desc->setObjectName("serverSetup_Desc");
  serverSetupLog = new QPlainTextEdit(panelServerSetup);
  serverSetupLog->setObjectName("serverSetupLog");
  serverSetupLog->setReadOnly(true);
  serverSetupLog->setGeometry(10, 56, 470, 292 - 56 - 94 - 3);
  DownloadList = List(panelServerSetup, "DownloadList",
                      {QStringLiteral("İndirilen"), QStringLiteral("İlerleme"), QStringLiteral("Durum")},
                      {250, 120, 100});
  DownloadList->setGeometry(0, 292 - 94, 490, 94);
  DownloadList->setVisible(false);

  timerRefresh = new QTimer(this);
  timerRefresh->setInterval(1000);
  connect(timerRefresh, &QTimer::timeout, this, [this] { timerRefreshTimer(); });
  btnNavNext->setEnabled(false);
  connect(btnNavNext, &QPushButton::clicked, this, [this] { btnNavNextClick(); });
  connect(btnNavBack, &QPushButton::clicked, this, [this] { btnNavBackClick(); });
  connect(server_FolderSelect, &QPushButton::clicked, this, [this] {
    QString folder = server_Folder->text();
    if (SelectFolder(this, QStringLiteral("Kurulum Klasörü"), QStringLiteral("Seç"), folder))
      server_Folder->setText(folder);
    server_ListFocusChanged();
  });
  connect(server_Folder, &QLineEdit::textChanged, this, [this] { server_ListFocusChanged(); });
  ShowStage(0);
}

void TfrmVQSetup_ParamsServer::showEvent(QShowEvent* event) {
  TfrmVQSetup_Page::showEvent(event);
  timerRefreshTimer();
  timerRefresh->start();
  if (!event->spontaneous()) ShowStage(0);
}

void TfrmVQSetup_ParamsServer::hideEvent(QHideEvent* event) {
  TfrmVQSetup_Page::hideEvent(event);
  timerRefresh->stop();
}

void TfrmVQSetup_ParamsServer::server_ListFocusChanged() {
  btnNavNext->setEnabled(server_List->currentIndex().isValid() && !server_Folder->text().isEmpty());
}

void TfrmVQSetup_ParamsServer::timerRefreshTimer() {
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
  btnNavBack->setVisible(stage != 2);
  if (stage == 0) {
    btnNavNext->setText(QStringLiteral("İleri >"));
    server_ListFocusChanged();
  } else if (stage == 1) {
    FSetupComplete = false;
    btnNavNext->setText(QStringLiteral("Kur"));
    btnNavNext->setEnabled(true);
    setupServer_Port1->setFocus();
  } else {
    btnNavNext->setText(QStringLiteral("Vazgeç"));
    btnNavNext->setEnabled(true);
    serverSetup_Desc->setText(QStringLiteral("Kuruluyor..."));
    serverSetupLog->clear();
  }
}

void TfrmVQSetup_ParamsServer::btnNavNextClick() {
  if (FSetupComplete) {
    if (frmVQSetup_Main) frmVQSetup_Main->close();
    return;
  }
  ShowStage(FStage == 2 ? 1 : FStage + 1);
}

void TfrmVQSetup_ParamsServer::btnNavBackClick() {
  if (FStage == 0) {
    if (frmVQSetup_Main) frmVQSetup_Main->navigateBack();
  } else {
    ShowStage(FStage - 1);
  }
}
