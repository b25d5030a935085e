#pragma once
// The header of a screen: a 48-pixel picture on the left (kept at the bottom), a bold title and a
// description, on a panel aligned to the top. The picture is tinted with the font colour.
#include <memory>

#include "vqGUI.Image.h"
#include "vqGUI.Panel.h"
#include "vqGUI.Text.h"

class TguiHeaderPanel : public TguiPanel {
 public:
  TguiHeaderPanel();
  TguiImage* Image() const { return FImage; }
  TguiText* Title() const { return FTitle; }
  TguiText* Description() const { return FDescription; }
  TguiPanel* TitlePanel() const { return FTitlePanel; }

 protected:
  void CreateGUIObj() override;
  void DoResize() override;
  TguiImageList* DoGetImages() override { return FImageList.get(); }
  void UpdateColor() override;
  void UpdateImage() override;
  void UpdateFont() override;

 private:
  std::unique_ptr<TguiImageList> FImageList;
  TguiImage* FImage = nullptr;
  TguiPanel* FTitlePanel = nullptr;
  TguiText* FTitle = nullptr;
  TguiText* FDescription = nullptr;
};
