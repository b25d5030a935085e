/*
 * Paints a panel and computes the area its children may fill. paintEvent turns each layer's side
 * set into plain edges against the panel's own alignment, then the border, outer bevel and inner
 * bevel each draw one-pixel frames that shrink one shared rectangle, and the wallpaper and caption
 * fill what is left. AlignClientRect does the same shrinking without drawing, using each part's
 * Width, so the children's area matches the painted interior only while Width agrees with the
 * frames Paint draws. The parts' setters report a change through OnChange, which the panel routes
 * to SettingsChanged to realign and repaint.
 */
#include "vqVCLcmp.Panel.h"

#include <QPainter>
#include <algorithm>
#include <utility>
#include <vector>

// Keeps the plain sides, then adds the edges each relative member stands for under this alignment.
// For example, psAlignOpposite with gui_alTop adds psBottom, and with gui_alNone it adds all four
// edges. An alignment that a switch does not list adds nothing for that member.
TvqPanelSides EffectiveSides(TvqPanelSides sides, TguiAlign align) {
  // Keeps only the plain edges the caller gave; the relative members are dropped here and resolved
  // into edges below.
  TvqPanelSides out = sides * kAllPanelSides;
  auto add = [&](std::initializer_list<TvqPanelSide> s) { out = out + TvqPanelSides(s); };
  if (sides.Has(psAlign)) {
    switch (align) {
      case gui_alTop:
        add({psTop});
        break;
      case gui_alBottom:
        add({psBottom});
        break;
      case gui_alLeft:
        add({psLeft});
        break;
      case gui_alRight:
        add({psRight});
        break;
      case gui_alClient:
        add({psLeft, psRight, psTop, psBottom});
        break;
      default:
        break;
    }
  }
  if (sides.Has(psAlignOpposite)) {
    switch (align) {
      case gui_alNone:
        add({psLeft, psRight, psTop, psBottom});
        break;
      case gui_alTop:
        add({psBottom});
        break;
      case gui_alBottom:
        add({psTop});
        break;
      case gui_alLeft:
        add({psRight});
        break;
      case gui_alRight:
        add({psLeft});
        break;
      default:
        break;
    }
  }
  // Client and none alignments are neither horizontal nor vertical, so the First and Last members
  // add nothing for them.
  bool horizontal = align == gui_alTop || align == gui_alBottom;
  bool vertical = align == gui_alLeft || align == gui_alRight;
  if (sides.Has(psNonAlignFirst)) {
    if (horizontal) add({psLeft});
    if (vertical) add({psTop});
  }
  if (sides.Has(psNonAlignLast)) {
    if (horizontal) add({psRight});
    if (vertical) add({psBottom});
  }
  // Prev and Next turn with the alignment: under gui_alTop, Prev is left and Next is right; under
  // gui_alBottom they swap.
  if (sides.Has(psNonAlignPrev)) {
    if (align == gui_alTop) add({psLeft});
    if (align == gui_alBottom) add({psRight});
    if (align == gui_alLeft) add({psBottom});
    if (align == gui_alRight) add({psTop});
  }
  if (sides.Has(psNonAlignNext)) {
    if (align == gui_alTop) add({psRight});
    if (align == gui_alBottom) add({psLeft});
    if (align == gui_alLeft) add({psTop});
    if (align == gui_alRight) add({psBottom});
  }
  return out;
}

namespace {

// One pixel frame: top and left edges in first, bottom and right in second, on the given sides;
// the rectangle then shrinks on those sides.
void Frame(QPainter& c, QRect& r, TvqPanelSides s, TColor first, TColor second) {
  // An empty rectangle draws nothing and is not shrunk, so stacked frames stop once the area is
  // used up.
  if (r.width() <= 0 || r.height() <= 0) return;
  QColor a = ToQColor(first), b = ToQColor(second);
  if (s.Has(psTop)) c.fillRect(QRect(r.left(), r.top(), r.width(), 1), a);
  if (s.Has(psLeft)) c.fillRect(QRect(r.left(), r.top(), 1, r.height()), a);
  // QRect::bottom() and right() are the last row and column inside the rectangle. Bottom and right
  // are drawn after top and left, so the top-right and bottom-left corner pixels take the second
  // colour.
  if (s.Has(psBottom)) c.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), b);
  if (s.Has(psRight)) c.fillRect(QRect(r.right(), r.top(), 1, r.height()), b);
  // The edges shrink only after all four are drawn, so every edge spans the full rectangle of this
  // frame.
  if (s.Has(psTop)) r.setTop(r.top() + 1);
  if (s.Has(psLeft)) r.setLeft(r.left() + 1);
  if (s.Has(psBottom)) r.setBottom(r.bottom() - 1);
  if (s.Has(psRight)) r.setRight(r.right() - 1);
}

// Moves the edges inward by w without drawing, like w calls of Frame. InflateRect uses it to
// reproduce the area that Paint leaves.
void Shrink(QRect& r, TvqPanelSides s, int w) {
  if (s.Has(psTop)) r.setTop(r.top() + w);
  if (s.Has(psLeft)) r.setLeft(r.left() + w);
  if (s.Has(psBottom)) r.setBottom(r.bottom() - w);
  if (s.Has(psRight)) r.setRight(r.right() - w);
}

void Space(QPainter& c, QRect& r, TvqPanelSides s, int n) {
  // The spacing is painted in button-face colour rather than skipped, because the panel is opaque
  // and no background is erased under it.
  for (int i = 0; i < n; ++i) Frame(c, r, s, clBtnFace, clBtnFace);
}

}  // namespace

// ---- border

void TvqPanelBorder::SetSides(TvqPanelSides v) {
  if (v == FSides) return;
  FSides = v;
  Changed();
}

void TvqPanelBorder::SetStyle(TvqPanelBorderStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

void TvqPanelBorder::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}

int TvqPanelBorder::Width() const {
  // Each count must equal the number of Frame calls Paint makes for that style: lowered and raised
  // 2, round 6, flat and color 1.
  switch (FStyle) {
    case bdsLowered:
    case bdsRaised:
      return 2;
    case bdsRound:
      return 6;
    case bdsFlat:
    case bdsColor:
      return 1;
    default:
      return 0;
  }
}

void TvqPanelBorder::Paint(QPainter& canvas, QRect& rect, TvqPanelSides s) const {
  switch (FStyle) {
    case bdsLowered:
      Frame(canvas, rect, s, clBtnShadow, clBtnHighlight);
      Frame(canvas, rect, s, cl3DDkShadow, cl3DLight);
      break;
    case bdsRaised:
      Frame(canvas, rect, s, cl3DLight, cl3DDkShadow);
      Frame(canvas, rect, s, clBtnHighlight, clBtnShadow);
      break;
    case bdsRound:
      Frame(canvas, rect, s, clBtnHighlight, cl3DDkShadow);
      Frame(canvas, rect, s, cl3DLight, clBtnShadow);
      Frame(canvas, rect, s, clBtnFace, clBtnFace);
      Frame(canvas, rect, s, clBtnFace, clBtnFace);
      Frame(canvas, rect, s, clBtnShadow, clBtnHighlight);
      Frame(canvas, rect, s, cl3DDkShadow, cl3DLight);
      break;
    case bdsFlat:
      Frame(canvas, rect, s, cl3DDkShadow, cl3DDkShadow);
      break;
    case bdsColor:
      Frame(canvas, rect, s, FColor, FColor);
      break;
    default:
      break;
  }
}

void TvqPanelBorder::InflateRect(QRect& rect, TvqPanelSides s) const {
  Shrink(rect, s, Width());
}

void TvqPanelBorder::Assign(const TvqPanelBorder& src) {
  // Copies only the sides and style; FColor is not taken from src. Changed fires only when one of
  // the two differs.
  if (FSides == src.FSides && FStyle == src.FStyle) return;
  FSides = src.FSides;
  FStyle = src.FStyle;
  Changed();
}

// ---- bevel

void TvqPanelBevel::SetSides(TvqPanelSides v) {
  if (v == FSides) return;
  FSides = v;
  Changed();
}

void TvqPanelBevel::SetStyle(TvqPanelBevelStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

void TvqPanelBevel::SetDepth(int v) {
  // Clamped to at least 1, so SetDepth(0) stores 1.
  v = std::max(1, v);
  if (v == FDepth) return;
  FDepth = v;
  Changed();
}

void TvqPanelBevel::SetSpaceOuter(int v) {
  v = std::max(0, v);
  if (v == FSpaceOuter) return;
  FSpaceOuter = v;
  Changed();
}

void TvqPanelBevel::SetSpaceInner(int v) {
  v = std::max(0, v);
  if (v == FSpaceInner) return;
  FSpaceInner = v;
  Changed();
}

int TvqPanelBevel::Width() const {
  // Groove and bump draw two runs of frames. Example: groove with depth 2, outer space 1 and inner
  // space 3 gives 2*2+1+3 = 8.
  int frames = FStyle == bvNone ? 0 : (FStyle == bvGroove || FStyle == bvBump ? 2 : 1);
  return frames * FDepth + FSpaceOuter + FSpaceInner;
}

void TvqPanelBevel::Paint(QPainter& canvas, QRect& rect, TvqPanelSides s) const {
  // Draws from the outside in: outer spacing, then FDepth frames for each colour pair, then inner
  // spacing. This order must match Width.
  Space(canvas, rect, s, FSpaceOuter);
  auto frames = [&](TColor a, TColor b) {
    for (int i = 0; i < FDepth; ++i) Frame(canvas, rect, s, a, b);
  };
  switch (FStyle) {
    case bvLowered:
      frames(clBtnShadow, clBtnHighlight);
      break;
    case bvRaised:
      frames(clBtnHighlight, clBtnShadow);
      break;
    case bvGroove:
      frames(clBtnShadow, clBtnHighlight);
      frames(clBtnHighlight, clBtnShadow);
      break;
    case bvBump:
      frames(clBtnHighlight, clBtnShadow);
      frames(clBtnShadow, clBtnHighlight);
      break;
    case bvFlatHiLight:
      frames(clBtnHighlight, clBtnHighlight);
      break;
    case bvFlatShadow:
      frames(clBtnShadow, clBtnShadow);
      break;
    case bvFlatDkShadow:
      frames(cl3DDkShadow, cl3DDkShadow);
      break;
    default:
      break;
  }
  Space(canvas, rect, s, FSpaceInner);
}

void TvqPanelBevel::InflateRect(QRect& rect, TvqPanelSides s) const {
  Shrink(rect, s, Width());
}

void TvqPanelBevel::Assign(const TvqPanelBevel& src) {
  // Copies every field and always fires Changed, even when nothing differs.
  FSides = src.FSides;
  FStyle = src.FStyle;
  FDepth = src.FDepth;
  FSpaceOuter = src.FSpaceOuter;
  FSpaceInner = src.FSpaceInner;
  Changed();
}

// ---- wallpaper

void TvqPanelWallpaper::SetBitmap(const QImage& v) {
  // Has no equality check, so each call reports a change.
  FBitmap = v;
  Changed();
}

void TvqPanelWallpaper::SetStyle(TvqPanelWallpaperStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

void TvqPanelWallpaper::Paint(QPainter& canvas, const QRect& rect, TColor color) const {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  QColor bg = ToQColor(color);
  // Without an image the whole area gets the plain colour, whatever the style.
  if (FBitmap.isNull()) {
    canvas.fillRect(rect, bg);
    return;
  }
  canvas.save();
  // The clip keeps an image larger than the area off the border and bevels around it; restore
  // removes the clip for the caption.
  canvas.setClipRect(rect);
  switch (FStyle) {
    case wpNone:
      canvas.fillRect(rect, bg);
      canvas.drawImage(rect.topLeft(), FBitmap);
      break;
    case wpCenter: {
      canvas.fillRect(rect, bg);
      // Example: an area 100 wide with an image 60 wide places it 20 pixels in. A larger image
      // gives a negative offset, which the clip trims.
      QPoint at(rect.left() + (rect.width() - FBitmap.width()) / 2,
                rect.top() + (rect.height() - FBitmap.height()) / 2);
      canvas.drawImage(at, FBitmap);
      break;
    }
    case wpStretch:
      // No colour fill here, because the scaled image covers the whole area.
      canvas.drawImage(rect, FBitmap);
      break;
    case wpTile:
      // Tiles start at the top-left corner and the last row and column are clipped. max(1, …)
      // keeps the step positive.
      for (int y = rect.top(); y <= rect.bottom(); y += std::max(1, FBitmap.height()))
        for (int x = rect.left(); x <= rect.right(); x += std::max(1, FBitmap.width()))
          canvas.drawImage(QPoint(x, y), FBitmap);
      break;
  }
  canvas.restore();
}

void TvqPanelWallpaper::Assign(const TvqPanelWallpaper& src) {
  FBitmap = src.FBitmap;
  FStyle = src.FStyle;
  Changed();
}

// ---- panel

TvqPanel::TvqPanel(QWidget* parent) : QWidget(parent) {
  // The panel paints every pixel itself: no separate background erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Matches sizeHint.
  resize(145, 41);
  // The other parts keep their field defaults: a one-pixel colour border on all plain sides and an
  // inner bevel of style bvNone.
  FBevelOuter.SetStyle(bvRaised);
  // One handler serves all four parts, so any part change realigns and repaints.
  auto changed = [this] { SettingsChanged(); };
  FBorder.OnChange = changed;
  FBevelOuter.OnChange = changed;
  FBevelInner.OnChange = changed;
  FWallpaper.OnChange = changed;
}

void TvqPanel::SetCaption(const QString& v) {
  if (v == FCaption) return;
  FCaption = v;
  update();
}

TColor TvqPanel::Color() const {
  // With ParentColor, a parent TvqPanel answers with its own Color(), so a chain of such panels
  // resolves upward. Any other parent gives its palette background, and with no parent FColor is
  // used.
  if (!FParentColor) return FColor;
  QWidget* parent = parentWidget();
  if (auto* panel = qobject_cast<TvqPanel*>(parent)) return panel->Color();
  if (parent) return FromQColor(parent->palette().color(parent->backgroundRole()));
  return FColor;
}

void TvqPanel::SetColor(TColor v) {
  // ParentColor is cleared before the equality check, so setting the current colour still turns it
  // off.
  FParentColor = false;
  if (v == FColor) return;
  FColor = v;
  update();
}

void TvqPanel::SetParentColor(bool v) {
  if (v == FParentColor) return;
  FParentColor = v;
  update();
}

TguiAlign TvqPanel::OwnAlign() const {
  vq::AlignProps* p = vq::AlignProps::Find(this);
  // A panel without AlignProps counts as gui_alNone, under which psAlignOpposite yields all four
  // edges.
  return p ? p->Align() : gui_alNone;
}

QRect TvqPanel::AlignClientRect() const {
  QRect r = rect();
  TguiAlign a = OwnAlign();
  // Uses the same parts, order and sides as paintEvent, so children are placed exactly inside the
  // painted frames.
  FBorder.InflateRect(r, EffectiveSides(FBorder.Sides(), a));
  FBevelOuter.InflateRect(r, EffectiveSides(FBevelOuter.Sides(), a));
  FBevelInner.InflateRect(r, EffectiveSides(FBevelInner.Sides(), a));
  return r;
}

void TvqPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  TguiAlign a = OwnAlign();
  // Order matters: each Paint shrinks r, so the outer bevel starts inside the border and the inner
  // bevel inside the outer bevel.
  FBorder.Paint(p, r, EffectiveSides(FBorder.Sides(), a));
  FBevelOuter.Paint(p, r, EffectiveSides(FBevelOuter.Sides(), a));
  FBevelInner.Paint(p, r, EffectiveSides(FBevelInner.Sides(), a));
  // The wallpaper gets only the rectangle left after the frames; the caption is then centred and
  // wrapped in that same area.
  FWallpaper.Paint(p, r, Color());
  if (!FCaption.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, FCaption);
  }
}

void TvqPanel::resizeEvent(QResizeEvent*) {
  // Moves and resizes both fire the same OnResize handler.
  if (OnResize) OnResize();
}

void TvqPanel::moveEvent(QMoveEvent*) {
  if (OnResize) OnResize();
}

void TvqPanel::SettingsChanged() {
  // Realigns first, because a changed part can change the client rectangle, then schedules a
  // repaint.
  vq::Realign(this);
  update();
}
