#pragma once
// A dialog window, centred on the screen, shown normally or modally.
#include <QDialog>

#include "vqGUI.h"

class TguiWindowForm : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  std::function<void()> OnClosed;

 protected:
  void done(int r) override;
};

class TguiWindow : public TguiContainerComponent {
 public:
  TguiWindow();
  ~TguiWindow() override;
  void SetOnClose(TNotifyEvent e) { FOnClose = std::move(e); }
  void Show();
  void Hide();
  // Shows the window modally; returns when it has been closed.
  void ShowModal();
  void Close();
  TguiWindowForm* Form() const { return qobject_cast<TguiWindowForm*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;
  void UpdateAlign() override {}
  void UpdateAnchors() override {}
  void UpdateEnabled() override {}
  void UpdateParent() override {}
  void UpdateColor() override;
  void UpdateText() override;
  void UpdateVisible() override;

 private:
  void CentreOnScreen();
  TNotifyEvent FOnClose;
  bool FModal = false;
  bool FInModal = false;
};
