/*
 * Declares the panel component. Bevel edges are kept in the component, so they hold until the
 * panel widget exists; other properties are read from the widget.
 */
#pragma once
// A container drawn by TvqPanel: colour, border on chosen edges, children aligned inside.
#include "vqGUI.h"
#include "vqVCLcmp.Panel.h"

class TguiPanel : public TguiContainerComponent {
 public:
  TguiPanel();
  TguiBevelEdges BevelEdges() const { return FBevelEdges; }
  void SetBevelEdges(TguiBevelEdges v);
  TColor BorderColor() const;
  void SetBorderColor(TColor v);
  // Null before CreateGUIObj, or when the widget is not a TvqPanel.
  TvqPanel* Panel() const { return qobject_cast<TvqPanel*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;
  void ReadColor() override;
  void UpdateColor() override;
  void UpdateFont() override;
  void UpdateParentColor() override;
  void UpdateParentFont() override;
  void UpdateText() override;

 private:
  TguiBevelEdges FBevelEdges;
};
