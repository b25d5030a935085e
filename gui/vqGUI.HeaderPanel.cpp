/*
 * Builds a header from child components: an image on the left and a title panel filling the rest,
 * which holds a title and a description, both aligned to the bottom. The header owns a private
 * image list of 48-pixel images, returned by DoGetImages. UpdateImage refills that list with one
 * image tinted by the font colour. DoResize grows the image's top margin so the image stays at the
 * bottom edge. UpdateFont passes the font colour to the title, the description and the image.
 */
#include "vqGUI.HeaderPanel.h"

namespace {
constexpr int kImagePixels = 48;
}

TguiHeaderPanel::TguiHeaderPanel() : FImageList(std::make_unique<TguiImageList>()) {
  FImageList->SetSize(guiImage48);
}

void TguiHeaderPanel::CreateGUIObj() {
  TguiPanel::CreateGUIObj();
  SetAlign(gui_alTop);
  TguiHandler* h = GUIHandler();

  h->CreateComponent(this, FImage, "Image", gui_alLeft);
  FImage->SetAlignWithMargins(true);
  FImage->SetSize(kImagePixels, kImagePixels);
  FImage->Margins().SetBounds(8, 8, 4, 8);

  h->CreateComponent(this, FTitlePanel, "TitlePanel", gui_alClient);
  h->CreateComponent(FTitlePanel, FTitle, "Title", gui_alNone);
  FTitle->Font()->SetStyle(TFontStyles{fsBold});
  FTitle->Font()->SetSize(11);
  FTitle->SetText("Başlık");
  FTitle->SetAlignWithMargins(true);
  FTitle->Margins().SetRight(4);
  FTitle->SetAlign(gui_alBottom);
  FTitle->SetAutoSize(true);

  h->CreateComponent(FTitlePanel, FDescription, "Description", gui_alNone);
  FDescription->SetAlignWithMargins(true);
  FDescription->Margins().SetRight(4);
  FDescription->Margins().SetBottom(8);
  FDescription->SetAlign(gui_alBottom);
  FDescription->SetAutoSize(true);
  FDescription->SetText("Açıklama");
  FDescription->SetWordWrap(true);
  // The description goes below the title: its position puts it first from the bottom.
  FDescription->SetPos(QPoint(0, FTitlePanel->Size()->Height()));

  // Fixed header height of 64 pixels.
  SetSize(Size()->Width(), 64);
  UpdateColor();
}

void TguiHeaderPanel::DoResize() {
  Size();
  if (FImage) {
    TguiMargins& m = FImage->Margins();
    // Top margin = height - bottom margin - 48. Example: height 64 with bottom margin 8 gives 8; a
    // taller header pushes the image down.
    m.SetTop(Size()->Height() - m.Bottom() - kImagePixels);
  }
  if (FDescription) {
    // Auto-size is switched off and on again so the description is sized again for the new width.
    FDescription->SetAutoSize(false);
    FDescription->SetAutoSize(true);
  }
  TguiPanel::DoResize();
}

void TguiHeaderPanel::UpdateColor() {
  TguiPanel::UpdateColor();
}

void TguiHeaderPanel::UpdateImage() {
  if (!FImage) return;
  FImage->SetImages(FImageList.get());
  // Cleared so the list holds only the current image, tinted anew.
  FImageList->Clear();
  TColor tint = FFont ? FFont->Color() : clBlack;
  FImageList->Add(FImageName, tint);
  FImage->SetImageName(FImageName);
}

void TguiHeaderPanel::UpdateFont() {
  TguiPanel::UpdateFont();
  if (!FFont) return;
  if (FTitle) FTitle->SetColor(FFont->Color());
  if (FDescription) FDescription->SetColor(FFont->Color());
  UpdateImage();
}
