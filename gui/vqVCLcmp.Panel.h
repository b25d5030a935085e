/*
 * Declares the side set, the style enums and the three drawing parts that TvqPanel holds by value.
 * Each part stores its settings, reports changes through its OnChange, and pairs Paint with
 * InflateRect so that drawing and layout shrink a rectangle by the same amount. TvqPanel joins
 * them to the alignment system as an AlignHost.
 */
#pragma once
// A panel drawn by the program itself: a border, two bevels and a wallpaper, painted from the
// outside in; children are aligned inside what is left. User-interface thread only.
#include <QImage>
#include <QWidget>
#include <functional>

#include "vqGUIAlign.h"
#include "vqGUITypes.h"

// The first four members are plain edges. The rest are relative to the panel's alignment and
// become plain edges only through EffectiveSides.
enum TvqPanelSide {
  psLeft,
  psRight,
  psTop,
  psBottom,
  psAlign,
  psAlignOpposite,
  psNonAlignFirst,
  psNonAlignLast,
  psNonAlignPrev,
  psNonAlignNext
};
using TvqPanelSides = TguiSet<TvqPanelSide>;
// The four plain edges. Also the border's default sides.
constexpr TvqPanelSides kAllPanelSides{psLeft, psRight, psTop, psBottom};

// Resolves the relative members against the panel's own alignment; only plain sides remain.
TvqPanelSides EffectiveSides(TvqPanelSides sides, TguiAlign align);

enum TvqPanelBorderStyle { bdsNone, bdsLowered, bdsRaised, bdsRound, bdsFlat, bdsColor };
enum TvqPanelBevelStyle {
  bvNone,
  bvLowered,
  bvRaised,
  bvGroove,
  bvBump,
  bvFlatHiLight,
  bvFlatShadow,
  bvFlatDkShadow
};

class QPainter;

// Paint and InflateRect both move the given sides of rect inward by Width; Paint also draws the
// frames.
class TvqPanelBorder {
 public:
  TvqPanelSides Sides() const { return FSides; }
  void SetSides(TvqPanelSides v);
  TvqPanelBorderStyle Style() const { return FStyle; }
  void SetStyle(TvqPanelBorderStyle v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  // Called by the setters and Assign. TvqPanel sets it to realign and repaint.
  std::function<void()> OnChange;

  int Width() const;
  // rect is in and out: on return it is the area inside the frames just drawn.
  void Paint(QPainter& canvas, QRect& rect, TvqPanelSides rectSides) const;
  void InflateRect(QRect& rect, TvqPanelSides rectSides) const;
  void Assign(const TvqPanelBorder& src);

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  TvqPanelSides FSides = kAllPanelSides;
  TvqPanelBorderStyle FStyle = bdsColor;
  // Used only by style bdsColor.
  TColor FColor = clBtnShadow;
};

// Draws optional outer spacing, FDepth frames per colour pair, then optional inner spacing.
class TvqPanelBevel {
 public:
  TvqPanelSides Sides() const { return FSides; }
  void SetSides(TvqPanelSides v);
  TvqPanelBevelStyle Style() const { return FStyle; }
  void SetStyle(TvqPanelBevelStyle v);
  int Depth() const { return FDepth; }
  void SetDepth(int v);
  int SpaceOuter() const { return FSpaceOuter; }
  void SetSpaceOuter(int v);
  int SpaceInner() const { return FSpaceInner; }
  void SetSpaceInner(int v);
  std::function<void()> OnChange;

  int Width() const;
  void Paint(QPainter& canvas, QRect& rect, TvqPanelSides rectSides) const;
  void InflateRect(QRect& rect, TvqPanelSides rectSides) const;
  void Assign(const TvqPanelBevel& src);

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  TvqPanelSides FSides;
  TvqPanelBevelStyle FStyle = bvNone;
  // Kept at 1 or more by SetDepth; the two spacings are kept at 0 or more.
  int FDepth = 1;
  int FSpaceOuter = 0;
  int FSpaceInner = 0;
};

enum TvqPanelWallpaperStyle { wpNone, wpCenter, wpStretch, wpTile };

// Fills the interior left after the border and bevels, with an image placed according to the
// style, or with the plain colour when no image is set.
class TvqPanelWallpaper {
 public:
  const QImage& Bitmap() const { return FBitmap; }
  void SetBitmap(const QImage& v);
  TvqPanelWallpaperStyle Style() const { return FStyle; }
  void SetStyle(TvqPanelWallpaperStyle v);
  std::function<void()> OnChange;

  // color fills the area behind a placed or centred image, and the whole area when the image is
  // null.
  void Paint(QPainter& canvas, const QRect& rect, TColor color) const;
  void Assign(const TvqPanelWallpaper& src);

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  QImage FBitmap;
  TvqPanelWallpaperStyle FStyle = wpTile;
};

class TvqPanel : public QWidget, public vq::AlignHost {
  Q_OBJECT
 public:
  explicit TvqPanel(QWidget* parent = nullptr);

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& v);
  // With ParentColor the panel shows its parent's colour; setting a colour clears ParentColor.
  TColor Color() const;
  void SetColor(TColor v);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  bool ParentBackground() const { return FParentBackground; }
  void SetParentBackground(bool v) { FParentBackground = v; }
  // Changes made through these references fire the part's OnChange, and so SettingsChanged.
  TvqPanelBorder& Border() { return FBorder; }
  TvqPanelBevel& BevelOuter() { return FBevelOuter; }
  TvqPanelBevel& BevelInner() { return FBevelInner; }
  TvqPanelWallpaper& Wallpaper() { return FWallpaper; }
  // Copies through Assign, so that part's rules on which fields are copied and when Changed fires
  // apply.
  void SetBorder(const TvqPanelBorder& v) { FBorder.Assign(v); }
  void SetBevelOuter(const TvqPanelBevel& v) { FBevelOuter.Assign(v); }
  void SetBevelInner(const TvqPanelBevel& v) { FBevelInner.Assign(v); }
  void SetWallpaper(const TvqPanelWallpaper& v) { FWallpaper.Assign(v); }
  // Fired when the panel moves or changes size.
  std::function<void()> OnResize;

  // The area children may fill: inside the border and both bevels.
  QRect AlignClientRect() const override;
  // Matches the size the constructor sets.
  QSize sizeHint() const override { return QSize(145, 41); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Realigns and repaints after a change of the border, bevels or wallpaper.
  virtual void SettingsChanged();

 private:
  // The alignment the alignment system holds for this panel, used to resolve relative sides.
  TguiAlign OwnAlign() const;

  QString FCaption;
  TColor FColor = clBtnFace;
  bool FParentColor = false;
  bool FParentBackground = true;
  TvqPanelBorder FBorder;
  TvqPanelBevel FBevelOuter;
  TvqPanelBevel FBevelInner;
  TvqPanelWallpaper FWallpaper;
};
