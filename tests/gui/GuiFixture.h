#pragma once
// A screen under test: a white host widget of a fixed size with a handler on it.
#include <QWidget>
#include <memory>

#include "vqGUI.h"

class GuiScreen {
 public:
  explicit GuiScreen(int width = 400, int height = 300) : host(std::make_unique<QWidget>()) {
    host->resize(width, height);
    host->show();
    handler = new TguiHandler(host.get());
  }
  template <class T>
  T* Create(TguiComponent* parent, const char* name, TguiAlign align = gui_alNone) {
    return handler->CreateComponent<T>(parent, name, align);
  }
  std::unique_ptr<QWidget> host;
  TguiHandler* handler;  // owned by host
};
