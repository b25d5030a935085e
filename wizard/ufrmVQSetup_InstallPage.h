#pragma once
// What the console and server pages share once the user presses "Kur": the installation log,
// the list of downloads, the downloads every installation needs, the worker and the end states.
// UI thread; the worker reaches the page only through its synchronous status calls.
#include <QPlainTextEdit>
#include <QTreeView>

#include <memory>
#include <string>

#include "download/vqHttpDownloader.h"
#include "ufrmVQSetup_Page.h"
#include "vqDownloadListModel.h"
#include "vqSetupThread.h"

class TfrmVQSetup_InstallPage : public TfrmVQSetup_Page {
 public:
  bool SetupComplete() const { return FSetupComplete; }
  const std::string& SetupFolder() const { return FSetupFolder; }
  TvqDownloadListModel* DownloadModel() const { return FDownloadModel; }
  // Adds a line unless it repeats the last one.
  void SetupLog(const QString& text);

  QTreeView* DownloadList = nullptr;

  const std::string svcName_Update = "VelquinUpdateSvc";
  const std::string svcFileName_Update = "VelquinUpdateSvc.exe";

 protected:
  TfrmVQSetup_InstallPage(QWidget* parent, const QString& title, const QString& description,
                          const QString& nextCaption);
  ~TfrmVQSetup_InstallPage() override;

  // The installation stage's log and list, placed on its panel; desc shows the outcome.
  QPlainTextEdit* AddInstallViews(QWidget* panel, const char* logName, QLabel* desc, int firstColumnWidth);
  // The downloader and the worker report to this page: derived pages stop them first.
  void StopWork();
  // Empties the download list for a new attempt.
  void ResetDownloads();
  // Takes the folder the user chose; when it cannot be created, says so and offers "< Geri".
  bool PrepareSetupFolder(const QString& folder);
  // The downloads every installation needs; the page then adds its own program.
  void StartCommonDownloads(const std::string& webRoot);
  void RunSetup(TvqSetupThread::TSteps steps);

  // The stage at which the finished downloads start the installation, and how it starts.
  virtual int InstallStage() const = 0;
  virtual void StartSetup() = 0;

  int FStage = 0;
  std::string FTempFolder;
  std::string FSetupFolder;
  bool FSetupComplete = false;
  std::unique_ptr<TvqHttpDownloader> Downloader;

 private:
  void DownloadItemEvent(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action);
  void SetupCompleted();
  void SetupFailed();

  QPlainTextEdit* FLog = nullptr;
  QLabel* FSetupDesc = nullptr;
  TvqDownloadListModel* FDownloadModel = nullptr;
  std::unique_ptr<TvqSetupThread> thSetup;
};
