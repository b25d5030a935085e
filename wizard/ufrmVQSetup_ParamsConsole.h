/*
 * Declares the console installation page, a TfrmVQSetup_InstallPage with two stages in FStage: 0
 * chooses the folder, and 1 runs the installation, which InstallStage reports as the install
 * stage. The page's widgets are public fields. FileName_Console names the program that is
 * downloaded, checked, copied and started. SelectFolder is the folder picker the server page also
 * uses.
 */
#pragma once
// The console page: folder choice (stage 0), then installation (stage 1).
#include <QLineEdit>

#include "ufrmVQSetup_InstallPage.h"

class TfrmVQSetup_ParamsConsole : public TfrmVQSetup_InstallPage {
 public:
  explicit TfrmVQSetup_ParamsConsole(QWidget* parent);
  ~TfrmVQSetup_ParamsConsole() override;

  void btnNavNextClick();
  void btnNavBackClick();
  void console_FolderSelectClick();
  int PageStage() const { return FStage; }

  QWidget* panelConsoleFolder = nullptr;
  QLineEdit* console_Folder = nullptr;
  QPushButton* console_FolderSelect = nullptr;
  QWidget* panelConsoleSetup = nullptr;
  QLabel* consoleSetupTitle = nullptr;
  QLabel* consoleSetup_Desc = nullptr;
  QPlainTextEdit* consoleSetupLog = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowStage(int stage);
  int InstallStage() const override { return 1; }
  void StartSetup() override;
  void Execute(TvqSetupThread& th, const std::string& temp, const std::string& folder);

 public:
  const std::string FileName_Console = "VelquinMgr.exe";
};

// The system's folder picker; true with the chosen folder when the user confirms.
bool SelectFolder(QWidget* parent, const QString& title, const QString& okText, QString& folder);

extern TfrmVQSetup_ParamsConsole* frmVQSetup_ParamsConsole;
