/*
 * Wraps a QLineEdit as a text component. Typing copies the widget's text into the component and
 * raises its change event, and setting the component's text pushes it back to the widget. The
 * password variant builds the same edit and then hides the characters.
 */
#include "vqGUI.TextEdit.h"

TguiTextEdit::TguiTextEdit() {
  CreateFont();
  FAutoSize = true;
  FColor = 10;
}

void TguiTextEdit::InitComponent() {
  FParentFontColor = false;
}

void TguiTextEdit::CreateGUIObj() {
  auto* edit = new QLineEdit();
  edit->resize(121, 21);
  SetGUIObj(edit);
  // When auto-sizing, alignment keeps the edit's current width and takes only the height from the
  // widget's size hint.
  vq::AlignProps::Of(edit).PreferredSize = [edit](int) {
    return QSize(edit->width(), edit->sizeHint().height());
  };
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& text) {
    SetText(text.toStdString());
    DoChange();
  });
}

void TguiTextEdit::UpdateText() {
  if (QLineEdit* edit = Edit()) {
    QString text = QString::fromStdString(FText);
    // Writes only when the text differs, so text that came from the widget's own textEdited is not
    // written back into it.
    if (edit->text() != text) edit->setText(text);
  }
  DoChange();
}

void TguiTextEdit::SetFocus() {
  if (!FEnabled || !FVisible || FBusy || !Edit()) return;
  try {
    Edit()->setFocus(Qt::OtherFocusReason);
  } catch (...) {
  }
}

void TguiPasswordEdit::CreateGUIObj() {
  TguiTextEdit::CreateGUIObj();
  Edit()->setEchoMode(QLineEdit::Password);
  Edit()->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}
