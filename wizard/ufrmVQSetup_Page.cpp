/*
 * Lays out the frame that every wizard page shares. The constructor fixes the size and white
 * background and adds the title in bold at 19 pixels and the description in the bold page font. It
 * builds the navigation panel only when a forward caption is given; otherwise panelNav, btnNavNext
 * and btnNavBack stay null. AddLabel lets subclasses place further labels.
 */
#include "ufrmVQSetup_Page.h"

namespace {
// A pixelHeight of 0 or less keeps the base font's size. BoldFont(f, 19) gives a bold 19-pixel
// font, while BoldFont(f) only adds bold.
QFont BoldFont(const QFont& base, int pixelHeight = 0) {
  QFont f(base);
  f.setBold(true);
  if (pixelHeight > 0) f.setPixelSize(pixelHeight);
  return f;
}
}  // namespace

TfrmVQSetup_Page::TfrmVQSetup_Page(QWidget* parent, const QString& title,
                                   const QString& description, const QString& nextCaption)
    : QWidget(parent) {
  setFixedSize(490, 325);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  stageTitle = new QLabel(title, this);
  stageTitle->setObjectName("stageTitle");
  stageTitle->setFont(BoldFont(font(), 19));
  stageTitle->setGeometry(10, 10, 470, 23);
  stageDescription = new QLabel(description, this);
  stageDescription->setObjectName("stageDescription");
  stageDescription->setFont(BoldFont(font()));
  stageDescription->setGeometry(10, 36, 470, 14);

  // With an empty caption there is no navigation at all, so subclasses that use btnNavNext or
  // btnNavBack must pass a caption.
  if (nextCaption.isEmpty()) return;
  panelNav = new QWidget(this);
  panelNav->setObjectName("panelNav");
  // The panel sits along the bottom edge: its top is 325 - 33 = 292.
  panelNav->setGeometry(0, 325 - 33, 490, 33);
  btnNavNext = new QPushButton(nextCaption, panelNav);
  btnNavNext->setObjectName("btnNavNext");
  // The forward button sits 3 px from the right edge at x = 490 - 3 - 75 = 412. The back button
  // sits 6 px further left at 412 - 6 - 75 = 331.
  btnNavNext->setGeometry(490 - 3 - 75, 3, 75, 27);
  btnNavBack = new QPushButton(QStringLiteral("< Geri"), panelNav);
  btnNavBack->setObjectName("btnNavBack");
  btnNavBack->setGeometry(490 - 3 - 75 - 6 - 75, 3, 75, 27);
}

QLabel* TfrmVQSetup_Page::AddLabel(const char* name, int left, int top, const QString& text,
                                   bool bold) {
  auto* label = new QLabel(text, this);
  label->setObjectName(name);
  if (bold) label->setFont(BoldFont(font()));
  label->move(left, top);
  // adjustSize runs after the font is set, so the label's size fits its text in that font.
  label->adjustSize();
  return label;
}
