/*
 * Makes the shared label act as a link, with a pointing-hand cursor and an underline switched by
 * ClickLabel's enter and leave signals.
 */
#include "vqGUI.LinkText.h"

TguiLinkText::TguiLinkText() {
  // Starts underlined until the mouse first leaves.
  Font()->SetStyle(Font()->Style() + TFontStyles{fsUnderline});
}

void TguiLinkText::CreateGUIObj() {
  TguiLabelBase::CreateGUIObj();
  auto* label = qobject_cast<vq::ClickLabel*>(GUIObj());
  label->setCursor(Qt::PointingHandCursor);
  QObject::connect(label, &vq::ClickLabel::entered, label, [this] {
    // The underline is added on enter only while enabled, but removed on leave in every case.
    if (FEnabled) Font()->SetStyle(Font()->Style() + TFontStyles{fsUnderline});
  });
  QObject::connect(label, &vq::ClickLabel::left, label, [this] {
    TFontStyles st = Font()->Style();
    Font()->SetStyle(st.Exclude(fsUnderline));
  });
}
