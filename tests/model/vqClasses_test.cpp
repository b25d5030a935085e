/*
 * Tests the object model's change counting, its lists and its record forms. TvqAbsClass counts
 * marks and calls DoChanged once per outermost bracket, and marks also run up the owner chain.
 * TvqBaseListClass reports item additions, changes and removals, keeps a count of visible items,
 * and synchronises its items with an array matched by id. TvqRecordInfo is checked for its record
 * layout and change marking.
 */
#include "model/vqClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelTestTypes.h"

namespace {

using vqtest::TestItem;
using vqtest::TestList;
using Events = std::vector<std::string>;

// The keys "id", "n" and "v" are the ones TestItem::fromRtcRecord reads.
TRtcRecord ItemRec(uint32_t id, const std::string& name, bool visible) {
  TRtcRecord rec;
  rec.setCardinal("id", id).setText("n", name).setBoolean("v", visible);
  return rec;
}

// A list with items a(1, visible), b(2, visible), c(3, hidden), events cleared.
TvqOwned<TestList> ThreeItems() {
  TvqOwned<TestList> list(new TestList());
  list->AddFromRecord(ItemRec(1, "a", true));
  list->AddFromRecord(ItemRec(2, "b", true));
  list->AddFromRecord(ItemRec(3, "c", false));
  list->Events.clear();
  list->DoChangedCount = 0;
  return list;
}

TEST(TvqAbsClass, OneNotificationPerOutermostBracketThatSawAChange) {
  struct Case {
    const char* name;
    std::function<void(TestItem&)> run;
    int expected;
  } cases[] = {
      {"five marks in a bracket",
       [](TestItem& i) {
         i.UpdateBegin();
         for (int k = 0; k < 5; ++k) i.SetIsChanged(true);
         i.UpdateEnd();
       },
       1},
      {"nested brackets",
       [](TestItem& i) {
         i.UpdateBegin();
         i.UpdateBegin();
         i.SetName("x");
         i.UpdateEnd();
         EXPECT_EQ(i.DoChangedCount, 0) << "inner end";
         i.UpdateEnd();
       },
       1},
      {"bracket without marks", [](TestItem& i) { i.UpdateBegin(), i.UpdateEnd(); }, 0},
      {"bracket after an earlier change",
       [](TestItem& i) {
         // The single notification comes from this SetName. Closing an empty bracket does not
         // report it again.
         i.SetName("x");
         i.UpdateBegin();
         i.UpdateEnd();
       },
       1},
      {"mark outside a bracket", [](TestItem& i) { i.SetName("x"), i.SetName("y"); }, 2},
      {"unbalanced end does not leave it updating",
       [](TestItem& i) {
         // The extra UpdateEnd must not leave the item updating, so the later SetName notifies
         // once.
         i.UpdateEnd();
         EXPECT_FALSE(i.Updating());
         i.SetName("x");
       },
       1},
  };
  for (const Case& c : cases) {
    TvqOwned<TestItem> item(new TestItem());
    c.run(*item);
    EXPECT_EQ(item->DoChangedCount, c.expected) << c.name;
    EXPECT_FALSE(item->Updating()) << c.name;
  }
}

TEST(TvqAbsClass, FalseAndDestroyingResetTheCountersInsteadOfNotifying) {
  TvqOwned<TestItem> item(new TestItem());
  item->SetName("x");
  EXPECT_EQ(item->CountChanges(), 1);
  // Marking false zeroes the counter and calls DoChangesReset instead of DoChanged.
  item->SetIsChanged(false);
  EXPECT_EQ(item->CountChanges(), 0);
  EXPECT_EQ(item->ResetCount, 1);

  int destroyed = 0;
  int changedInDestroy = -1;
  item->SetOnDestroy([&](TvqAbsClass* sender) {
    auto* self = static_cast<TestItem*>(sender);
    // During destruction a true mark is also turned into a reset, so DoChangedCount keeps its
    // value from before.
    self->SetIsChanged(true);  // while destroying: a reset, not a notification
    changedInDestroy = self->DoChangedCount;
    ++destroyed;
  });
  const int before = item->DoChangedCount;
  item.reset();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(changedInDestroy, before);
}

TEST(TvqAbsClass, MarkRunsUpTheOwnerChain) {
  TvqOwned<TestItem> top(new TestItem());
  TvqOwned<TestItem> middle(new TestItem(top.get()));
  TvqOwned<TestItem> leaf(new TestItem(middle.get()));
  leaf->SetName("x");
  EXPECT_TRUE(middle->isChanged());
  EXPECT_TRUE(top->isChanged());
  // The leaf's own DoChanged runs once, even though the mark also reached two owners.
  EXPECT_EQ(leaf->DoChangedCount, 1);
  // The owner hears it from the item's DoChanged and again from the mark itself.
  EXPECT_EQ(middle->CountChanges(), 2);
}

TEST(TvqBaseListClass, ItemChangesReachTheListOncePerBracket) {
  auto list = ThreeItems();
  TestItem* a = list->At(0);
  a->SetName("a2");
  EXPECT_EQ(list->Events, (Events{"chg:a2"}));
  EXPECT_EQ(list->DoChangedCount, 1) << "the mark reaches the list itself too";
  EXPECT_TRUE(list->isChanged());

  list->Events.clear();
  a->UpdateBegin();
  // Two setters inside the item's bracket produce a single chg event, logged with the latest name.
  a->SetName("a3");
  a->SetObjId(11);
  a->UpdateEnd();
  EXPECT_EQ(list->Events, (Events{"chg:a3"}));

  list->Events.clear();
  list->DoChangedCount = 0;
  list->UpdateBegin();
  a->SetName("a4");
  list->At(1)->SetName("b4");
  list->UpdateEnd();
  // Inside the list's bracket each item still reports its own change, but the list's DoChanged
  // waits for the list's UpdateEnd.
  EXPECT_EQ(list->Events, (Events{"chg:a4", "chg:b4"}));
  EXPECT_EQ(list->DoChangedCount, 1) << "one list notification at the end of its bracket";
}

TEST(TvqBaseListClass, VisibilityIsCounted) {
  auto list = ThreeItems();
  EXPECT_EQ(list->CountVisible(), 2);
  list->At(2)->SetVisible(true);
  // Setting visible twice counts the item once, taking the count from 2 to 3.
  list->At(2)->SetVisible(true);
  EXPECT_EQ(list->CountVisible(), 3);
  list->At(0)->SetVisible(false);
  EXPECT_EQ(list->CountVisible(), 2);

  // An item that merely names the list as owner, without being in it, does not count.
  TvqOwned<TestItem> stray(new TestItem(list.get()));
  stray->SetVisible(true);
  EXPECT_EQ(list->CountVisible(), 2);
}

TEST(TvqBaseListClass, DestroyingItemsAndLists) {
  auto list = ThreeItems();
  int destroyed = 0;
  for (int i = 0; i < list->Count(); ++i) list->At(i)->SetOnDestroy([&](TvqAbsClass*) { ++destroyed; });

  // Free removes the item from its list, logs rem with its name still readable, lowers the visible
  // count and runs the item's OnDestroy.
  TvqAbsClass::Free(list->At(1));  // b, visible
  EXPECT_EQ(list->Events, (Events{"rem:b"}));
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->CountVisible(), 1);
  EXPECT_EQ(destroyed, 1);

  list->Events.clear();
  list->Clear();
  // Clear removes the remaining items from last to first: c, then a.
  EXPECT_EQ(list->Events, (Events{"rem:c", "rem:a"}));
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->CountVisible(), 0);
  EXPECT_EQ(destroyed, 3);

  // Freeing the list frees its items, each seen whole by the list.
  auto other = ThreeItems();
  // release hands ownership to Free. The list's handler copies Events, which already holds all
  // three removals with whole names, in reverse order.
  TestList* raw = other.release();
  Events seen;
  raw->SetOnDestroy([&](TvqAbsClass* sender) { seen = static_cast<TestList*>(sender)->Events; });
  TvqAbsClass::Free(raw);
  EXPECT_EQ(seen, (Events{"rem:c", "rem:b", "rem:a"}));

  // A list deleted without Free still frees its items without calling into its lost part.
  int items = 0;
  auto* plain = ThreeItems().release();
  for (int i = 0; i < plain->Count(); ++i) plain->At(i)->SetOnDestroy([&](TvqAbsClass*) { ++items; });
  // A plain delete still runs each item's OnDestroy, so items reaches 3.
  delete plain;
  EXPECT_EQ(items, 3);
}

TRtcArray ArrayOf(const std::vector<TRtcRecord>& recs) {
  TRtcArray arr;
  for (const TRtcRecord& r : recs) arr.newRecord() = r;
  return arr;
}

TEST(TvqBaseListClass, FromRtcArraySynchronises) {
  auto list = ThreeItems();
  TestItem* a = list->At(0);
  TestItem* c = list->At(2);
  // Items are matched by id. The kept a and c are updated in place and keep their list order, even
  // though the array lists c first. Their chg events follow the array's order, and b, which has no
  // match, is removed afterwards.
  list->fromRtcArray(ArrayOf({ItemRec(3, "c2", false), ItemRec(1, "a2", true)}));
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->At(0), a) << "kept items stay the same objects, in their order";
  EXPECT_EQ(list->At(1), c);
  EXPECT_EQ(a->Name(), "a2");
  EXPECT_EQ(c->Name(), "c2");
  EXPECT_EQ(list->CountVisible(), 1);
  EXPECT_EQ(list->Events, (Events{"chg:c2", "chg:a2", "rem:b"}));
  EXPECT_FALSE(list->Updating());

  list->Events.clear();
  // Id 9 has no match, so a new item is created, owned by the list and marked changed. Unmatched
  // c2 is removed after the addition.
  list->fromRtcArray(ArrayOf({ItemRec(1, "a2", true), ItemRec(9, "new", true)}));
  ASSERT_EQ(list->Count(), 2);
  TestItem* added = list->At(1);
  EXPECT_EQ(added->Owner(), list.get());
  EXPECT_TRUE(added->isChanged());
  EXPECT_EQ(list->CountVisible(), 2);
  EXPECT_EQ(list->Events, (Events{"add:new", "rem:c2"}));

  // An empty array removes every item.
  list->fromRtcArray(TRtcArray());
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->CountVisible(), 0);
}

TEST(TvqBaseListClass, FailuresLeaveTheListUsable) {
  auto list = ThreeItems();
  TRtcArray bad = ArrayOf({ItemRec(1, "a", true)});
  bad.addInteger(5);  // not a record
  // A non-record element makes reading fail before any item is freed, and the list is not left
  // updating.
  EXPECT_THROW(list->fromRtcArray(bad), ERtcValueError);
  EXPECT_FALSE(list->Updating());
  EXPECT_EQ(list->Count(), 3) << "nothing is freed when the array could not be read";

  TRtcRecord boom = ItemRec(7, "x", true);
  boom.setBoolean("boom", true);
  EXPECT_THROW(list->AddFromRecord(boom), std::runtime_error);
  EXPECT_EQ(list->Count(), 3);
  // AddFromCodeEx returns nullptr instead of throwing for a failing load, empty bytes or
  // unreadable bytes.
  EXPECT_EQ(list->AddFromCodeEx(boom.toCodeEx()), nullptr);
  EXPECT_EQ(list->AddFromCodeEx(RtcByteArray{}), nullptr);
  EXPECT_EQ(list->AddFromCodeEx(RtcByteArray{'#', 0xFF, 3}), nullptr);
  TvqBaseClass* d = list->AddFromCodeEx(ItemRec(4, "d", false).toCodeEx());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(list->GetFromObjId(4), d);
  EXPECT_EQ(list->GetFromObjId(5), nullptr);

  TestItem item;
  // Unlike TvqBaseObject::SetAsCode, TvqBaseClass::SetAsCode lets both read errors and load errors
  // escape.
  EXPECT_THROW(item.SetAsCode("not a code form"), ERtcValueError);
  EXPECT_THROW(item.SetAsCode(boom.toCode()), std::runtime_error);
  EXPECT_FALSE(item.Updating()) << "the load bracket is closed on failure";
  item.SetAsCode("");
  // An empty text loads nothing, so the id stays 0.
  EXPECT_EQ(item.ObjId(), 0u);
}

TEST(TvqBaseClass, RecordFormsRoundTrip) {
  auto list = ThreeItems();
  list->At(0)->RecInfo().SetId(42);
  list->At(0)->RecInfo().SetdtCreate(45000.5);
  list->At(1)->RecInfo().SetIsDeleted(true);

  TestList copy;
  // Besides the item fields, the record info (id, dtCreate, deleted flag) survives the text code
  // form, and the visible count is rebuilt as 2.
  copy.SetAsCode(list->AsCode());
  EXPECT_EQ(copy.AsCode(), list->AsCode());
  EXPECT_EQ(copy.CountVisible(), 2);
  EXPECT_EQ(copy.At(0)->RecInfo().Id(), 42u);
  EXPECT_EQ(copy.At(0)->RecInfo().dtCreate(), 45000.5);
  EXPECT_TRUE(copy.At(1)->RecInfo().isDeleted());
  TestList fromBytes;
  fromBytes.SetAsCodeEx(list->AsCodeEx());
  EXPECT_EQ(fromBytes.AsCode(), list->AsCode());

  TestItem item;
  item.SetAsJson(list->At(0)->AsJson());
  EXPECT_EQ(item.AsCode(), list->At(0)->AsCode());
  TestItem item2;
  item2.SetAsCodeEx(list->At(1)->AsCodeEx());
  EXPECT_EQ(item2.AsJsonEx(), list->At(1)->AsJsonEx());
}

TEST(TvqRecordInfo, RecordFormAndMarking) {
  TvqRecordInfo info;
  info.SetId(5);
  info.SetdtUpdate(45001.25);
  TRtcRecord rec;
  info.ToRtcRecord(rec);
  EXPECT_TRUE(rec.isNull("d")) << "no delete key while not deleted";
  // While not deleted the record holds four fields and no "d" key. The id is written as a cardinal
  // and "c" as a date-time.
  EXPECT_EQ(rec.FieldCount(), 4u);
  EXPECT_EQ(rec.ValueType("i"), rtc_Cardinal);
  EXPECT_EQ(rec.ValueType("c"), rtc_DateTime);

  TvqRecordInfo back;
  back.SetIdUpdate(9);
  TRtcRecord partial;
  partial.setCardinal("i", 5);
  // Only "i" is present, so IdUpdate keeps the 9 set earlier.
  back.FromRtcRecord(partial);
  EXPECT_EQ(back.Id(), 5u);
  EXPECT_EQ(back.IdUpdate(), 9u) << "absent keys leave fields alone";

  struct Case {
    const char* name;
    std::function<void(TvqRecordInfo&)> run;
    bool changed;
  } cases[] = {
      {"same id", [](TvqRecordInfo& i) { i.SetId(5); }, false},
      {"new id", [](TvqRecordInfo& i) { i.SetId(6); }, true},
      {"same dtUpdate", [](TvqRecordInfo& i) { i.SetdtUpdate(45001.25); }, false},
      {"same dtDelete", [](TvqRecordInfo& i) { i.SetdtDelete(0); }, true},
      {"deleted and back", [](TvqRecordInfo& i) { i.SetIsDeleted(true), i.SetIsDeleted(false); }, true},
  };
  for (const Case& c : cases) {
    TvqRecordInfo i;
    i.SetId(5);
    i.SetdtUpdate(45001.25);
    i.SetIsChanged(false);
    c.run(i);
    EXPECT_EQ(i.isChanged(), c.changed) << c.name;
    // dtDelete ends at 0 in every case, so clearing the deleted flag also resets the deletion
    // time.
    EXPECT_EQ(i.dtDelete(), 0) << c.name;
  }

  TvqRecordInfo deleted;
  deleted.SetIsDeleted(true);
  // Date-times count in days, so 1.0 / 86400 * 5 allows five seconds between marking as deleted
  // and vqNow().
  EXPECT_NEAR(deleted.dtDelete(), vqNow(), 1.0 / 86400 * 5);
  deleted.SetIdUpdate(3);
  TvqRecordInfo target;
  target.Assign(&deleted);
  EXPECT_TRUE(target.isDeleted());
  // Assign copies the deleted state but leaves IdUpdate at 0.
  EXPECT_EQ(target.IdUpdate(), 0u) << "IdUpdate is not copied";
  target.Assign(nullptr);
  TRtcRecord withDelete;
  deleted.ToRtcRecord(withDelete);
  // Once deleted, the record gains a "d" key holding a date-time.
  EXPECT_EQ(withDelete.ValueType("d"), rtc_DateTime);
}

}  // namespace
