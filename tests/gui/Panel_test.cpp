/*
 * Tests TvqPanel: how relative side flags resolve against an alignment, how far the border and
 * bevels inset the area where children are aligned, and what grab() paints for the border, the
 * colour and the wallpaper.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "vqVCLcmp.Panel.h"

namespace {

// psAlign names the side given by the alignment, for example gui_alTop gives psTop.
// psAlignOpposite names the remaining sides. The psNonAlign flags pick one of the sides across the
// alignment, and psLeft combined with psAlign on gui_alRight gives both left and right.
TEST(PanelSides, RelativeSidesResolveAgainstTheAlignment) {
  struct Case {
    TvqPanelSides sides;
    TguiAlign align;
    TvqPanelSides expected;
  };
  const Case cases[] = {
      {{psAlign}, gui_alTop, {psTop}},
      {{psAlign}, gui_alClient, kAllPanelSides},
      {{psAlign}, gui_alNone, {}},
      {{psAlignOpposite}, gui_alNone, kAllPanelSides},
      {{psAlignOpposite}, gui_alClient, {}},
      {{psAlignOpposite}, gui_alLeft, {psRight}},
      {{psNonAlignFirst}, gui_alBottom, {psLeft}},
      {{psNonAlignFirst}, gui_alRight, {psTop}},
      {{psNonAlignLast}, gui_alTop, {psRight}},
      {{psNonAlignLast}, gui_alLeft, {psBottom}},
      {{psNonAlignPrev}, gui_alBottom, {psRight}},
      {{psNonAlignPrev}, gui_alLeft, {psBottom}},
      {{psNonAlignNext}, gui_alBottom, {psLeft}},
      {{psNonAlignNext}, gui_alRight, {psBottom}},
      {{psLeft, psAlign}, gui_alRight, {psLeft, psRight}},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(EffectiveSides(cases[i].sides, cases[i].align).Bits(), cases[i].expected.Bits())
        << "case " << i;
}

TEST(Panel, ChildrenAreAlignedInsideBorderAndBevels) {
  struct Case {
    TvqPanelBorderStyle border;
    TvqPanelBevelStyle outer;
    int depth, spaceOuter, spaceInner;
    int inset;
  };
  const Case cases[] = {
      {bdsNone, bvNone, 1, 0, 0, 0},   {bdsColor, bvNone, 1, 0, 0, 1},  {bdsLowered, bvNone, 1, 0, 0, 2},
      {bdsRound, bvNone, 1, 0, 0, 6},  {bdsFlat, bvRaised, 1, 0, 0, 2}, {bdsNone, bvGroove, 2, 1, 3, 8},
      {bdsRaised, bvBump, 1, 0, 0, 4},
  };
  for (const Case& c : cases) {
    TvqPanel panel;
    panel.resize(100, 50);
    panel.Border().SetStyle(c.border);
    panel.BevelOuter().SetSides(kAllPanelSides);
    panel.BevelOuter().SetStyle(c.outer);
    panel.BevelOuter().SetDepth(c.depth);
    panel.BevelOuter().SetSpaceOuter(c.spaceOuter);
    panel.BevelOuter().SetSpaceInner(c.spaceInner);
    // The inset applies equally on every side. An inset of 8 on the 100 by 50 panel gives QRect(8,
    // 8, 84, 34).
    EXPECT_EQ(panel.AlignClientRect(), QRect(c.inset, c.inset, 100 - 2 * c.inset, 50 - 2 * c.inset))
        << "border " << c.border << " bevel " << c.outer;
  }
}

TEST(Panel, PaintsBorderOnlyOnItsSidesAndTheWallpaperInside) {
  TvqPanel panel;
  panel.resize(20, 10);
  panel.Border().SetSides({psTop});
  panel.Border().SetColor(RGBColor(255, 0, 0));
  panel.SetColor(RGBColor(0, 0, 255));
  QImage shot = panel.grab().toImage();
  // Only the top side has a border, so the left edge at (0, 5) shows the blue panel colour rather
  // than red.
  EXPECT_EQ(shot.pixelColor(5, 0), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(0, 5), QColor(0, 0, 255));
  EXPECT_EQ(shot.pixelColor(19, 9), QColor(0, 0, 255));

  QImage tile(4, 4, QImage::Format_RGB32);
  tile.fill(QColor(0, 255, 0));
  panel.Wallpaper().SetBitmap(tile);
  panel.Wallpaper().SetStyle(wpCenter);
  shot = panel.grab().toImage();
  // Centring the 4 by 4 tile on the 20 by 10 panel covers x 8–11 and y 3–6. That makes (10, 5)
  // green while (1, 8) stays blue until wpTile fills the whole panel.
  EXPECT_EQ(shot.pixelColor(10, 5), QColor(0, 255, 0));
  EXPECT_EQ(shot.pixelColor(1, 8), QColor(0, 0, 255));
  panel.Wallpaper().SetStyle(wpTile);
  shot = panel.grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 8), QColor(0, 255, 0));
}

}  // namespace
