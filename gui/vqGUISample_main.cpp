// Builds a sample screen with the toolkit (a sign-in form in the wizard's window layout) and
// saves a screenshot of it.
//   vqgui_sample [screenshot.png] [--show]   (--show: in a real window, then a modal window too)
//   vqgui_sample sheet.png --icons           (every image at 48 pixels)
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cstdio>

#include "vqGUI.ActivityBar.h"
#include "vqGUI.Button.h"
#include "vqGUI.ComboBox.h"
#include "vqGUI.HeaderPanel.h"
#include "vqGUI.LinkText.h"
#include "vqGUI.SpinEdit.h"
#include "vqGUI.TextEdit.h"
#include "vqGUI.Window.h"

namespace {

// A sheet of every compiled-in image at 48 pixels, for checking them by eye.
bool IconSheet(const QString& out) {
  // The image names come from the resource tree, so the resources must be registered before the
  // listing.
  vq::EnsureGUIResources();
  QStringList names = QDir(QStringLiteral(":/vqimg")).entryList(QStringList{QStringLiteral("*_48.png")});
  // Each cell is 88 pixels square: a 48-pixel image with 20 pixels on each side, and a label below
  // it.
  const int cell = 88, cols = 10;
  // The row count rounds up: 23 images give (23 + 9) / 10 = 3 rows, a sheet 880 by 264. With no
  // images the height is 0, the image is null and the save below fails, so the program exits with
  // 1.
  QImage sheet(cols * cell, int((names.size() + cols - 1) / cols) * cell, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  QFont f;
  f.setPixelSize(8);
  p.setFont(f);
  for (int i = 0; i < names.size(); ++i) {
    QRect r((i % cols) * cell, (i / cols) * cell, cell, cell);
    // The image is drawn 20 pixels in from the cell's left edge (centred, since 20 + 48 + 20 = 88)
    // and 6 pixels down.
    p.drawImage(r.left() + 20, r.top() + 6, QImage(QStringLiteral(":/vqimg/") + names[i]));
    // Keeps the part after the first underscore and drops the 7-character "_48.png" ending:
    // "ACTIONIMG_EDIT_48.png" becomes "EDIT".
    QString label = names[i].section(QLatin1Char('_'), 1).chopped(7);
    p.setPen(Qt::darkGray);
    // The label box starts 58 pixels down, below the image that ends at 6 + 48 = 54, and wraps
    // anywhere so long names stay inside the cell.
    p.drawText(r.adjusted(2, 58, -2, 0), Qt::AlignHCenter | Qt::TextWrapAnywhere, label);
  }
  p.end();
  return sheet.save(out, "PNG");
}

// A modal window of the toolkit (as the account creation screen opens one), grabbed while open.
bool ShowDialog(const QString& out) {
  // The handler and every component live on this stack frame; the timer lambdas below capture them
  // by reference, which holds only because ShowModal does not return until the window is closed.
  TguiHandler handler;
  TguiWindow* window = handler.CreateComponent<TguiWindow>(nullptr, "GUIWindow", gui_alNone);
  // The window has no parent and no alignment, so this explicit size is its final size.
  window->SetSize(500, 500);
  window->SetText("Yeni Hesap Oluştur");
  TguiHeaderPanel* header = handler.CreateComponent<TguiHeaderPanel>(window, "Header", gui_alTop);
  header->SetBevelEdges({gui_beBottom});
  header->Title()->SetText("Kurum Bilgileri");
  header->Description()->SetText("Kurum ünvanınız kullanıcı ekranlarında görüntülenecektir.");
  header->SetImageName("ActionImg_Edit");
  // The stage fills what the header at the top and the action panel at the bottom leave free.
  TguiPanel* stage = handler.CreateComponent<TguiPanel>(window, "Stage_Customer", gui_alClient);
  TguiText* typeLabel = stage->CreateComponent<TguiText>("Customer_Type_Label", gui_alTop);
  typeLabel->SetAlignWithMargins(true);
  typeLabel->Margins().SetBounds(20, 20, 20, 3);
  typeLabel->SetText("Kuruluş Türü");
  TguiComboBox* type = stage->CreateComponent<TguiComboBox>("Customer_Type", gui_alTop);
  type->SetAlignWithMargins(true);
  type->Margins().SetBounds(20, 3, 20, 0);
  // A list-only choice; the item index picks the first entry as shown.
  type->SetEditVisible(false);
  type->Items().Assign({"Şirket", "Şahıs"});
  type->SetItemIndex(0);
  TguiText* countLabel = stage->CreateComponent<TguiText>("Count_Label", gui_alTop);
  countLabel->SetAlignWithMargins(true);
  countLabel->Margins().SetBounds(20, 10, 20, 3);
  countLabel->SetText("Cihaz Sayısı");
  TguiSpinEdit* count = stage->CreateComponent<TguiSpinEdit>("Count", gui_alTop);
  count->SetAlignWithMargins(true);
  count->Margins().SetBounds(20, 3, 20, 0);
  // The range is set before the value, so 5 lands inside 1..100.
  count->SetMinValue(1);
  count->SetMaxValue(100);
  count->SetValue(5);
  TguiPanel* actions = handler.CreateComponent<TguiPanel>(window, "ActionsContainer", gui_alBottom);
  actions->SetBevelEdges({gui_beTop});
  // Keeps the panel's current width and fixes the height at 46 pixels.
  actions->SetSize(actions->Size()->Width(), 46);
  TguiButton* prev = actions->CreateComponent<TguiButton>("btnPrev", gui_alRight);
  prev->SetAlignWithMargins(true);
  prev->Margins().SetBounds(0, 4, 4, 4);
  prev->SetText("< Geri");
  TguiButton* next = actions->CreateComponent<TguiButton>("btnNext", gui_alRight);
  next->SetAlignWithMargins(true);
  next->Margins().SetBounds(0, 4, 4, 4);
  // SetAlign parks a right-aligned component at x 0; this moves btnNext past btnPrev, so the
  // alignment places it differently from creation order.
  next->SetPos(QPoint(actions->Size()->Width(), 0));
  next->SetDefault(true);
  next->SetText("İleri >");
  // Colour writes pass down and recompute border colours, so borders are coloured last.
  header->SetBorderColor(RGBColor(220, 220, 220));
  actions->SetBorderColor(RGBColor(220, 220, 220));

  bool saved = false;
  // Focus is given after 300 ms, once the modal loop is running, so the screenshot shows a focused
  // spin edit.
  QTimer::singleShot(300, [&] { count->SetFocus(); });
  // At 1000 ms the window is grabbed, saved and closed; closing it is what lets ShowModal return.
  QTimer::singleShot(1000, [&] {
    QPixmap shot = window->GUIObj()->grab();
    saved = shot.save(out, "PNG");
    QPoint at = window->GUIObj()->pos();
    std::printf("%s %s (%dx%d at %d,%d)\n", saved ? "saved" : "FAILED to save", qPrintable(out), shot.width(),
                shot.height(), at.x(), at.y());
    window->Close();
  });
  window->ShowModal();
  // Still false if the grab never ran or the save failed.
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The output file defaults to "gui-sample.png" when no argument is given.
  QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gui-sample.png");
  // The switches are recognised only as the second argument, after the file name.
  bool show = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--show");
  // The icon sheet needs no window, so it returns before anything is built.
  if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--icons")) return IconSheet(out) ? 0 : 1;

  // The wizard's window: banner on the left, the page on the right.
  QWidget window;
  window.setWindowTitle(QString::fromUtf8("Velquin Kurulum Sihirbazı"));
  // The banner (219 pixels) and the page (490 pixels) make up the 709-pixel width.
  window.setFixedSize(709, 325);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, Qt::white);
  window.setPalette(pal);
  // Without auto-fill the white palette would not be painted behind the children.
  window.setAutoFillBackground(true);
  auto* banner = new QLabel(&window);
  banner->setPixmap(QPixmap::fromImage(vq::ProductBanner()));
  banner->setGeometry(0, 0, 219, 326);
  auto* page = new QWidget(&window);
  page->setGeometry(219, 0, 490, 325);

  // The handler is given the page so that components created with no parent component get the page
  // as their widget parent.
  auto* handler = new TguiHandler(page);
  // The action lives on main's stack and so outlasts the event loop, for the button that refers to
  // it through SetAction.
  QAction actLogon(QString::fromUtf8("Oturum Aç"));

  TguiHeaderPanel* header = nullptr;
  // This overload writes the new component into the pointer passed by reference, which starts as
  // null.
  handler->CreateComponent(nullptr, header, "Header", gui_alTop);
  header->SetBevelEdges({gui_beBottom});
  header->Title()->SetText("Oturum Aç");
  header->Description()->SetText(
      "- E-Posta adresinizi kullanarak oturum açabilirsiniz.\n- Hesabınız yoksa yeni bir Velquin hesabı "
      "oluşturabilirsiniz.");
  header->SetImageName("GlobalImg_MaleProfile");
  header->SetBorderColor(RGBColor(220, 220, 220));

  TguiPanel* container = nullptr;
  handler->CreateComponent(nullptr, container, "Container", gui_alClient);
  // Creates a top-aligned caption; its y position, together with the explicit y of the fields
  // below (0, 30, 60, 90, 120), fixes the top-to-bottom order of the stack.
  auto label = [&](const char* name, const char* text, int top) {
    TguiText* t = container->CreateComponent<TguiText>(name, gui_alTop);
    t->SetAlignWithMargins(true);
    t->Margins().SetBounds(20, top == 0 ? 20 : 20, 20, 3);
    t->SetPos(QPoint(0, top));
    t->SetText(text);
    return t;
  };
  label("EMail_Label", "E-Posta Adresi", 0);
  TguiTextEdit* email = container->CreateComponent<TguiTextEdit>("EMail", gui_alTop);
  email->SetAlignWithMargins(true);
  email->Margins().SetBounds(20, 3, 20, 0);
  email->SetPos(QPoint(0, 30));
  email->SetText("demo@velquin.example");
  TguiText* pwLabel = label("Password_Label", "Şifre", 60);
  pwLabel->Margins().SetTop(20);
  TguiPasswordEdit* password = container->CreateComponent<TguiPasswordEdit>("Password", gui_alTop);
  password->SetAlignWithMargins(true);
  password->Margins().SetBounds(20, 3, 20, 0);
  password->SetPos(QPoint(0, 90));
  password->SetText("secret");

  TguiLinkText* remind = container->CreateComponent<TguiLinkText>("RemindPassword", gui_alNone);
  // Adds bold to the existing style set; the style change reaches the widget through the font's
  // change notification.
  remind->Font()->SetStyle(remind->Font()->Style() + TFontStyles{fsBold});
  remind->SetText("Şifrenizi mi unuttunuz?");
  // The link is not aligned, so it is placed by hand 8 pixels below the password field's current
  // bottom edge, read back from its widget.
  QPoint pp = password->Pos();
  remind->SetPos(QPoint(pp.x(), pp.y() + password->Size()->Height() + 8));

  TguiPanel* actions = container->CreateComponent<TguiPanel>("ActionsContainer", gui_alBottom);
  actions->SetBevelEdges({gui_beTop});
  actions->SetBorderColor(RGBColor(220, 220, 220));
  actions->SetAlignWithMargins(true);
  actions->Margins().SetBounds(0, 4, 0, 0);
  actions->SetPos(QPoint(0, 120));
  // Keeps the width the bottom alignment gives and fixes the height at 46 pixels.
  actions->SetSize(actions->Size()->Width(), 46);
  TguiLinkText* signUp = actions->CreateComponent<TguiLinkText>("SingUp", gui_alLeft);
  signUp->SetAlignWithMargins(true);
  signUp->Margins().SetBounds(20, 14, 0, 4);
  signUp->Font()->SetStyle(signUp->Font()->Style() + TFontStyles{fsBold});
  signUp->SetText("Hesap Oluştur");
  TguiButton* logon = actions->CreateComponent<TguiButton>("Logon_Btn", gui_alRight);
  logon->SetAlignWithMargins(true);
  logon->Margins().SetBounds(0, 4, 4, 4);
  logon->SetDefault(true);
  logon->SetAction(&actLogon);

  // Not aligned, so it overlays the top of the container instead of taking a place in the
  // top-aligned stack.
  TguiActivityBar* activity = container->CreateComponent<TguiActivityBar>("Progress_Activity", gui_alNone);
  activity->SetPos(QPoint(0, 0));
  activity->SetSize(container->Size()->Width(), 8);
  // Anchored left and right, so the 8-pixel bar keeps the container's width when the container is
  // resized.
  activity->SetAnchors({akLeft, akTop, akRight});
  activity->SetBarColor(RGBColor(0, 128, 0));

  window.show();
  auto grab = [&] {
    QPixmap shot = window.grab();
    bool ok = shot.save(out, "PNG");
    std::printf("%s %s (%dx%d)\n", ok ? "saved" : "FAILED to save", qPrintable(out), shot.width(),
                shot.height());
    return ok;
  };
  // With --show the grab waits on a timer inside the event loop; without it one pass of pending
  // events is processed and the window is grabbed at once.
  if (show) {
    // In a real window: give the window manager time to map it, then grab it, then the dialog.
    QTimer::singleShot(1500, &app, [&] {
      bool ok = grab();
      QString dialogOut = out;
      // "gui-sample.png" becomes "gui-sample-dialog.png".
      dialogOut.replace(QLatin1String(".png"), QLatin1String("-dialog.png"));
      // The exit code is 0 only when both screenshots were saved.
      ok = ShowDialog(dialogOut) && ok;
      app.exit(ok ? 0 : 1);
    });
    return app.exec();
  }
  app.processEvents();
  return grab() ? 0 : 1;
}
