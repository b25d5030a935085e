#pragma once
// The console page: folder choice (stage 0), then installation (stage 1).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>

#include <memory>

#include "download/vqHttpDownloader.h"
#include "ufrmVQSetup_Page.h"
#include "vqDownloadListModel.h"
#include "vqSetupThread.h"

class TfrmVQSetup_ParamsConsole : public TfrmVQSetup_Page {
 public:
  explicit TfrmVQSetup_ParamsConsole(QWidget* parent);
  ~TfrmVQSetup_ParamsConsole() override;

  void btnNavNextClick();
  void btnNavBackClick();
  void console_FolderSelectClick();
  int PageStage() const { return FStage; }
  const std::string& SetupFolder() const { return FSetupFolder; }

  QWidget* panelConsoleFolder = nullptr;
  QLineEdit* console_Folder = nullptr;
  QPushButton* console_FolderSelect = nullptr;
  QWidget* panelConsoleSetup = nullptr;
  QLabel* consoleSetupTitle = nullptr;
  QLabel* consoleSetup_Desc = nullptr;
  QPlainTextEdit* consoleSetupLog = nullptr;
  QTreeView* DownloadList = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowStage(int stage);
  void SetupLog(const QString& text);

  int FStage = 0;
  std::string FTempFolder;
  std::string FSetupFolder;
  bool FSetupComplete = false;
  TvqDownloadListModel* FDownloadModel = nullptr;
  std::unique_ptr<TvqHttpDownloader> Downloader;
  std::unique_ptr<TvqSetupThread> thSetup;

  void DownloadItemEvent(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action);
  void StartSetup();
  void Execute(TvqSetupThread& th, const std::string& temp, const std::string& folder);
  void SetupCompleted();
  void SetupFailed();

 public:
  bool SetupComplete() const { return FSetupComplete; }
  TvqDownloadListModel* DownloadModel() const { return FDownloadModel; }

  const std::string svcName_Update = "VelquinUpdateSvc";
  const std::string FileName_Console = "VelquinMgr.exe";
  const std::string svcFileName_Update = "VelquinUpdateSvc.exe";
};

// The system's folder picker; true with the chosen folder when the user confirms.
bool SelectFolder(QWidget* parent, const QString& title, const QString& okText, QString& folder);

extern TfrmVQSetup_ParamsConsole* frmVQSetup_ParamsConsole;
