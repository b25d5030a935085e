#pragma once
// A text label. Color is the text colour.
#include <QLabel>

#include "vqGUI.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

namespace vq {
// A label that reports clicks and the mouse entering and leaving.
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();
  void entered();
  void left();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
};
}  // namespace vq

// Shared by TguiText and TguiLinkText.
class TguiLabelBase : public TguiComponent {
 public:
  TguiLabelBase();
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  QLabel* Label() const { return qobject_cast<QLabel*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;
  void UpdateColor() override;
  void UpdateFont() override;
  void UpdateText() override;
  bool FWordWrap = false;
};

class TguiText : public TguiLabelBase {
 public:
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);

 protected:
  void CreateGUIObj() override;

 private:
  TAlignment FAlignment = taLeftJustify;
};
