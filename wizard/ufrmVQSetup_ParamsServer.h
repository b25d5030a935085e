#pragma once
// The server page: server and folder choice (stage 0), ports (stage 1), installation (stage 2).
// The server list comes from the signed-in account when the page is created. UI thread; the
// worker reaches the page only through its synchronous status calls.
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ufrmVQSetup_InstallPage.h"

// One row of the server list: a copy of the account's server taken when the list was filled, so
// a row stays sound when the account data changes later.
struct TvqSetupServerRow {
  std::string Caption, ServerCode, Key;
  int Port = 0, Port2 = 0;
};

// What the worker needs, fixed when the installation stage began.
struct TvqServerSetupJob {
  std::string TempFolder, SetupFolder;
  std::string ServerCode, Key;
  int Port1 = 0, Port2 = 0;
  std::string svcFileName_Server, svcName_Server, ShortcutName;
};

class TfrmVQSetup_ParamsServer : public TfrmVQSetup_InstallPage {
 public:
  explicit TfrmVQSetup_ParamsServer(QWidget* parent);
  ~TfrmVQSetup_ParamsServer() override;

  void btnNavNextClick();
  void btnNavBackClick();
  int PageStage() const { return FStage; }
  const std::optional<TvqSetupServerRow>& SelectedServer() const { return FSelectedServer; }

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
  QTimer* timerRefresh = nullptr;

  std::string svcFileName_Server;
  std::string svcName_Server;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildSelectionPanel();
  void BuildParamsPanel();
  void BuildSetupPanel();
  QWidget* AddPanel(const char* name, const QString& title, const QString& description,
                    QLabel** titleLabel = nullptr, QLabel** descLabel = nullptr);
  void FillServerList();
  void ShowStage(int stage);
  void StartDownloads();
  void server_ListFocusChanged();
  void server_FolderSelectClick();
  void timerRefreshTimer();
  int InstallStage() const override { return 2; }
  void StartSetup() override;

  std::optional<TvqSetupServerRow> FSelectedServer;
  std::string setupSrvKey;
  std::vector<TvqSetupServerRow> FServers;
  QStandardItemModel* FServerModel = nullptr;
};

// The worker's steps (on its own thread) and the parameter file it writes.
void ExecuteServerSetup(TvqSetupThread& th, const TvqServerSetupJob& job);
bool WriteServerParams(const TvqServerSetupJob& job);

namespace vq {
// The pause after stopping or uninstalling an earlier service (3 s); tests shorten it.
void SetServerSetupPause(std::chrono::milliseconds pause);
}  // namespace vq

extern TfrmVQSetup_ParamsServer* frmVQSetup_ParamsServer;
