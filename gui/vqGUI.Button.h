#pragma once
// A push button drawn by us: rounded frame whose colour shows the state, 45-degree gradient fill,
// optional picture from an image list, and an optional action that gives caption and command.
#include <QPointer>
#include <QPushButton>

#include "vqGUI.h"

class QAction;
class QShortcut;

class TguiButtonWidget : public QPushButton {
  Q_OBJECT
 public:
  explicit TguiButtonWidget(QWidget* parent = nullptr);
  void SetImages(TguiImageList* list) {
    FImages = list;
    update();
  }
  void SetImageIndex(int index) {
    FImageIndex = index;
    update();
  }
  int ImageIndex() const { return FImageIndex; }
  // Enter in the window presses a default button.
  void SetDefaultButton(bool v);
  bool DefaultButton() const { return FDefault; }
  void SetAction(QAction* action);
  QAction* Action() const { return FAction.data(); }
  QSize sizeHint() const override;

  // Frame and fill colours of the states, as drawn.
  TColor FrameColor() const;
  TColor FillColor() const;
  TColor FillColor2() const;
  static constexpr double kRadius = 5.0;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void ActionChanged();
  TguiImageList* FImages = nullptr;
  int FImageIndex = -1;
  bool FDefault = false;
  bool FHot = false;
  QPointer<QAction> FAction;
  QPointer<QShortcut> FEnter, FReturn;
};

class TguiButton : public TguiComponent {
 public:
  TguiButton();
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  void SetFocus();
  TguiButtonWidget* Button() const { return qobject_cast<TguiButtonWidget*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;
  void UpdateAction() override;
  void UpdateImage() override;
  void UpdateImages() override;
  void UpdateText() override;

 private:
  bool FDefault = false;
};
