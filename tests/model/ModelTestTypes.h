#pragma once
// Small concrete classes of the object model's two families, recording every notification.
#include <stdexcept>
#include <string>
#include <vector>

#include "model/vqClasses.h"

namespace vqtest {

// An item with an id, a name and the record info under "lr". A record with key "boom" fails.
class TestItem : public TvqBaseClass {
 public:
  using TvqBaseClass::TvqBaseClass;

  int DoChangedCount = 0;
  int ResetCount = 0;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value) {
    if (value == FName) return;
    FName = value;
    SetIsChanged(true);
  }

  bool fromRtcRecord(const TRtcRecord& rec) override {
    if (!rec.isNull("boom")) throw std::runtime_error("boom");
    if (!rec.isNull("id")) SetObjId(rec.asCardinal("id"));
    if (!rec.isNull("n")) SetName(rec.asText("n"));
    if (!rec.isNull("v")) SetVisible(rec.asBoolean("v"));
    FRecInfo.FromRtcRecord(rec.asRecord("lr"));
    return true;
  }
  void toRtcRecord(TRtcRecord& rec) const override {
    rec.Clear();
    rec.setCardinal("id", FObjId);
    rec.setText("n", FName);
    rec.setBoolean("v", FVisible);
    FRecInfo.ToRtcRecord(rec.asRecord("lr"));
  }
  uint32_t GetObjId() const override { return FObjId; }
  void SetObjId(uint32_t value) override {
    if (value == FObjId) return;
    FObjId = value;
    SetIsChanged(true);
  }

 protected:
  void DoChanged() override {
    ++DoChangedCount;
    TvqBaseClass::DoChanged();
  }
  void DoChangesReset() override { ++ResetCount; }

 private:
  uint32_t FObjId = 0;
  std::string FName;
};

// A list of TestItem found by id, logging "add:<name>", "chg:<name>", "rem:<name>". The names are
// read from the item itself, so a half-destroyed item would show.
class TestList : public TvqBaseListClass {
 public:
  using TvqBaseListClass::TvqBaseListClass;

  std::vector<std::string> Events;
  int DoChangedCount = 0;

  TestItem* At(int i) const { return static_cast<TestItem*>(Item(i)); }

 protected:
  TvqOwned<TvqBaseClass> NewItem() override { return TvqOwned<TvqBaseClass>(new TestItem()); }
  bool FindItem(TvqBaseClass*& item, const TRtcRecord& rec) override {
    item = GetFromObjId(rec.asCardinal("id"));
    return item != nullptr;
  }
  std::string GetObjImageName() const override { return "test"; }
  std::string GetObjType() const override { return "Test"; }
  void ItemAdded(TvqBaseClass* item) override { Log("add:", item); }
  void ItemChanged(TvqBaseClass* item) override { Log("chg:", item); }
  void ItemRemoved(TvqBaseClass* item) override { Log("rem:", item); }
  void DoChanged() override { ++DoChangedCount; }

 private:
  void Log(const char* what, TvqBaseClass* item) {
    auto* typed = dynamic_cast<TestItem*>(item);
    Events.push_back(std::string(what) + (typed != nullptr ? typed->Name() : "<not whole>"));
  }
};

// A snapshot-compared object with two fields; a record with key "boom" fails to load.
class TestObject : public TvqBaseObject {
 public:
  using TvqBaseObject::TvqBaseObject;

  int ApplyCount = 0;
  int NotifyHookCount = 0;

  int A() const { return FA; }
  void SetA(int value) {
    FA = value;
    CheckAndNotify();
  }
  void SetB(const std::string& value) {
    FB = value;
    CheckAndNotify();
  }

 protected:
  void LoadFromRecord(const TRtcRecord& rec) override {
    FA = rec.asInteger("a");
    if (!rec.isNull("boom")) throw std::runtime_error("boom");
    FB = rec.asText("b");
  }
  void SaveToRecord(TRtcRecord& rec) const override {
    rec.setInteger("a", FA);
    rec.setText("b", FB);
  }
  void DoApplyChanges(bool) override { ++ApplyCount; }
  void DoNotifyChange() override { ++NotifyHookCount; }

 private:
  int FA = 0;
  std::string FB;
};

}  // namespace vqtest
