/*
 * Provides the clickable label widget and the label components built on it. ClickLabel signals a
 * left click only when the button is released inside the label, and also signals mouse enter and
 * leave. TguiLabelBase shows plain text and sizes itself from the size hint, or, with word wrap,
 * from the height for a given width. It keeps text colour and font colour in step. TguiText adds
 * horizontal alignment, always top-aligned.
 */
#include "vqGUI.Text.h"

#include <QMouseEvent>

namespace vq {

void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // Releasing outside the label cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void ClickLabel::enterEvent(QEnterEvent* e) {
  QLabel::enterEvent(e);
  emit entered();
}

void ClickLabel::leaveEvent(QEvent* e) {
  QLabel::leaveEvent(e);
  emit left();
}

}  // namespace vq

TguiLabelBase::TguiLabelBase() {
  CreateFont();
  FParentColor = false;
  FAutoSize = true;
  FColor = 10;
}

void TguiLabelBase::CreateGUIObj() {
  auto* label = new vq::ClickLabel();
  label->resize(65, 13);
  label->setTextFormat(Qt::PlainText);
  SetGUIObj(label);
  QObject::connect(label, &vq::ClickLabel::clicked, label, [this] { DoClick(); });
  vq::AlignProps::Of(label).PreferredSize = [label](int width) {
    QSize hint = label->sizeHint();
    if (label->wordWrap()) {
      // A negative width means the label's current width.
      int w = width >= 0 ? width : label->width();
      return QSize(w, label->heightForWidth(w));
    }
    return hint;
  };
}

void TguiLabelBase::SetWordWrap(bool v) {
  FWordWrap = v;
  if (!Label()) return;
  Label()->setWordWrap(v);
  vq::AdjustSize(Label());
}

void TguiLabelBase::UpdateColor() {
  // Color is the text colour; writing it only when it differs ends the font <-> colour echo.
  if (FFont && FFont->Color() != FColor) FFont->SetColor(FColor);
}

void TguiLabelBase::UpdateFont() {
  if (!FFont || !Label()) return;
  vq::PushFont(Label(), *FFont);
  // The colour follows the font's colour.
  if (FColor != FFont->Color()) SetColor(FFont->Color());
  if (Label()) vq::AdjustSize(Label());
}

void TguiLabelBase::UpdateText() {
  QLabel* label = Label();
  if (label) {
    vq::AlignProps& props = vq::AlignProps::Of(label);
    bool autoSize = props.AutoSize(), wrap = label->wordWrap();
    // Auto-size and wrap are switched off while the text changes and restored afterwards.
    props.SetAutoSize(false);
    label->setWordWrap(false);
    label->setText(QString::fromStdString(FText));
    if (autoSize) {
      // Laid out on one line up to 2000 pixels; word wrap then works inside that width.
      QRect r = label->geometry();
      // Width is the one-line hint capped at 2000. Example: a 3000-pixel hint becomes 2000, and
      // wrapping then sets the height.
      r.setWidth(std::min(2000, label->sizeHint().width()));
      // Only an unaligned label gets the new width; aligned ones keep the width their alignment
      // gives.
      if (props.Align() == gui_alNone) vq::SetBounds(label, r);
    }
    label->setWordWrap(wrap);
    props.SetAutoSize(autoSize);
    vq::AdjustSize(label);
  }
  DoChange();
}

void TguiText::CreateGUIObj() {
  TguiLabelBase::CreateGUIObj();
  SetAlignment(FAlignment);
}

void TguiText::SetAlignment(TAlignment v) {
  FAlignment = v;
  if (!Label()) return;
  // Any value other than centre or right falls back to left.
  Qt::Alignment h = v == taCenter ? Qt::AlignHCenter : v == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
  Label()->setAlignment(h | Qt::AlignTop);
}
