/*
 * Builds the wizard's sign-in page and the pluggable sign-in screen it hosts. A function-local
 * static holds the screen factory; SetSignInScreenFactory replaces it, and each page constructor
 * calls it once with the page as owner. The page then gives the screen its text colour and a
 * success handler, and calls Start, in that order. The handler moves the main window on to app
 * selection only while the wizard is at the login stage. The development screen is a single button
 * whose click raises the success handler with the button as sender.
 */
#include "ufrmVQSetup_Logon.h"

#include <QPointer>

#include "gui/vqGUITypes.h"
#include "ufrmVQSetup_Main.h"

TfrmVQSetup_Logon* frmVQSetup_Logon = nullptr;

namespace {
// Function-local static, so the factory exists on first use whatever order other files' statics
// are initialised in.
TvqSignInScreenFactory& Factory() {
  static TvqSignInScreenFactory factory;
  return factory;
}

class TDevelopmentSignInScreen : public TvqSignInScreen {
 public:
  explicit TDevelopmentSignInScreen(QWidget* owner) : FButton(new QPushButton(owner)) {
    FButton->setObjectName("btnDevSignIn");
    FButton->setText(QStringLiteral("Oturum Aç"));
    FButton->setGeometry(170, 150, 150, 27);
    // The button is the connection's context object, so the connection dies with the button and
    // the lambda's captured this is not reached after that.
    QObject::connect(FButton, &QPushButton::clicked, FButton, [this] {
      // Until SetOnSuccess has been called, the handler is empty and a click does nothing.
      if (FOnSuccess) FOnSuccess(FButton);
    });
  }
  // QPointer goes null if the owner page has already deleted the button among its children; delete
  // on that null pointer does nothing.
  ~TDevelopmentSignInScreen() override { delete FButton.data(); }
  void SetFontColor(TColor) override {}
  void SetOnSuccess(std::function<void(QObject*)> handler) override { FOnSuccess = std::move(handler); }
  void Start() override { FButton->show(); }

 private:
  QPointer<QPushButton> FButton;
  std::function<void(QObject*)> FOnSuccess;
};
}  // namespace

void SetSignInScreenFactory(TvqSignInScreenFactory factory) {
  Factory() = std::move(factory);
}

std::unique_ptr<TvqSignInScreen> CreateDevelopmentSignInScreen(QWidget* owner) {
  return std::make_unique<TDevelopmentSignInScreen>(owner);
}

TfrmVQSetup_Logon::TfrmVQSetup_Logon(QWidget* parent)
    : TfrmVQSetup_Page(parent, QStringLiteral("Velquin Kurulum Sihirbazı'na Hoşgeldiniz"),
                       QStringLiteral("Kuruluma devam etmek için oturum açmalısınız.")) {
  setObjectName("frmVQSetup_Logon");
  // With an empty factory, or a factory that returns null, the page shows only its title and
  // description, and SignInScreen() returns null.
  if (!Factory()) return;
  guiScreenSingIn = Factory()(this);
  if (!guiScreenSingIn) return;
  // The screen takes the page palette's text colour so its text matches the page labels.
  guiScreenSingIn->SetFontColor(FromQColor(palette().color(QPalette::WindowText)));
  // The handler is installed before Start, so any success the screen reports from Start onward
  // reaches the page.
  guiScreenSingIn->SetOnSuccess([this](QObject* sender) { Logon_OnSuccess(sender); });
  guiScreenSingIn->Start();
}

TfrmVQSetup_Logon::~TfrmVQSetup_Logon() {
  // The screen goes before the page's widgets: it may still refer to them.
  auto screen = std::move(guiScreenSingIn);
  screen.reset();
}

void TfrmVQSetup_Logon::Logon_OnSuccess(QObject*) {
  // Advances only from ssLogin. A success arriving with no main window, or after the wizard has
  // left the login stage, is ignored.
  if (frmVQSetup_Main && frmVQSetup_Main->Stage() == ssLogin) frmVQSetup_Main->SelectApp();
}
