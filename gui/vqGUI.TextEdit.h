#pragma once
// One-line text entry. Text follows typing; OnChange fires on every change.
#include <QLineEdit>

#include "vqGUI.h"

class TguiTextEdit : public TguiComponent {
 public:
  TguiTextEdit();
  // Takes the focus when enabled, visible and not busy; a refusal is ignored.
  virtual void SetFocus();
  QLineEdit* Edit() const { return qobject_cast<QLineEdit*>(GUIObj()); }

 protected:
  void InitComponent() override;
  void CreateGUIObj() override;
  void UpdateText() override;
};

class TguiPasswordEdit : public TguiTextEdit {
 protected:
  void CreateGUIObj() override;
};
