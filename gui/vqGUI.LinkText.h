#pragma once
// A clickable text: hand cursor, underlined while the mouse is over it.
#include "vqGUI.Text.h"

class TguiLinkText : public TguiLabelBase {
 public:
  TguiLinkText();

 protected:
  void CreateGUIObj() override;
};
