#pragma once
// Access manager of a module manager: per object (a device or a user, by class name and id) a
// grant list and a deny list of the other kind, and the check whether a manager connection may
// reach a client connection. UI thread.
#include <functional>
#include <string>
#include <vector>

#include "model/vqClasses.h"
#include "model/vqGateObjects.h"

class TGateAccessManager;
class TGateModuleManagerBaseCli;

class TGateAccessManagerObject : public TvqAbsClass {
 public:
  TGateAccessManagerObject(TGateAccessManager* aOwner, const std::string& aObjClass, uint32_t aObjId);
  ~TGateAccessManagerObject() override;

  TGateAccessManager* AccessOwner() const { return FAccessOwner; }
  bool ActivateDenyList = false;
  bool ActivateGrandList = false;
  const std::string& ObjClass() const { return FObjClass; }
  uint32_t ObjId() const { return FObjId; }
  TGatewayObjectList& ListDeny() { return *FListDeny; }
  TGatewayObjectList& ListGrand() { return *FListGrand; }
  const TGatewayObjectList& ListDeny() const { return *FListDeny; }
  const TGatewayObjectList& ListGrand() const { return *FListGrand; }

  // Record "r" (record info), "c", "i", "d", "g", "ld", "lg" (full reference-list forms).
  virtual bool fromRtcRecord(const TRtcRecord& rec);
  virtual void toRtcRecord(TRtcRecord& rec) const;

 protected:
  void DoChanged() override;
  void DoChangesReset() override;

 private:
  TGateAccessManager* FAccessOwner;
  std::string FObjClass;
  uint32_t FObjId;
  TvqOwned<TGatewayObjectList> FListDeny;
  TvqOwned<TGatewayObjectList> FListGrand;
};

class TGateAccessManager {
 public:
  using TObjectEvent = std::function<void(TGateAccessManager* sender, TGateAccessManagerObject* obj,
                                          TGatewayObjectAction action)>;

  explicit TGateAccessManager(TGateModuleManagerBaseCli* aModuleManager);
  virtual ~TGateAccessManager();
  TGateAccessManager(const TGateAccessManager&) = delete;
  TGateAccessManager& operator=(const TGateAccessManager&) = delete;

  TGateModuleManagerBaseCli* ModuleManager() const { return FModuleManager; }
  TObjectEvent OnObjectEvent;
  size_t Count() const { return FObjects.size(); }
  TGateAccessManagerObject* Item(size_t i) const { return i < FObjects.size() ? FObjects[i].get() : nullptr; }

  // The access object of the pair (class name compared exactly), created and announced when new.
  TGateAccessManagerObject* AddObject(const std::string& aObjClass, uint32_t aObjID);
  TGateAccessManagerObject* AddObject(const TGatewayBaseObject* aObj);
  // From an access-object record in code form; null when it cannot be decoded.
  TGateAccessManagerObject* AddObject(const RtcByteArray& objAsCodeEx);
  bool GetObject(const TGatewayBaseObject* aObj, TGateAccessManagerObject*& accessObject) const;
  bool GetObject(const std::string& aObjClass, uint32_t aObjID, TGateAccessManagerObject*& accessObject) const;
  // Announces the removal, then frees the access object.
  void RemoveObject(TGateAccessManagerObject* aObj);
  void Clear();

  // May the manager connection connFrom (null: our own) reach the client connection connTo?
  bool CheckAccess(TGatewayObjectConnection* connFrom, TGatewayObjectConnection* connTo) const;
  // The connections connInfo may reach; false when there is none.
  bool Generate_ConnectionList(TGatewayObjectConnection* connInfo, TGatewayObjectList& list) const;
  // Every user of the container; false when there is none.
  bool Generate_UserList(TGatewayObjectConnection* connInfo, TGatewayObjectList& list) const;

  // Record "o": array of access-object records. Reading replaces the list; false without "o".
  virtual bool fromRtcRecord(const TRtcRecord& rec);
  virtual void toRtcRecord(TRtcRecord& rec) const;
  std::string AsCode() const;
  RtcByteArray AsCodeEx() const;

  // Called by access objects.
  void Announce(TGateAccessManagerObject* obj, TGatewayObjectAction action);
  TGatewayObjects* GatewayObjects() const;

 private:
  // The rule of one access object for the entry (class, id): grant list first, then deny list.
  static bool Allowed(const TGateAccessManagerObject* obj, const std::string& cls, uint32_t id);
  TGatewayObjectConnection* OwnConnection() const;

  TGateModuleManagerBaseCli* FModuleManager;
  std::vector<TvqOwned<TGateAccessManagerObject>> FObjects;
};
