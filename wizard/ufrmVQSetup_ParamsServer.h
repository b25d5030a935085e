#pragma once
// The server page: server and folder choice (stage 0), ports (stage 1), installation (stage 2).
// The server list comes from the signed-in account; until the account client is wired in the
// list stays empty.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>

#include "ufrmVQSetup_Page.h"

class TfrmVQSetup_ParamsServer : public TfrmVQSetup_Page {
 public:
  explicit TfrmVQSetup_ParamsServer(QWidget* parent);

  void btnNavNextClick();
  void btnNavBackClick();
  int PageStage() const { return FStage; }

  QWidget* panelServerSelection = nullptr;
  QTreeView* server_List = nullptr;
  QLineEdit* server_Folder = nullptr;
  QPushButton* server_FolderSelect = nullptr;
  QWidget* panelServerParams = nullptr;
  QLabel* labelDeviceName = nullptr;
  QLabel* labelDeviceIPv4 = nullptr;
  QLineEdit* setupServer_Caption = nullptr;
  QLineEdit* setupServer_Code = nullptr;
  QSpinBox* setupServer_Port1 = nullptr;
  QSpinBox* setupServer_Port2 = nullptr;
  QWidget* panelServerSetup = nullptr;
  QLabel* labelTitle = nullptr;
  QLabel* serverSetup_Desc = nullptr;
  QPlainTextEdit* serverSetupLog = nullptr;
  QTreeView* DownloadList = nullptr;
  QTimer* timerRefresh = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* AddPanel(const char* name, const QString& title, const QString& description,
                    QLabel** titleLabel = nullptr, QLabel** descLabel = nullptr);
  void ShowStage(int stage);
  void server_ListFocusChanged();
  void timerRefreshTimer();

  int FStage = 0;
  bool FSetupComplete = false;
};

extern TfrmVQSetup_ParamsServer* frmVQSetup_ParamsServer;
