// Stand-in of the administrator console: a small window that shows its version.
// "--version" prints the version and ends (no display needed).
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>
#include <iostream>

#include "app/vqUtils.h"

int main(int argc, char** argv) {
  const std::string version = GetFileVersionFull(vq::ProgramFileName());
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "VelquinMgr " << version << std::endl;
    return 0;
  }
  QApplication app(argc, argv);
  QWidget window;
  window.setObjectName("VelquinMgr");
  window.setWindowTitle("Velquin Yönetici Konsolu");
  auto* layout = new QVBoxLayout(&window);
  auto* title = new QLabel("Velquin Yönetici Konsolu", &window);
  QFont font = title->font();
  font.setBold(true);
  font.setPointSize(14);
  title->setFont(font);
  auto* label = new QLabel(QString::fromStdString("Sürüm " + version), &window);
  label->setObjectName("version");
  layout->addWidget(title);
  layout->addWidget(label);
  window.resize(360, 120);
  window.show();
  return app.exec();
}
