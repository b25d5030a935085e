#pragma once
// A number entry with up and down buttons. MinValue equal to MaxValue means no limits.
#include <QSpinBox>

#include "vqGUI.h"

class TguiSpinEdit : public TguiComponent {
 public:
  TguiSpinEdit();
  int Value() const { return FValue; }
  void SetValue(int v);
  int MinValue() const { return FMinValue; }
  void SetMinValue(int v);
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int v);
  int MaxLenght() const { return FMaxLength; }
  void SetMaxLenght(int v);
  void SetFocus();
  QSpinBox* Spin() const { return qobject_cast<QSpinBox*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;

 private:
  int Checked(int v) const;
  void PushRange();
  int FValue = 0, FMinValue = 0, FMaxValue = 0, FMaxLength = 0;
};
