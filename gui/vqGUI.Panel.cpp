/*
 * Wraps TvqPanel as a container component. It maps bevel edges to panel border sides and keeps
 * colour, parent colour and font pushed into the panel. The border colour is derived from the
 * background, 30 luminance steps away.
 */
#include "vqGUI.Panel.h"

TguiPanel::TguiPanel() {
  CreateFont();
}

void TguiPanel::CreateGUIObj() {
  auto* panel = new TvqPanel();
  panel->SetCaption(QString());
  // Starts with no border; SetBevelEdges then applies the stored edges.
  panel->Border().SetSides(TvqPanelSides());
  panel->SetParentColor(FParentColor);
  SetGUIObj(panel);
  SetBevelEdges(FBevelEdges);
}

void TguiPanel::SetBevelEdges(TguiBevelEdges v) {
  FBevelEdges = v;
  if (!Panel()) return;
  // Each bevel edge maps to one side; an empty set gives no border.
  TvqPanelSides sides;
  if (v.Has(gui_beLeft)) sides.Include(psLeft);
  if (v.Has(gui_beTop)) sides.Include(psTop);
  if (v.Has(gui_beRight)) sides.Include(psRight);
  if (v.Has(gui_beBottom)) sides.Include(psBottom);
  Panel()->Border().SetSides(sides);
}

TColor TguiPanel::BorderColor() const {
  return Panel() ? Panel()->Border().Color() : clBtnShadow;
}

void TguiPanel::SetBorderColor(TColor v) {
  if (Panel()) Panel()->Border().SetColor(v);
}

void TguiPanel::ReadColor() {
  // An unplaced panel has no parent colour to show yet.
  if (FParentColor && Panel() && Panel()->parentWidget()) FColor = Panel()->Color();
}

void TguiPanel::UpdateColor() {
  if (!Panel()) return;
  Panel()->SetColor(FColor);
  Panel()->SetParentBackground(FParentColor);
  // The border colour is derived again from FColor on every colour update, which overwrites any
  // colour set through SetBorderColor.
  SetBorderColor(AdjustLuminance(FColor, 30));
}

void TguiPanel::UpdateFont() {
  if (!Panel()) return;
  Panel()->SetParentBackground(FParentColor);
  // The font is pushed only when it is not inherited from the parent.
  if (!FParentFont && FFont) vq::PushFont(Panel(), *FFont);
}

void TguiPanel::UpdateParentColor() {
  if (!Panel()) return;
  Panel()->SetParentBackground(FParentColor);
  if (FParentColor) Panel()->SetParentColor(true);
}

void TguiPanel::UpdateParentFont() {
  if (Panel() && !FParentFont && FFont) vq::PushFont(Panel(), *FFont);
}

void TguiPanel::UpdateText() {
  if (Panel()) Panel()->SetCaption(QString::fromStdString(FText));
  // DoChange fires on every text update, even when the panel widget is missing.
  DoChange();
}
