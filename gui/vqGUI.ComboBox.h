#pragma once
// A drop-down list, with or without an edit field.
#include <QComboBox>
#include <string>
#include <vector>

#include "vqGUI.h"

// The items of a combo box, kept in the box itself.
class TguiStrings {
 public:
  explicit TguiStrings(std::function<QComboBox*()> box) : FBox(std::move(box)) {}
  int Count() const;
  std::string operator[](int index) const;
  int Add(const std::string& s);
  void Clear();
  void Delete(int index);
  int IndexOf(const std::string& s) const;
  void Assign(const std::vector<std::string>& items);

 private:
  std::function<QComboBox*()> FBox;
};

class TguiComboBox : public TguiComponent {
 public:
  TguiComboBox();
  bool EditVisible() const { return FEditVisible; }
  void SetEditVisible(bool v);
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int v);
  TguiStrings& Items() { return FItems; }
  // Focuses and opens the list when enabled and not busy.
  void DropDown();
  void SetFocus();
  QComboBox* Box() const { return qobject_cast<QComboBox*>(GUIObj()); }

 protected:
  void CreateGUIObj() override;
  void UpdateColor() override;
  void UpdateFont() override;
  void UpdateText() override;

 private:
  void ControlChanged();
  bool FEditVisible = true;
  int FItemIndex = -1;
  TguiStrings FItems;
};
