#pragma once
// An activity bar: a row of points that keeps moving across while the bar is active.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "vqGUI.h"

class TguiActivityBarWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TguiActivityBarWidget(QWidget* parent = nullptr);
  bool Active() const { return FActive; }
  void SetActive(bool v);
  TColor PointColor() const { return FPointColor; }
  void SetPointColor(TColor v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  int PointCount() const { return FPointCount; }
  void SetPointCount(int v);
  int PointMargin() const { return FPointMargin; }
  void SetPointMargin(int v);
  int PointSpacing() const { return FPointSpacing; }
  void SetPointSpacing(int v);
  // Left edges of the points at the given time of a cycle (ms); drawing and tests use it.
  std::vector<double> PointPositions(qint64 ms) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void UpdateTimer();
  bool FActive = false;
  TColor FPointColor = clBlack;
  TColor FColor = clWhite;
  bool FTransparent = false;
  int FPointCount = 7;
  int FPointMargin = 1;
  int FPointSpacing = 7;
  QTimer FTimer;
  QElapsedTimer FClock;
};

class TguiActivityBar : public TguiContainerComponent {
 public:
  TguiActivityBar();
  bool Active() const;
  void SetActive(bool v);
  TColor BarColor() const;
  void SetBarColor(TColor v);
  bool Transparent() const;
  void SetTransparent(bool v);
  TguiActivityBarWidget* Bar() const { return qobject_cast<TguiActivityBarWidget*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;
  void ReadColor() override;
  void UpdateColor() override;
};
