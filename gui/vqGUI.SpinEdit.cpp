/*
 * Wraps a QSpinBox. The component holds the value, the limits and the maximum text length, and
 * PushRange copies them all to the box with its signals blocked, so only user changes fire
 * DoChange. Equal minimum and maximum mean no limits, which uses the full int range.
 */
#include "vqGUI.SpinEdit.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <climits>

TguiSpinEdit::TguiSpinEdit() {
  CreateFont();
  FAutoSize = true;
  FColor = 10;
}

void TguiSpinEdit::CreateGUIObj() {
  auto* spin = new QSpinBox();
  spin->resize(121, 22);
  SetGUIObj(spin);
  PushRange();
  vq::AlignProps::Of(spin).PreferredSize = [spin](int) {
    return QSize(spin->width(), spin->sizeHint().height());
  };
  QObject::connect(spin, &QSpinBox::valueChanged, spin, [this](int v) {
    FValue = v;
    DoChange();
  });
}

int TguiSpinEdit::Checked(int v) const {
  // Equal limits leave any value; otherwise it is clamped. Example: min 0, max 10 turns 15 into
  // 10.
  if (FMinValue == FMaxValue) return v;
  if (v < FMinValue) return FMinValue;
  if (v > FMaxValue) return FMaxValue;
  return v;
}

void TguiSpinEdit::PushRange() {
  QSpinBox* spin = Spin();
  if (!spin) return;
  QSignalBlocker block(spin);
  if (FMinValue == FMaxValue)
    spin->setRange(INT_MIN, INT_MAX);
  else
    spin->setRange(FMinValue, std::max(FMinValue, FMaxValue));
  spin->setValue(FValue);
  // A length limit applies only when positive, on the box's inner line edit.
  if (FMaxLength > 0) spin->findChild<QLineEdit*>()->setMaxLength(FMaxLength);
}

void TguiSpinEdit::SetValue(int v) {
  FValue = Checked(v);
  PushRange();
}

void TguiSpinEdit::SetMinValue(int v) {
  FMinValue = v;
  // Only raises the value; it is not checked against the maximum.
  if (FValue < v) FValue = v;
  PushRange();
}

void TguiSpinEdit::SetMaxValue(int v) {
  FMaxValue = v;
  FValue = Checked(FValue);
  PushRange();
}

void TguiSpinEdit::SetMaxLenght(int v) {
  FMaxLength = v;
  PushRange();
}

void TguiSpinEdit::SetFocus() {
  try {
    if (Spin() && Spin()->isEnabled()) Spin()->setFocus(Qt::OtherFocusReason);
  } catch (...) {
  }
}
