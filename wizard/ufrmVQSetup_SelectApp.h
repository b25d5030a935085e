/*
 * Declares the first wizard page: two radio buttons, plus handlers that enable Next and forward
 * the choice to the main form.
 */
#pragma once
// The application choice page: console or server.
#include <QRadioButton>

#include "ufrmVQSetup_Page.h"

class TfrmVQSetup_SelectApp : public TfrmVQSetup_Page {
 public:
  explicit TfrmVQSetup_SelectApp(QWidget* parent);

  void btnNavNextClick();
  void btnNavBackClick();
  void chConsoleClick();

  QRadioButton* chConsole = nullptr;
  QRadioButton* chServer = nullptr;
};

extern TfrmVQSetup_SelectApp* frmVQSetup_SelectApp;
