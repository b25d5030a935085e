/*
 * Builds the first wizard page, where the user picks the console or the server, and hands that
 * choice to the main form. Next stays disabled until either radio button is clicked, and Back is
 * hidden. Clicking Next reads which button is checked and calls SelectConsole or SelectServer on
 * the main form. When the main form global is unset, neither button does anything.
 */
#include "ufrmVQSetup_SelectApp.h"

#include "ufrmVQSetup_Main.h"

TfrmVQSetup_SelectApp* frmVQSetup_SelectApp = nullptr;

TfrmVQSetup_SelectApp::TfrmVQSetup_SelectApp(QWidget* parent)
    : TfrmVQSetup_Page(parent, QStringLiteral("Uygulama Seç"),
                       QStringLiteral("Hangi uygulamayı kurmak istiyorsunuz?"),
                       QStringLiteral("İleri >")) {
  setObjectName("frmVQSetup_SelectApp");
  AddLabel("Label4", 24, 75, QStringLiteral("Velquin Console"), true);
  AddLabel("Label5", 32, 90,
           QStringLiteral("- Cihazlarınızı görmek ve yönetmek için kullanacağınız yönetim yazılımıdır."));
  AddLabel("Label7", 24, 139, QStringLiteral("Velquin Server kuracaksaknız"), true);
  AddLabel("Label6", 32, 155,
           QStringLiteral("- Velquin Console ve Terminal uygulamarının birbiryle haberleşmesini sağlar. "));
  AddLabel("Label8", 32, 171,
           QStringLiteral("- Kurulum yapılacak olan bu bilgisayarın sürekli açık kalması gerekmektedir."));
  AddLabel("Label9", 32, 187,
           QStringLiteral("- Bu bilgisayarın kapalı olduğu zamanlarda terminallerle bağlantı kuramayacaksınız."));
  AddLabel("Label2", 16, 228,
           QStringLiteral("Kurulum yapmak istediğiniz uygulamayı seçerek İleri düğmesine tıklayınız"), true);
  chConsole = new QRadioButton(QStringLiteral("Velquin Console"), this);
  chConsole->setObjectName("chConsole");
  chConsole->setGeometry(16, 244, 200, 17);
  chServer = new QRadioButton(QStringLiteral("Velquin Server"), this);
  chServer->setObjectName("chServer");
  chServer->setGeometry(16, 265, 200, 17);
  // Next starts disabled so the page cannot advance with neither choice made. Radio buttons under
  // one parent are auto-exclusive, so once either is clicked one stays checked and Next can stay
  // enabled.
  btnNavNext->setEnabled(false);
  btnNavBack->setVisible(false);
  connect(chConsole, &QRadioButton::clicked, this, [this] { chConsoleClick(); });
  // Both buttons share chConsoleClick, which only enables Next. The chosen application is read
  // from the checked state when Next is clicked, not from which button was clicked.
  connect(chServer, &QRadioButton::clicked, this, [this] { chConsoleClick(); });
  connect(btnNavNext, &QPushButton::clicked, this, [this] { btnNavNextClick(); });
  // Back is hidden, but a click would still go to the main form's navigateBack.
  connect(btnNavBack, &QPushButton::clicked, this, [this] { btnNavBackClick(); });
}

void TfrmVQSetup_SelectApp::chConsoleClick() {
  btnNavNext->setEnabled(true);
}

// The console is tested first, then the server. With neither checked, Next does nothing.
void TfrmVQSetup_SelectApp::btnNavNextClick() {
  if (!frmVQSetup_Main) return;
  if (chConsole->isChecked())
    frmVQSetup_Main->SelectConsole();
  else if (chServer->isChecked())
    frmVQSetup_Main->SelectServer();
}

void TfrmVQSetup_SelectApp::btnNavBackClick() {
  if (frmVQSetup_Main) frmVQSetup_Main->navigateBack();
}
