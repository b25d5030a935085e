/*
 * Wraps a QComboBox as a component whose items live in the box itself. TguiStrings reaches the box
 * through a getter, returning empty results while no box exists, and blocks signals while editing
 * items so list changes raise no change events. User edits and selection changes go through
 * ControlChanged, which copies text and index into the component and fires DoChange. Color here is
 * the text colour, kept in step with the font colour.
 */
#include "vqGUI.ComboBox.h"

#include <QLineEdit>
#include <QSignalBlocker>

int TguiStrings::Count() const {
  return FBox() ? FBox()->count() : 0;
}

std::string TguiStrings::operator[](int index) const {
  // A missing box or an index out of range gives an empty string.
  if (!FBox() || index < 0 || index >= FBox()->count()) return std::string();
  return FBox()->itemText(index).toStdString();
}

int TguiStrings::Add(const std::string& s) {
  if (!FBox()) return -1;
  QSignalBlocker block(FBox());
  FBox()->addItem(QString::fromStdString(s));
  return FBox()->count() - 1;
}

void TguiStrings::Clear() {
  if (!FBox()) return;
  QSignalBlocker block(FBox());
  FBox()->clear();
}

void TguiStrings::Delete(int index) {
  if (!FBox()) return;
  QSignalBlocker block(FBox());
  FBox()->removeItem(index);
}

int TguiStrings::IndexOf(const std::string& s) const {
  if (!FBox()) return -1;
  QString q = QString::fromStdString(s);
  for (int i = 0; i < FBox()->count(); ++i)
    if (FBox()->itemText(i).compare(q, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TguiStrings::Assign(const std::vector<std::string>& items) {
  // Replaces the list; each Add blocks signals by itself.
  Clear();
  for (const std::string& s : items) Add(s);
}

// The getter captures this, so the strings always reach the component's current widget.
TguiComboBox::TguiComboBox() : FItems([this] { return Box(); }) {
  CreateFont();
  FColor = 10;
  // Color is the text colour here: taking the parent's background colour would hide the text.
  FParentColor = false;
}

void TguiComboBox::CreateGUIObj() {
  auto* box = new QComboBox();
  box->resize(145, 21);
  box->setEditable(FEditVisible);
  box->setInsertPolicy(QComboBox::NoInsert);
  SetGUIObj(box);
  // Selection changes and edit-text changes both route to ControlChanged.
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [this](int) { ControlChanged(); });
  QObject::connect(box, &QComboBox::editTextChanged, box, [this](const QString&) { ControlChanged(); });
}

void TguiComboBox::ControlChanged() {
  QComboBox* box = Box();
  if (!box) return;
  SetText(box->currentText().toStdString());
  FItemIndex = box->currentIndex();
  DoChange();
}

void TguiComboBox::SetEditVisible(bool v) {
  FEditVisible = v;
  if (!Box()) return;
  QSignalBlocker block(Box());
  Box()->setEditable(v);
  if (v && FFont) vq::PushFont(Box(), *FFont, false);
}

void TguiComboBox::SetItemIndex(int v) {
  FItemIndex = v;
  if (!Box()) return;
  {
    QSignalBlocker block(Box());
    // The index change is silenced and ControlChanged is called once afterwards, so DoChange fires
    // exactly once even if the index did not change.
    Box()->setCurrentIndex(v);
  }
  ControlChanged();
}

void TguiComboBox::UpdateColor() {
  // Written only when different, so font and colour do not keep updating each other.
  if (FFont && FFont->Color() != FColor) FFont->SetColor(FColor);
  if (Box()) {
    QPalette pal = Box()->palette();
    pal.setColor(QPalette::Text, ToQColor(FColor));
    pal.setColor(QPalette::ButtonText, ToQColor(FColor));
    Box()->setPalette(pal);
  }
}

void TguiComboBox::UpdateFont() {
  if (!FFont || !Box()) return;
  vq::PushFont(Box(), *FFont, false);
  // The box adopts the font's colour.
  if (FColor != FFont->Color()) SetColor(FFont->Color());
}

void TguiComboBox::UpdateText() {
  QComboBox* box = Box();
  if (!box) return;
  QSignalBlocker block(box);
  if (box->isEditable()) {
    box->setEditText(QString::fromStdString(FText));
  } else {
    // A non-editable box selects by case-insensitive text; no match gives -1, which clears the
    // selection and FItemIndex.
    box->setCurrentIndex(FItems.IndexOf(FText));
    FItemIndex = box->currentIndex();
  }
}

void TguiComboBox::DropDown() {
  // Does nothing while disabled, busy or without a box.
  if (!FEnabled || FBusy || !Box()) return;
  SetFocus();
  Box()->showPopup();
}

void TguiComboBox::SetFocus() {
  try {
    if (Box() && Box()->isEnabled()) Box()->setFocus(Qt::OtherFocusReason);
  } catch (...) {
  }
}
