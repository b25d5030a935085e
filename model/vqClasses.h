#pragma once
// Roots of the object model.
//
// Two families:
//  - TvqAbsClass / TvqBaseClass / TvqBaseListClass: objects that belong to an owner, count their
//    changes inside UpdateBegin/UpdateEnd brackets, pass "changed" up to their owner or list,
//    carry a TvqRecordInfo and convert to and from a TRtcRecord. Lists own their items and
//    synchronise themselves from a TRtcArray.
//  - TvqBaseObject: detects changes by comparing its code form with a snapshot taken at
//    ApplyChanges, with update and lock counters and OnChange/OnDestroy notifications.
//
// Lifetime: objects of both families are heap objects released with Free (or a TvqOwned
// pointer), never with plain delete. Free runs the destruction notifications (list removal,
// OnDestroy) while the object is still whole, so that handlers and lists may read it; a plain
// delete still runs them, but with only the base part of the object left.
//
// Threads: no locks. An object and its owner chain are used by one thread at a time.
// Handlers and notifications called by these classes swallow their errors.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RtcTypes.h"
#include "platform/RtcValue.h"

// Gender and account role of a manager user; ordinals travel in records.
enum TvqGender : int32_t { ugMan, ugWoman };
enum TvqUserType : int32_t { lcutSuperAdmin, lcutAdmin, lcutUser };

class TvqAbsClass;
class TvqBaseClass;
class TvqBaseListClass;
class TvqBaseObject;

// Releases an object of either family through its Free.
struct TvqFree {
  void operator()(TvqAbsClass* object) const noexcept;
  void operator()(TvqBaseObject* object) const noexcept;
};

// Owning pointer for objects of both families.
template <class T>
using TvqOwned = std::unique_ptr<T, TvqFree>;

// Bookkeeping of a stored record: id, create/update/delete times and a changed flag.
class TvqRecordInfo {
 public:
  uint32_t Id() const { return FId; }
  uint32_t IdUpdate() const { return FIdUpdate; }
  TDateTime dtCreate() const { return FdtCreate; }
  TDateTime dtUpdate() const { return FdtUpdate; }
  TDateTime dtDelete() const { return FdtDelete; }
  bool isChanged() const { return FisChanged; }
  bool isDeleted() const { return FdtDelete != 0; }

  // Setters mark isChanged only when the value differs, except SetdtDelete, which always marks.
  void SetId(uint32_t value);
  void SetIdUpdate(uint32_t value);
  void SetdtCreate(TDateTime value);
  void SetdtUpdate(TDateTime value);
  void SetdtDelete(TDateTime value);
  void SetIsChanged(bool value) { FisChanged = value; }
  // True stamps the current local date-time into dtDelete, false clears it.
  void SetIsDeleted(bool value);

  // Copies Id and the three times through the setters (not IdUpdate nor isChanged). A null
  // source or destination does nothing.
  void Assign(const TvqRecordInfo* source);
  void AssignTo(TvqRecordInfo* dest) const;

  // Keys "i" Id, "n" IdUpdate, "c" dtCreate, "u" dtUpdate, "d" dtDelete (only when deleted).
  // Reading assigns only the keys present.
  void FromRtcRecord(const TRtcRecord& rec);
  void ToRtcRecord(TRtcRecord& rec) const;

 private:
  uint32_t FId = 0;
  TDateTime FdtCreate = 0;
  TDateTime FdtUpdate = 0;
  TDateTime FdtDelete = 0;
  bool FisChanged = false;
  uint32_t FIdUpdate = 0;
};

// The current local date-time as a day count.
TDateTime vqNow();

// Root of the change-tracked family.
class TvqAbsClass {
 public:
  using TNotifyEvent = std::function<void(TvqAbsClass* sender)>;

  explicit TvqAbsClass(TvqAbsClass* aOwner = nullptr);
  virtual ~TvqAbsClass();
  TvqAbsClass(const TvqAbsClass&) = delete;
  TvqAbsClass& operator=(const TvqAbsClass&) = delete;

  // Runs the destruction notifications on the whole object, then deletes it. Null is ignored.
  static void Free(TvqAbsClass* object) noexcept;

  // One change notification fires at the end of the outermost bracket that saw a change.
  virtual void UpdateBegin();
  virtual void UpdateEnd();
  bool Updating() const { return FUpdateCount != 0; }

  bool isChanged() const { return FIsChanged; }
  // True marks the object (and its owner chain) changed; false resets the change counters.
  void SetIsChanged(bool value);

  TvqAbsClass* Owner() const { return FOwner; }
  // Items get their list as owner when added; the owner is never owned through this link.
  void SetOwner(TvqAbsClass* aOwner) { FOwner = aOwner; }
  bool Destroying() const { return FDestroying; }
  int CountChanges() const { return FCountChanges; }

  TvqRecordInfo& RecInfo() { return FRecInfo; }
  const TvqRecordInfo& RecInfo() const { return FRecInfo; }

  const TNotifyEvent& OnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(TNotifyEvent handler) { FOnDestroy = std::move(handler); }

 protected:
  // Destruction steps that need the whole object; overrides call the inherited one last.
  virtual void BeforeDestruction() noexcept;
  // Runs BeforeDestruction once: from Free, or from a destructor when the object was deleted.
  void RunDestruction() noexcept;

  virtual void DoChanged() {}
  virtual void DoChangesReset() {}
  virtual void DoUpdateBegin() {}
  virtual void DoUpdateEnd() {}

  TvqAbsClass* FOwner;
  int OldCountChanges = 0;
  int FCountChanges = 0;
  bool FIsChanged = false;
  bool FDestroying = false;
  int FUpdateCount = 0;
  TvqRecordInfo FRecInfo;
  TNotifyEvent FOnDestroy;

 private:
  bool FDestructionNotified = false;
};

// An object with a record form, visibility and an id, usually an item of a TvqBaseListClass.
class TvqBaseClass : public TvqAbsClass {
 public:
  using TNotifyEvent = std::function<void(TvqBaseClass* sender)>;

  explicit TvqBaseClass(TvqAbsClass* aOwner = nullptr);
  ~TvqBaseClass() override;

  // The record form. fromRtcRecord returns whether the record was taken.
  virtual bool fromRtcRecord(const TRtcRecord& rec) = 0;
  virtual void toRtcRecord(TRtcRecord& rec) const = 0;
  virtual uint32_t GetObjId() const = 0;
  virtual void SetObjId(uint32_t value) = 0;

  uint32_t ObjId() const { return GetObjId(); }

  bool Visible() const { return FVisible; }
  // A change tells the owning list, then OnVisibleChanged, then marks the object changed.
  void SetVisible(bool value);
  const TNotifyEvent& OnVisibleChanged() const { return FOnVisibleChanged; }
  void SetOnVisibleChanged(TNotifyEvent handler) { FOnVisibleChanged = std::move(handler); }

  // Code and JSON forms of the record. The writers ignore an empty input, load inside an update
  // bracket (closed also when loading fails) and let parse and load errors propagate.
  std::string AsCode() const;
  RtcByteArray AsCodeEx() const;
  std::string AsJson() const;
  RtcByteArray AsJsonEx() const;
  void SetAsCode(std::string_view code);
  void SetAsCodeEx(const RtcByteArray& code);
  void SetAsJson(std::string_view json);
  void SetAsJsonEx(const RtcByteArray& json);

  // The owner when it is a list that holds this item, else null.
  TvqBaseListClass* OwnerList() const;

 protected:
  void BeforeDestruction() noexcept override;
  void DoChanged() override;

  bool FVisible = false;
  TNotifyEvent FOnVisibleChanged;

 private:
  void LoadRecord(const TRtcRecord& rec);
  void DetachFromList() noexcept;
};

// A list that owns TvqBaseClass items and mirrors a TRtcArray of their records.
class TvqBaseListClass : public TvqAbsClass {
 public:
  explicit TvqBaseListClass(TvqAbsClass* aOwner = nullptr);
  ~TvqBaseListClass() override;

  // Frees every item (last first); CountVisible becomes 0.
  virtual void Clear();
  // Makes the list match the array: items found by FindItem are reloaded, new ones added, items
  // not in the array freed. Runs inside one update bracket.
  virtual void fromRtcArray(const TRtcArray& arr);
  virtual void toRtcArray(TRtcArray& arr) const;

  int Count() const { return static_cast<int>(FItems.size()); }
  int CountVisible() const { return FCountVisible; }
  // Item i, or null outside the list.
  TvqBaseClass* Item(int index) const;
  bool Contains(const TvqBaseClass* item) const;

  std::string ObjImageName() const { return GetObjImageName(); }
  std::string ObjType() const { return GetObjType(); }

  // Last item whose ObjId matches, or null.
  TvqBaseClass* GetFromObjId(uint32_t aObjId) const;
  // Reloads the item the record describes, or creates, loads, marks and adds a new one.
  TvqBaseClass* AddFromRecord(const TRtcRecord& rec);
  // As AddFromRecord from a record in code form; null for empty or bad input.
  TvqBaseClass* AddFromCodeEx(const RtcByteArray& aCodeEx);
  // Appends an item (taking ownership) unless it is already in the list.
  void AddItem(TvqBaseClass* item);

  std::string AsCode() const;
  RtcByteArray AsCodeEx() const;
  void SetAsCode(std::string_view code);
  void SetAsCodeEx(const RtcByteArray& code);

 protected:
  friend class TvqBaseClass;

  // An empty item of the list's item class, with no owner.
  virtual TvqOwned<TvqBaseClass> NewItem() = 0;
  // The existing item the record describes, by the key the list chooses.
  virtual bool FindItem(TvqBaseClass*& item, const TRtcRecord& rec) = 0;
  virtual void ItemVisibleChanged(TvqBaseClass* item);
  virtual std::string GetObjImageName() const = 0;
  virtual std::string GetObjType() const = 0;
  virtual void ItemAdded(TvqBaseClass* item) = 0;
  virtual void ItemChanged(TvqBaseClass* item) = 0;
  virtual void ItemRemoved(TvqBaseClass* item) = 0;

  void BeforeDestruction() noexcept override;

  std::vector<TvqBaseClass*> FItems;
  int FCountVisible = 0;

 private:
  // Takes the item out of FItems without freeing it; false when it was not there.
  bool Extract(TvqBaseClass* item);
  // Frees the items last first. Without notify the items are detached first, so that none calls
  // back into a list that is half destroyed.
  void FreeAllItems(bool notify) noexcept;
};

// Root of the snapshot-compared family.
class TvqBaseObject {
 public:
  using TNotifyEvent = std::function<void(TvqBaseObject* sender)>;

  explicit TvqBaseObject(TvqBaseObject* aOwner = nullptr);
  virtual ~TvqBaseObject();
  TvqBaseObject(const TvqBaseObject&) = delete;
  TvqBaseObject& operator=(const TvqBaseObject&) = delete;

  // Runs DoDestroy on the whole object, then deletes it. Null is ignored.
  static void Free(TvqBaseObject* object) noexcept;

  virtual void CheckAndNotify();
  // Takes a snapshot of the current state; with triggerChange the change is announced first.
  virtual void ApplyChanges(bool triggerChange);
  virtual void Lock();
  virtual void Unlock();
  virtual void UpdateBegin();
  virtual void UpdateEnd(bool ACheckChanged);
  // Compares with the snapshot; once true it stays true until ApplyChanges.
  virtual bool CheckChanged();
  virtual void FromRtcRecord(const TRtcRecord& rec);
  virtual void ToRtcRecord(TRtcRecord& rec) const;

  bool isLocked() const;
  bool isUpdating() const;
  // Fires OnChange unless the object's own update count is above 0.
  void NotifyChange();

  TvqBaseObject* Owner() const { return FOwner; }
  bool isDestroying() const { return FisDestroying; }
  bool isChanged() const { return FisChanged; }
  void SetIsChanged(bool value) { FisChanged = value; }
  bool isNew() const { return FisNew; }
  void SetIsNew(bool value) { FisNew = value; }
  int CountLock() const { return FCountLock; }
  int CountUpdate() const { return FCountUpdate; }

  // Code and JSON forms. The writers swallow every error and always end with CheckAndNotify;
  // an empty text is ignored, an empty byte array loads an empty record.
  std::string AsCode() const;
  RtcByteArray AsCodeEx() const;
  std::string AsJSON() const;
  void SetAsCode(std::string_view code);
  void SetAsCodeEx(const RtcByteArray& code);
  void SetAsJSON(std::string_view json);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  const TNotifyEvent& OnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(TNotifyEvent handler) { FOnDestroy = std::move(handler); }

  // Free slot for the user interface; not owned.
  void* UI_Data = nullptr;

 protected:
  // Calls OnDestroy at most once.
  virtual void DoDestroy() noexcept;
  virtual void LoadFromRecord(const TRtcRecord& rec) = 0;
  virtual void SaveToRecord(TRtcRecord& rec) const = 0;
  virtual void DoApplyChanges(bool /*triggerChange*/) {}
  virtual void DoNotifyChange() {}

  std::string OldValues;
  bool FisChanged = false;
  TvqBaseObject* FOwner;
  bool FisNew = false;
  bool FisDestroying = false;
  int FCountLock = 0;
  int FCountUpdate = 0;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnDestroy;

 private:
  // Loads a parsed record inside an update bracket, errors swallowed, then CheckAndNotify.
  template <class Parse>
  void LoadGuarded(Parse parse) noexcept;
  void RunDestroy() noexcept;
};
