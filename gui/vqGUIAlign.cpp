/*
 * Lays out child widgets by alignment and anchors, outside any Qt layout. Every widget that takes
 * part carries an AlignProps object as a direct child; it stores the alignment, anchors, margins,
 * auto-size flag and preferred-size callback, and watches the widget's resizes. Realign cuts a
 * parent's client rectangle in order: top, bottom, left, right, then client children take what is
 * left. After that, unaligned children are moved by their anchors relative to the parent's size
 * when the anchor base was recorded. Resizes from placement feed back through NotifyResized, and a
 * per-parent flag stops Realign from re-entering.
 */
#include "vqGUIAlign.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace vq {

namespace {

// Children that take part in the alignment of parent: direct child widgets (not windows) that
// would be visible with their parent.
std::vector<QWidget*> ManagedChildren(QWidget* parent) {
  std::vector<QWidget*> out;
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // Windows and children hidden relative to the parent are left out, so they neither take room
    // nor get moved.
    if (!w || w->isWindow() || !w->isVisibleTo(parent)) continue;
    out.push_back(w);
  }
  return out;
}

// Whether c1 goes before c2 in the list of one alignment class.
bool InsertBefore(const QWidget* c1, const QWidget* c2, TguiAlign align) {
  // Top children are ordered by their top edge. Bottom children are ordered by their bottom edge,
  // lowest first, so they stack up from the bottom in their current order. Left and right work the
  // same way on x.
  switch (align) {
    case gui_alTop:
      return c1->y() < c2->y();
    case gui_alBottom:
      return c1->y() + c1->height() >= c2->y() + c2->height();
    case gui_alLeft:
      return c1->x() < c2->x();
    case gui_alRight:
      return c1->x() + c1->width() >= c2->x() + c2->width();
    default:
      return false;
  }
}

std::vector<QWidget*> OrderedClass(const std::vector<QWidget*>& children, TguiAlign align, QWidget* trigger) {
  std::vector<QWidget*> list;
  auto alignOf = [](QWidget* w) {
    AlignProps* p = AlignProps::Find(w);
    return p ? p->Align() : gui_alNone;
  };
  bool triggerIn = trigger && std::find(children.begin(), children.end(), trigger) != children.end();
  // The child that triggered the layout goes first in its class, so it keeps the edge it was just
  // moved or resized against. The others are added by insertion in edge order.
  if (triggerIn && alignOf(trigger) == align) list.push_back(trigger);
  for (QWidget* c : children) {
    if (c == trigger || alignOf(c) != align) continue;
    size_t j = 0;
    while (j < list.size() && !InsertBefore(c, list[j], align)) ++j;
    list.insert(list.begin() + long(j), c);
  }
  return list;
}

QSize Preferred(AlignProps& p, int width) {
  // (-1,-1) means the widget keeps its current size along the aligned axis.
  if (!p.AutoSize() || !p.PreferredSize) return QSize(-1, -1);
  return p.PreferredSize(width);
}

// Places the aligned children of one class inside rc and cuts their room off rc.
void PlaceClass(const std::vector<QWidget*>& list, TguiAlign align, QRect& rc) {
  for (QWidget* c : list) {
    AlignProps& p = AlignProps::Of(c);
    QMargins m = p.AlignWithMargins() ? p.Margins().Value() : QMargins();
    int availW = std::max(0, rc.width() - m.left() - m.right());
    int availH = std::max(0, rc.height() - m.top() - m.bottom());
    QRect r;
    switch (align) {
      case gui_alTop:
      case gui_alBottom: {
        // Top and bottom children span the available width. Their height is the preferred height
        // at that width, or else their current height.
        QSize pref = Preferred(p, availW);
        int h = pref.height() >= 0 ? pref.height() : c->height();
        // For example, with rc = (0,0,200x100), no margins and h = 21, a top child gets
        // (0,0,200,21) and rc becomes (0,21,200x79). A bottom child would instead start at y = 79.
        int top = align == gui_alTop ? rc.top() + m.top() : rc.top() + rc.height() - m.bottom() - h;
        r = QRect(rc.left() + m.left(), top, availW, h);
        // Used room is capped at what is left, so rc never gets a negative size.
        int used = std::min(rc.height(), h + m.top() + m.bottom());
        if (align == gui_alTop)
          rc.setTop(rc.top() + used);
        else
          rc.setHeight(rc.height() - used);
        break;
      }
      case gui_alLeft:
      case gui_alRight: {
        QSize pref = Preferred(p, -1);
        int w = pref.width() >= 0 ? pref.width() : c->width();
        int left = align == gui_alLeft ? rc.left() + m.left() : rc.left() + rc.width() - m.right() - w;
        r = QRect(left, rc.top() + m.top(), w, availH);
        int used = std::min(rc.width(), w + m.left() + m.right());
        if (align == gui_alLeft)
          rc.setLeft(rc.left() + used);
        else
          rc.setWidth(rc.width() - used);
        break;
      }
      case gui_alClient:
        // Every client-aligned child gets the same remaining rectangle, and rc is not reduced.
        r = QRect(rc.left() + m.left(), rc.top() + m.top(), availW, availH);
        break;
      default:
        break;
    }
    Place(c, r);
  }
}

}  // namespace

// ---- TguiMargins

void TguiMargins::SetLeft(int v) {
  SetBounds(v, Top(), Right(), Bottom());
}
void TguiMargins::SetTop(int v) {
  SetBounds(Left(), v, Right(), Bottom());
}
void TguiMargins::SetRight(int v) {
  SetBounds(Left(), Top(), v, Bottom());
}
void TguiMargins::SetBottom(int v) {
  SetBounds(Left(), Top(), Right(), v);
}

void TguiMargins::SetBounds(int left, int top, int right, int bottom) {
  QMargins m(left, top, right, bottom);
  // Setting unchanged margins triggers no realignment.
  if (m == FMargins) return;
  FMargins = m;
  Changed();
}

void TguiMargins::Changed() {
  // Margins only affect layout when the owner aligns with margins and has a parent to realign.
  if (FOwner && FOwner->AlignWithMargins() && FOwner->Widget()->parentWidget())
    Realign(FOwner->Widget()->parentWidget(), FOwner->Widget());
}

// ---- AlignProps

AlignProps::AlignProps(QWidget* w) : QObject(w), FWidget(w), FMargins(this) {
  // As a QObject child of the widget, the object is freed with the widget and is found again by
  // Find.
  setObjectName(QStringLiteral("vqAlignProps"));
  FLastSize = w->size();
  w->installEventFilter(this);
}

AlignProps* AlignProps::Find(const QWidget* w) {
  if (!w) return nullptr;
  // Only direct children are searched, so the properties of nested widgets are never picked up.
  return w->findChild<AlignProps*>(QString(), Qt::FindDirectChildrenOnly);
}

AlignProps& AlignProps::Of(QWidget* w) {
  if (AlignProps* p = Find(w)) return *p;
  return *new AlignProps(w);
}

void AlignProps::SetAlign(TguiAlign v) {
  if (v == FAlign) return;
  FAlign = v;
  // Returning to unaligned records the current geometry as the base that anchors measure from.
  if (v == gui_alNone) RememberAnchorBase();
  if (QWidget* parent = FWidget->parentWidget()) Realign(parent, FWidget);
}

void AlignProps::SetAlignWithMargins(bool v) {
  if (v == FAlignWithMargins) return;
  FAlignWithMargins = v;
  if (QWidget* parent = FWidget->parentWidget()) Realign(parent, FWidget);
}

void AlignProps::SetAnchors(TAnchors v) {
  FAnchors = v;
  RememberAnchorBase();
}

void AlignProps::SetAutoSize(bool v) {
  if (v == FAutoSize) return;
  FAutoSize = v;
  // Turning auto-size on resizes at once. Turning it off keeps the current size.
  if (v) AdjustSize(FWidget);
}

void AlignProps::RememberAnchorBase() {
  FAnchorBase = FWidget->geometry();
  QWidget* parent = FWidget->parentWidget();
  // With no parent the base size is (-1,-1), which makes ApplyAnchors do nothing until a base is
  // recorded under a parent.
  FAnchorParentSize = parent ? parent->size() : QSize(-1, -1);
}

bool AlignProps::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FWidget && event->type() == QEvent::Resize) NotifyResized(FWidget);
  // Returning false lets the resize event reach the widget as usual.
  return false;
}

// ---- placement

void ApplyAnchors(QWidget* w, AlignProps& p, const QSize& parentSize) {
  // For example, a base of (10,10,100x20) under a parent that grew from 300 to 350 wide gives dx =
  // 50. Left and right anchors widen the base to 150, while a right anchor alone moves its left
  // edge to 60. Working from the base keeps repeated resizes from adding up.
  if (p.FAnchorParentSize.width() < 0 || p.FAnchorParentSize == parentSize) return;
  QRect r = p.FAnchorBase;
  int dx = parentSize.width() - p.FAnchorParentSize.width();
  int dy = parentSize.height() - p.FAnchorParentSize.height();
  TAnchors a = p.Anchors();
  if (a.Has(akRight)) {
    if (a.Has(akLeft))
      r.setWidth(std::max(0, r.width() + dx));
    else
      r.moveLeft(r.left() + dx);
  }
  if (a.Has(akBottom)) {
    if (a.Has(akTop))
      r.setHeight(std::max(0, r.height() + dy));
    else
      r.moveTop(r.top() + dy);
  }
  Place(w, r);
}

void Place(QWidget* w, const QRect& r) {
  QSize old = w->size();
  // Skips a redundant setGeometry, and notifies only when the size actually changed.
  if (w->geometry() != r) w->setGeometry(r);
  if (w->size() != old) NotifyResized(w);
}

void SetBounds(QWidget* w, const QRect& r) {
  Place(w, r);
  AlignProps& p = AlignProps::Of(w);
  // An unaligned widget takes its new bounds as its anchor base. An aligned one is placed again by
  // its parent, which may override the requested bounds.
  if (p.Align() == gui_alNone) p.RememberAnchorBase();
  if (QWidget* parent = w->parentWidget(); parent && p.Align() != gui_alNone) Realign(parent, w);
}

void NotifyResized(QWidget* w) {
  AlignProps& p = AlignProps::Of(w);
  // Both the resize event and Place report the same resize, so the second report returns here.
  if (w->size() == p.FLastSize) return;
  p.FLastSize = w->size();
  // A resized widget re-lays out its own children before its resize callback runs.
  Realign(w);
  if (p.OnResized) p.OnResized();
}

QRect AlignClientRect(const QWidget* parent) {
  // A host widget can report a smaller client area than its full rect.
  if (auto* host = dynamic_cast<const AlignHost*>(parent)) return host->AlignClientRect();
  return parent->rect();
}

void Realign(QWidget* parent, QWidget* trigger) {
  if (!parent) return;
  AlignProps& pp = AlignProps::Of(parent);
  // Placing children resizes them and can call back into Realign for this same parent; the flag
  // turns that call into a no-op.
  if (pp.FAligning) return;
  pp.FAligning = true;
  std::vector<QWidget*> children = ManagedChildren(parent);
  QRect rc = AlignClientRect(parent);
  // The class order fixes which children claim the edges first. Client children get whatever room
  // remains.
  for (TguiAlign align : {gui_alTop, gui_alBottom, gui_alLeft, gui_alRight, gui_alClient})
    PlaceClass(OrderedClass(children, align, trigger), align, rc);
  for (QWidget* c : children) {
    AlignProps* p = AlignProps::Find(c);
    // Anchored children are measured against the whole parent size, not against the rectangle left
    // over by aligned children.
    if (p && p->Align() == gui_alNone) ApplyAnchors(c, *p, parent->size());
  }
  pp.FAligning = false;
}

void AdjustSize(QWidget* w) {
  AlignProps& p = AlignProps::Of(w);
  if (p.AutoSize() && p.PreferredSize) {
    QRect r = w->geometry();
    switch (p.Align()) {
      case gui_alNone: {
        // An unaligned widget takes its full preferred size and records it as its new anchor base.
        QSize s = p.PreferredSize(-1);
        r.setSize(QSize(std::max(0, s.width()), std::max(0, s.height())));
        Place(w, r);
        p.RememberAnchorBase();
        break;
      }
      case gui_alTop:
      case gui_alBottom:
        // Top and bottom children keep their width, and the preferred height is asked for at that
        // width.
        r.setHeight(std::max(0, p.PreferredSize(w->width()).height()));
        Place(w, r);
        break;
      case gui_alLeft:
      case gui_alRight:
        r.setWidth(std::max(0, p.PreferredSize(-1).width()));
        Place(w, r);
        break;
      default:
        break;
    }
  }
  // An aligned widget's new size must be fitted into its parent, so the parent is realigned with
  // this widget as the trigger.
  if (QWidget* parent = w->parentWidget(); parent && p.Align() != gui_alNone) Realign(parent, w);
}

void SetVisible(QWidget* w, bool visible) {
  if (visible && !w->parentWidget() && !w->isWindow()) return;
  // Visibility is read relative to the parent, so a parent that is itself hidden does not hide the
  // change.
  bool was = w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : w->isVisible();
  w->setVisible(visible);
  // Only a real change of visibility frees or takes room, so only then is the parent realigned.
  if (was != visible && w->parentWidget()) Realign(w->parentWidget());
}

void SetParentWidget(QWidget* w, QWidget* parent) {
  QWidget* old = w->parentWidget();
  if (old == parent) return;
  // An explicit hide is noted before setParent, so it can survive the reparenting.
  bool explicitlyHidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
  w->setParent(parent);
  // setParent hides the widget; keep what the component asked for.
  if (!explicitlyHidden && parent) w->setVisible(true);
  // Both widgets get alignment properties, so resize tracking works under the new parent.
  AlignProps::Of(w);
  if (parent) AlignProps::Of(parent);
  // The old parent is realigned to reclaim the room this widget used, and the new one places it as
  // the trigger.
  if (old) Realign(old);
  if (parent) Realign(parent, w);
}

}  // namespace vq
