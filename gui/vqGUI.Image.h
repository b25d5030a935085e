#pragma once
// A picture from an image list, shown centred; the control sizes itself to the picture.
#include <QLabel>

#include "vqGUI.h"

class TguiImage : public TguiComponent {
 public:
  TguiImage();
  QLabel* Label() const { return qobject_cast<QLabel*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;
  void UpdateImage() override;
  void UpdateImages() override;
};
