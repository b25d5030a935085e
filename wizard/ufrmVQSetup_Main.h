#pragma once
// The wizard window: the banner on the left and one page at a time on the right, chosen by the
// stage. Pages are created the first time their stage is entered and then only shown or hidden.
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

class TvqLicense;

enum TvqSetupStage {
  ssNotReady,
  ssLogin,
  ssSelectApp,
  ssSetupParamsConsole,
  ssSetupParamsServer,
  ssFinish
};

// What the window needs of the account client: switched on at creation, ended when freed; the
// server page reads the signed-in account's servers from its account data (UI thread).
class TvqSetupAccountClient {
 public:
  virtual ~TvqSetupAccountClient() = default;
  virtual void SetActive(bool active) = 0;
  // The account data of the signed-in user; null when there is none.
  virtual TvqLicense* License() const { return nullptr; }
};
using TvqSetupAccountClientFactory = std::function<std::unique_ptr<TvqSetupAccountClient>()>;
// The program sets it before the window is built; empty: the window runs without one.
void SetSetupAccountClientFactory(TvqSetupAccountClientFactory factory);

class TfrmVQSetup_Main : public QWidget {
 public:
  TfrmVQSetup_Main();
  ~TfrmVQSetup_Main() override;

  void SelectApp() { ChangeStage(ssSelectApp); }
  void SelectConsole() { ChangeStage(ssSetupParamsConsole); }
  void SelectServer() { ChangeStage(ssSetupParamsServer); }
  void SelectFinish() { ChangeStage(ssFinish); }
  void navigateBack();

  TvqSetupStage Stage() const { return FStage; }
  TvqSetupAccountClient* LicClient() const { return FLicClient.get(); }

  QLabel* Image1 = nullptr;
  QWidget* panelForms = nullptr;

 private:
  void FormCreate();
  void FormDestroy();
  void ChangeStage(TvqSetupStage stage);
  template <class TPage>
  void EnsurePage(TPage*& page);

  TvqSetupStage FStage = ssNotReady;
  std::unique_ptr<TvqSetupAccountClient> FLicClient;
};

extern TfrmVQSetup_Main* frmVQSetup_Main;
