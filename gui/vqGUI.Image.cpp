/*
 * Shows an image-list picture in a centred QLabel, with auto-size on by default so the label takes
 * the picture's size. UpdateImage looks the picture up by name and sets an empty pixmap when the
 * list or the picture is missing.
 */
#include "vqGUI.Image.h"

#include <QPixmap>

TguiImage::TguiImage() {
  FAutoSize = true;
}

void TguiImage::CreateGUIObj() {
  auto* label = new QLabel();
  label->resize(105, 105);
  label->setAlignment(Qt::AlignCenter);
  SetGUIObj(label);
  // Automatic sizing: the picture's size; without a picture the control keeps its size.
  vq::AlignProps::Of(label).PreferredSize = [label](int) {
    QPixmap pm = label->pixmap();
    return pm.isNull() ? label->size() : pm.size();
  };
}

void TguiImage::UpdateImage() {
  QLabel* label = Label();
  if (!label) return;
  TguiImageList* list = Images();
  const QImage* img = list ? list->GetImage(FImageName) : nullptr;
  label->setPixmap(img ? QPixmap::fromImage(*img) : QPixmap());
  // The size is applied again after the pixmap changes.
  vq::AdjustSize(label);
}

void TguiImage::UpdateImages() {
  if (!Images() && Label()) Label()->setPixmap(QPixmap());
}
