#pragma once
// The look every wizard page shares: 490 x 325, white, a bold title and description at the top
// and, on pages that navigate, a bottom panel with the forward button and "< Geri".
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TfrmVQSetup_Page : public QWidget {
 public:
  TfrmVQSetup_Page(QWidget* parent, const QString& title, const QString& description,
                   const QString& nextCaption = QString());

  QLabel* stageTitle = nullptr;
  QLabel* stageDescription = nullptr;
  QWidget* panelNav = nullptr;       // null on pages without navigation
  QPushButton* btnNavNext = nullptr;
  QPushButton* btnNavBack = nullptr;

 protected:
  // A label at a fixed position, sized to its text.
  QLabel* AddLabel(const char* name, int left, int top, const QString& text, bool bold = false);
};
