/*
 * Runs a toolkit window as a fixed-size QDialog that is centred on the primary screen each time it
 * is shown. TguiWindowForm reports every close through OnClosed; the window then clears its
 * visible flag and raises its close event. Show and ShowModal set the modal flag before asking for
 * visibility, because UpdateVisible reads that flag. For a modal window, UpdateVisible blocks in
 * exec until the dialog closes.
 */
#include "vqGUI.Window.h"

#include <QGuiApplication>
#include <QScreen>

void TguiWindowForm::done(int r) {
  QDialog::done(r);
  // This runs after QDialog::done, so the dialog is already hidden and any exec loop has been told
  // to return.
  if (OnClosed) OnClosed();
}

TguiWindow::TguiWindow() {
  CreateFont();
  FVisible = false;
  FColor = clWhite;
  FParentColor = false;
  FParentFont = false;
  FFont->SetColor(clBlack);
}

TguiWindow::~TguiWindow() {
  // The form's OnClosed lambda captures this, so it is cleared here to keep a later close of the
  // form from calling into a freed component.
  if (TguiWindowForm* f = Form()) f->OnClosed = nullptr;
}

void TguiWindow::CreateGUIObj() {
  auto* form = new TguiWindowForm();
  form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  form->setAutoFillBackground(true);
  form->resize(185, 41);
  SetGUIObj(form);
  form->OnClosed = [this] {
    FVisible = false;
    guiSafeCall(FOnClose, this);
  };
  // The widget pointer is cleared only when it still names this form or is already null, so a
  // replacement widget stays untouched.
  QObject::connect(form, &QObject::destroyed, [this, form] {
    if (FGUIObj.data() == form || FGUIObj.isNull()) {
      FGUIDestroyed = true;
      FGUIObj.clear();
    }
  });
}

void TguiWindow::UpdateColor() {
  if (!Form()) return;
  QPalette pal = Form()->palette();
  pal.setColor(QPalette::Window, ToQColor(FColor));
  Form()->setPalette(pal);
}

void TguiWindow::UpdateText() {
  if (Form()) Form()->setWindowTitle(QString::fromStdString(FText));
}

void TguiWindow::CentreOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !Form()) return;
  QRect avail = screen->availableGeometry();
  QSize s = Form()->frameGeometry().size();
  // For example, an available area of 1920x1040 at the origin has centre (959,519). A frame of
  // 185x41 then moves to (867,499).
  Form()->move(avail.center() - QPoint(s.width() / 2, s.height() / 2));
}

void TguiWindow::UpdateVisible() {
  TguiWindowForm* form = Form();
  if (!form) return;
  if (!FVisible) {
    form->hide();
    return;
  }
  CentreOnScreen();
  // FInModal stops a second exec when visibility is pushed again while the modal loop is running.
  if (FModal && !FInModal) {
    FInModal = true;
    form->setWindowModality(Qt::ApplicationModal);
    QPointer<TguiWindowForm> guard(form);
    form->exec();
    // The component may be gone by now if a handler freed it; touch nothing then.
    if (!guard) return;
    // After the dialog closes the flags are reset, so the next Show opens a non-modal window
    // unless ShowModal is called again.
    FInModal = false;
    FModal = false;
    FVisible = false;
  } else if (!FModal) {
    form->show();
  }
}

void TguiWindow::Show() {
  FModal = false;
  SetVisible(true);
}

void TguiWindow::Hide() {
  SetVisible(false);
}

void TguiWindow::ShowModal() {
  FModal = true;
  SetVisible(true);
}

void TguiWindow::Close() {
  if (Form()) Form()->close();
}
