#pragma once
// The alignment model of the toolkit's controls. Children aligned top, bottom, left, right or
// client take their place in the parent's remaining client area, class by class in that order;
// inside one class the order is that of their positions (top edges for top, bottom edges from the
// bottom up, left edges, right edges from the right), with the control that caused the realign
// first among equals. Margins count when AlignWithMargins is set. Controls that are not aligned
// follow their anchors when the parent is resized. Qt layouts are not used: a component's position
// decides its order, as the screens expect.
//
// Everything runs synchronously on the user-interface thread, also for widgets that are not shown
// yet, so positions can be read back at once.
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

#include "vqGUITypes.h"

class QWidget;

namespace vq {

// A parent widget that keeps part of its area for itself (a panel's border and bevels).
class AlignHost {
 public:
  virtual ~AlignHost() = default;
  virtual QRect AlignClientRect() const = 0;
};

class AlignProps;

// The margins of a control (default 3 on each side); a change realigns the parent.
class TguiMargins {
 public:
  explicit TguiMargins(AlignProps* owner = nullptr) : FOwner(owner) {}
  int Left() const { return FMargins.left(); }
  int Top() const { return FMargins.top(); }
  int Right() const { return FMargins.right(); }
  int Bottom() const { return FMargins.bottom(); }
  void SetLeft(int v);
  void SetTop(int v);
  void SetRight(int v);
  void SetBottom(int v);
  void SetBounds(int left, int top, int right, int bottom);
  const QMargins& Value() const { return FMargins; }
  void Assign(const TguiMargins& other) {
    SetBounds(other.Left(), other.Top(), other.Right(), other.Bottom());
  }

 private:
  void Changed();
  AlignProps* FOwner;
  QMargins FMargins{3, 3, 3, 3};
};

// Alignment settings of one widget. Lives as a child object of the widget and watches its
// resizes (from a window manager or from Qt layouts of a host) to realign its own children.
class AlignProps : public QObject {
  Q_OBJECT
 public:
  static AlignProps& Of(QWidget* w);
  static AlignProps* Find(const QWidget* w);

  QWidget* Widget() const { return FWidget; }
  TguiAlign Align() const { return FAlign; }
  void SetAlign(TguiAlign v);
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool v);
  TguiMargins& Margins() { return FMargins; }
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors v);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);

  // The size an automatically sized control wants; width is the width it is given (-1: free).
  std::function<QSize(int width)> PreferredSize;
  // Called after the widget's size has changed (synchronously).
  std::function<void()> OnResized;

  bool eventFilter(QObject* watched, QEvent* event) override;
  // Takes the current bounds and parent size as the base for anchoring.
  void RememberAnchorBase();

 private:
  explicit AlignProps(QWidget* w);
  friend void SetBounds(QWidget*, const QRect&);
  friend void Place(QWidget*, const QRect&);
  friend void Realign(QWidget*, QWidget*);
  friend void NotifyResized(QWidget*);
  friend void ApplyAnchors(QWidget*, AlignProps&, const QSize&);

  QWidget* FWidget;
  TguiAlign FAlign = gui_alNone;
  bool FAlignWithMargins = false;
  TguiMargins FMargins;
  TAnchors FAnchors{akLeft, akTop};
  bool FAutoSize = false;
  QRect FAnchorBase;
  QSize FAnchorParentSize{-1, -1};
  QSize FLastSize{-1, -1};
  bool FAligning = false;
};

// Explicit bounds from the program: stored as the anchor base; the parent realigns.
void SetBounds(QWidget* w, const QRect& r);
// Bounds given by the alignment itself.
void Place(QWidget* w, const QRect& r);
// Places the children of parent; trigger (may be null) goes first among equal positions.
void Realign(QWidget* parent, QWidget* trigger = nullptr);
// Realigns the children and calls OnResized when the size differs from the last one seen.
void NotifyResized(QWidget* w);
// Applies automatic sizing (when on) and realigns the parent.
void AdjustSize(QWidget* w);
// Shows or hides; the parent realigns. A widget without parent is never turned into a window.
void SetVisible(QWidget* w, bool visible);
// Moves the widget into parent (or takes it out) and realigns both parents.
void SetParentWidget(QWidget* w, QWidget* parent);
// The area of parent in which its children are aligned.
QRect AlignClientRect(const QWidget* parent);

}  // namespace vq
