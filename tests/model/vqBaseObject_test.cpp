/*
 * Tests TvqBaseObject, which compares its state with a snapshot taken by ApplyChanges.
 * TestObject's setters call CheckAndNotify, and the tests show it fires OnChange when the state
 * differs from the snapshot and no UpdateBegin/UpdateEnd bracket is open. The code and JSON
 * writers load through the object's record methods, and locking and updating pass from an owner
 * down to the objects it owns.
 */
#include <gtest/gtest.h>

#include "ModelTestTypes.h"
#include "model/vqClasses.h"

namespace {

using vqtest::TestObject;

// An object whose snapshot matches its state, with a change counter on OnChange.
struct Fixture {
  TvqOwned<TestObject> obj{new TestObject()};
  int changes = 0;
  std::vector<bool> changedSeen;
  Fixture() {
    // The fixture takes the first snapshot, then zeroes ApplyCount so that the tests count only
    // their own applies.
    obj->ApplyChanges(false);
    obj->ApplyCount = 0;
    obj->SetOnChange([this](TvqBaseObject* sender) {
      ++changes;
      changedSeen.push_back(sender->isChanged());
    });
  }
};

TEST(TvqBaseObject, ApplyChangesTakesASnapshotOnlyWhenSomethingChanged) {
  Fixture f;
  // With nothing changed, ApplyChanges neither calls DoApplyChanges nor notifies.
  f.obj->ApplyChanges(false);
  EXPECT_EQ(f.obj->ApplyCount, 0) << "unchanged object";
  EXPECT_EQ(f.changes, 0);

  f.obj->UpdateBegin();
  f.obj->SetA(5);
  f.obj->UpdateEnd(false);  // checks, does not notify
  EXPECT_TRUE(f.obj->isChanged());
  EXPECT_EQ(f.changes, 0);

  // The hook runs once and handlers still see isChanged() true. Only afterwards is the snapshot
  // retaken, so a second ApplyChanges(true) has nothing to do.
  f.obj->ApplyChanges(true);
  EXPECT_EQ(f.obj->ApplyCount, 1);
  EXPECT_EQ(f.changedSeen, (std::vector<bool>{true})) << "handlers see isChanged while they run";
  EXPECT_FALSE(f.obj->isChanged());
  f.obj->ApplyChanges(true);
  EXPECT_EQ(f.obj->ApplyCount, 1);
  EXPECT_EQ(f.changes, 1);

  // The value equals the new snapshot, so no further notification is sent and changes stays 1.
  f.obj->SetA(5);  // same as the snapshot
  EXPECT_EQ(f.changes, 0 + 1);
}

TEST(TvqBaseObject, BracketsNotifyOnceAtTheEnd) {
  Fixture f;
  f.obj->UpdateBegin();
  f.obj->UpdateBegin();
  f.obj->SetA(1);
  f.obj->SetB("x");
  f.obj->UpdateEnd(true);
  EXPECT_EQ(f.changes, 0);
  f.obj->UpdateEnd(true);
  // Only the outermost UpdateEnd notifies, once, and the DoNotifyChange hook runs exactly once
  // with it.
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.obj->NotifyHookCount, 1);
  f.obj->UpdateEnd(true);  // unbalanced: clamps at 0 and checks again
  EXPECT_EQ(f.obj->CountUpdate(), 0);
  EXPECT_EQ(f.changes, 2) << "still changed since the snapshot";
}

TEST(TvqBaseObject, CodeWriters) {
  Fixture f;
  f.obj->SetAsCode("");
  EXPECT_EQ(f.changes, 0) << "an empty text changes nothing";
  f.obj->SetAsCodeEx(RtcByteArray{});
  EXPECT_EQ(f.changes, 0) << "an empty record loads defaults equal to the snapshot";

  TestObject source;
  source.SetA(7);
  source.SetB("b");
  // Loading source's binary code makes the text forms equal and sends one notification.
  f.obj->SetAsCodeEx(source.AsCodeEx());
  EXPECT_EQ(f.obj->AsCode(), source.AsCode());
  EXPECT_EQ(f.changes, 1);
  f.obj->ApplyChanges(false);

  // After ApplyChanges the snapshot holds a = 7 and b = "b". An empty record reloads the default a
  // = 0, which now differs, so a second notification fires.
  f.obj->SetAsCodeEx(RtcByteArray{});  // now differs from the snapshot
  EXPECT_EQ(f.obj->A(), 0);
  EXPECT_EQ(f.changes, 2);

  f.obj->SetAsJSON(source.AsJSON());
  EXPECT_EQ(f.obj->AsCode(), source.AsCode());

  // Bad input and failing loads are swallowed and never leave the object updating.
  TRtcRecord boom;
  boom.setInteger("a", 3).setBoolean("boom", true);
  for (const std::string& bad : {std::string("garbage"), boom.toCode()}) {
    f.obj->SetAsCode(bad);
    EXPECT_EQ(f.obj->CountUpdate(), 0);
  }
  // LoadFromRecord sets FA before it throws on "boom", so a keeps the 3 it read.
  EXPECT_EQ(f.obj->A(), 3) << "a partial load keeps what it set";
  TRtcRecord rec;
  f.obj->ToRtcRecord(rec);
  TestObject copy;
  copy.FromRtcRecord(rec);
  // ToRtcRecord and FromRtcRecord round-trip the state into a fresh object.
  EXPECT_EQ(copy.AsCode(), f.obj->AsCode());
}

TEST(TvqBaseObject, LocksAndDestroyNotification) {
  TvqOwned<TestObject> owner(new TestObject());
  TvqOwned<TestObject> child(new TestObject(owner.get()));
  child->Unlock();
  child->Unlock();
  // Two unlocks with no lock leave the count at 0 instead of below it.
  EXPECT_EQ(child->CountLock(), 0);
  EXPECT_FALSE(child->isLocked());
  owner->Lock();
  EXPECT_TRUE(child->isLocked()) << "through the owner";
  owner->UpdateBegin();
  EXPECT_TRUE(child->isUpdating());
  int destroyed = 0;
  child->SetOnDestroy([&](TvqBaseObject* sender) {
    ++destroyed;
    EXPECT_TRUE(sender->isDestroying());
    // Replacing the handler from inside it must not lead to a second call during the same
    // destruction, so destroyed ends at 1.
    sender->SetOnDestroy([&](TvqBaseObject*) { ++destroyed; });  // must not run again
  });
  child.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
