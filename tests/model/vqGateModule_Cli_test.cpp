// Client modules and items, and the access manager.
#include <gtest/gtest.h>

#include "gateway/vqGateConst.h"
#include "model/vqGateModule_Access.h"
#include "model/vqGateModule_Cli.h"

namespace {

// Manager that reports UID 77 as its own connection, always allows login, and records every server
// send instead of transmitting it.
class CliManager : public TGateModuleManagerBaseCli {
 public:
  std::vector<std::pair<uint16_t, RtcByteArray>> Sent;
  uint32_t OwnUID = 77;
  uint32_t ConnectionUID() const override { return OwnUID; }

 protected:
  bool CanLogin() override { return true; }
  void LoggedInNotify() override {}
  void ConnStatusChanged() override {}
  // The server hook marks the data handled and returns true; the module hook marks it unhandled
  // but still returns true.
  bool ProcessServerData(TGateConnection*, TGateClientDataPackage*, bool& h) override { return h = true; }
  bool ProcessModuleData(TGateConnection*, TGateClientDataPackage*, bool& h) override { return !(h = false); }
  bool DoSendServer(uint16_t cmd, const RtcByteArray& data) override {
    Sent.emplace_back(cmd, data);
    return true;
  }
};

// Records every callback argument so the tests can check which requests, statuses and logins
// reached the module.
class ChatModule : public TGateCli_BaseModule {
 public:
  using TGateCli_BaseModule::TGateCli_BaseModule;
  std::vector<uint32_t> Received, Responses;
  std::vector<TGateModuleManagerCliStatus> Statuses;
  std::vector<uint32_t> LoggedIn, LoggedOut;
  bool ProcessData(TGateConnection*, TGateClientDataPackage*, bool& h) override { return h = true; }
  void RequestReceived(TGateCli_ModuleGUIRequest* r) override { Received.push_back(r->IdGateway()); }
  void ResponseReceived(TGateCli_ModuleGUIRequest* r) override { Responses.push_back(r->IdGateway()); }
  void StatusChanged(TGateModuleManagerCliStatus s) override { Statuses.push_back(s); }
  void ConnectionLogin(TGatewayObjectConnection* c) override { LoggedIn.push_back(c->UID()); }
  void ConnectionLogout(TGatewayObjectConnection* c) override { LoggedOut.push_back(c->UID()); }
};

class ChatItem : public TGateCli_BaseModuleItem {
 public:
  using TGateCli_BaseModuleItem::TGateCli_BaseModuleItem;
  bool ProcessData(TGateConnection*, TGateClientDataPackage*, bool& h) override { return h = true; }
};

// Builds an expected payload: each word is encoded with Int2Bytes, then the raw bytes are
// appended.
RtcByteArray Words(std::initializer_list<uint32_t> words, std::initializer_list<uint8_t> bytes = {}) {
  RtcByteArray out;
  for (uint32_t w : words) Int2Bytes(w, out);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

TEST(GateCliModuleItem, ConnectionMessagesCarryModuleItemAndUID) {
  CliManager m;
  // The manager is put in login state so item messages are sent out.
  m.SetConnStatus(manager_Login);
  ChatModule mod(&m, 5, "chat");
  // ModuleItemAdd takes ownership of the item and returns it; the id of "123456789" is 0xBB3D.
  auto* item = static_cast<ChatItem*>(mod.ModuleItemAdd(std::make_unique<ChatItem>(&mod, "123456789")));
  ASSERT_NE(item, nullptr);
  // UID 77 equals OwnUID, so this connection becomes MyConnection.
  auto* my = item->AddConnection(77, modItemConnTyp_Both);
  auto* other = item->AddConnection(88, modItemConnTyp_Listener);
  EXPECT_EQ(item->MyConnection(), my);

  // Start sets the own connection online and sends its first status packet with a Hidden UI
  // status.
  item->Start();
  EXPECT_EQ(my->Status(), gcs_Online);
  item->SetUIStatus(modItemConnUI_Opened);
  // Only the Opened change is sent. Focused, set inside the bracket, produces no packet, and
  // neither does UpdateEnd.
  item->UpdateBegin();
  item->SetUIStatus(modItemConnUI_Focused);  // inside a bracket: not sent
  item->UpdateEnd();
  item->SendConnectionPaused(other, true);
  item->SendConnectionRemove(other);
  // SendData adds no entry to Sent.
  item->SendData(9, {1, 2});  // module-item data, not a server command
  mod.FreeItem(item);  // a visible item says it closed

  // Every payload begins with module 5, item 0xBB3D and the connection UID as words. Command 34
  // adds status and UI bytes, 35 adds the paused flag as 1, and 33 adds nothing more.
  const std::vector<std::pair<uint16_t, RtcByteArray>> want = {
      {34, Words({5, 0xBB3D, 77}, {gcs_Online, modItemConnUI_Hidden})},
      {34, Words({5, 0xBB3D, 77}, {gcs_Online, modItemConnUI_Opened})},
      {35, Words({5, 0xBB3D, 88}, {1})},
      {33, Words({5, 0xBB3D, 88})},
      {34, Words({5, 0xBB3D, 77}, {gcs_Online, modItemConnUI_Closed})},
  };
  EXPECT_EQ(m.Sent, want);
}

TEST(GateCliModuleItem, GatewayStatusOfOwnConnectionBecomesTheItemsUIStatus) {
  CliManager m;
  ChatModule mod(&m, 5, "chat");
  auto* item = static_cast<ChatItem*>(mod.ModuleItemAdd(std::make_unique<ChatItem>(&mod, "x")));
  item->AddConnection(77, modItemConnTyp_Both);
  // A gateway state report for the own UID 77 sets the item's UI status directly.
  m.SetItemConnectionState(5, item->ModuleItemID(), 77, gcs_Online, modItemConnUI_Focused, false);
  EXPECT_EQ(item->UIStatus(), modItemConnUI_Focused);
  EXPECT_TRUE(m.Sent.empty()) << "taken over, not echoed";
  EXPECT_EQ(mod.ModuleItemAdd(std::make_unique<ChatItem>(&mod, "x")), nullptr) << "same id twice";
}

TEST(GateCliModule, RequestsReachTheModuleAndReceivedOnesAreAccepted) {
  CliManager m;
  m.SetConnStatus(manager_Login);
  ChatModule mod(&m, 5, "chat");
  TGateBase_ModuleGUIRequest in;
  in.SetIdGateway(41);
  TRtcRecord rec;
  in.toRtcRecord(rec);
  // The "m" field carries module id 5, which the manager uses to route the request to mod.
  rec.setCardinal("m", 5);
  // The module sees gateway id 41. The manager then answers with command 22 carrying two words,
  // the id 41 and the accepted status, and frees the request.
  m.ReceivedGUIRequest(rec.toCodeEx());
  EXPECT_EQ(mod.Received, std::vector<uint32_t>{41});
  ASSERT_EQ(m.Sent.size(), 1u);
  EXPECT_EQ(m.Sent[0].first, 22);
  EXPECT_EQ(Bytes2Int(m.Sent[0].second, 0), 41u);
  EXPECT_EQ(Bytes2Int(m.Sent[0].second, 4), static_cast<uint32_t>(guiRequestAccepted));
  EXPECT_EQ(m.RequestsReceived().Count(), 0u) << "answered and freed";

  // The module fills in its own id of 5 and the given item id of 3.
  auto* r = mod.GUIRequestCreate(3, "open", nullptr, 12);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ModuleId(), 5u);
  EXPECT_EQ(r->ModuleItemId(), 3u);
  mod.GUIRequestSend(r);
  // Accepting maps the local id to gateway id 42. The rejected response then reaches
  // ResponseReceived with 42 and empties the sent list.
  m.RequestAccepted(r->Id(), 42);
  m.RequestResponse(42, guiRequestRejected, 7, {});
  EXPECT_EQ(mod.Responses, std::vector<uint32_t>{42});
  EXPECT_EQ(m.RequestsSended().Count(), 0u);
}

TEST(GateCliModule, WithoutManagerRequestsAbortAndOfflineConnectionsOpenNoItem) {
  CliManager m;
  // A module with no manager aborts the request on send, reports Aborted once, and the request
  // leaves the manager's sent list.
  ChatModule orphan(nullptr, 6, "orphan");
  auto* r = m.RequestsSended().Add(false, 6, 0, "x", nullptr, 1);
  std::vector<TGateGUIRequestStatus> seen;
  r->OnStatus = [&](TGateCli_ModuleGUIRequest* q) { seen.push_back(q->Status()); };
  orphan.GUIRequestSend(r);
  EXPECT_EQ(seen, std::vector<TGateGUIRequestStatus>{guiRequestAborted});
  EXPECT_EQ(m.RequestsSended().Count(), 0u);

  ChatModule mod(&m, 5, "chat");
  TvqOwned<TGatewayObjectConnection> conn(new TGatewayObjectConnection());
  // No request is made for an offline connection; once the connection is online, an internal
  // request with command 30 is made.
  EXPECT_EQ(mod.GUIRequestCreateModuleItem("item", conn.get()), nullptr);
  conn->SetOnline(true);
  auto* open = mod.GUIRequestCreateModuleItem("item", conn.get());
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Cmd(), 30);
  EXPECT_TRUE(open->InternalRequest());
}

TEST(GateCliModule, GoingOnlineReportsConnectionsAndStatus) {
  CliManager m;
  ChatModule mod(&m, 5, "chat");
  auto* item = static_cast<ChatItem*>(mod.ModuleItemAdd(std::make_unique<ChatItem>(&mod, "x")));
  auto* ic = item->AddConnection(12, modItemConnTyp_Host);
  TGatewayObjectConnection c;
  c.SetUID(12);
  c.SetOnline(true);
  // The connection is added before the manager goes online, so the online transition can report
  // it.
  m.Connections()->Add(c.AsCodeEx());
  // Going online tells the module its new status, logs in each online connection (UID 12 here),
  // and moves the item connection with that UID to gcs_Connecting.
  m.SetConnStatus(manager_Online);
  EXPECT_EQ(mod.Statuses, std::vector<TGateModuleManagerCliStatus>{manager_Online});
  EXPECT_EQ(mod.LoggedIn, std::vector<uint32_t>{12});
  EXPECT_EQ(ic->Status(), gcs_Connecting);
  m.SetConnStatus(manager_Disconnected);
  EXPECT_EQ(mod.Statuses.back(), manager_Disconnected);
}

TEST(GateCliModuleItem, ItemConnectionFindsItsConnectionAndCountsBytes) {
  CliManager m;
  ChatModule mod(&m, 5, "chat");
  auto* item = static_cast<ChatItem*>(mod.ModuleItemAdd(std::make_unique<ChatItem>(&mod, "x")));
  auto* ic = item->AddConnection(12, modItemConnTyp_Host);
  // Conn() is looked up by UID; it stays null while UID 12 is unknown, and DisplayText then falls
  // back to the UID.
  EXPECT_EQ(ic->Conn(), nullptr);
  EXPECT_EQ(ic->DisplayText(), "12") << "unknown connection: its UID";
  TGatewayObjectConnection c;
  c.SetUID(12);
  m.Connections()->Add(c.AsCodeEx());
  ASSERT_NE(ic->Conn(), nullptr) << "looked up again once known";
  EXPECT_EQ(ic->Conn()->UID(), 12u);
  // Changing ConnUID to 13, a UID not in the list, leaves Conn() null and the image name at the
  // disconnected one.
  ic->ConnUID = 13;
  EXPECT_EQ(ic->Conn(), nullptr) << "a new UID forgets the old connection";
  EXPECT_EQ(ic->ObjImageName(), std::string(GlobalImgPrefix) + "disconnected");

  TGatewayObjectConnection host;
  host.SetUID(40);
  // AddHost makes UID 40 the host. Adding the same connection again returns that entry, and
  // AddHost(nullptr) returns nullptr.
  auto* h = item->AddHost(&host);
  EXPECT_EQ(item->HostConnection(), h) << "an explicit host replaces the first one";
  EXPECT_EQ(item->AddConnection(&host), h);
  EXPECT_EQ(item->AddHost(nullptr), nullptr);
  h->SetUIStatus(modItemConnUI_Closed);
  EXPECT_EQ(item->CountUIActive(), 1);
  // Removing the host's connection object also clears HostConnection.
  item->Remove(&host);
  EXPECT_EQ(item->HostConnection(), nullptr);

  // The setters take absolute totals, so 100 then 150 leaves 150 on the item, not 250.
  ic->SetTotalDownload(100);
  ic->SetTotalDownload(150);
  ic->SetTotalUpload(7);
  EXPECT_EQ(item->TotalDownload, 150u);
  EXPECT_EQ(item->TotalUpload, 7u);
}

// --- access manager ---

struct AccessWorld {
  // Baseline world: manager connection 1 carries user 10 as "from", and client connection 2
  // carries device 20 as "to". With no access objects this pair is allowed.
  CliManager m;
  TGateAccessManager access{&m};
  TvqOwned<TGatewayObjectUser> user{new TGatewayObjectUser()};
  TvqOwned<TGatewayObjectConnection> from{new TGatewayObjectConnection()};
  TvqOwned<TGatewayObjectConnection> to{new TGatewayObjectConnection()};
  AccessWorld() {
    user->SetObjId(10);
    from->SetUID(1);
    from->SetConnType(connTypeManager);
    from->SetUser(user.get());
    to->SetUID(2);
    to->SetConnType(connTypeClient);
    to->Device()->SetObjId(20);
  }
};

TEST(GateAccessManager, CheckAccessFollowsGrantAndDenyLists) {
  const std::string U = GateObjClassUser, D = GateObjClassDevice;
  struct Case {
    const char* name;
    std::function<void(AccessWorld&)> setup;
    bool allowed;
  };
  // A grant or deny list counts only when it is activated, and lists on both the device and the
  // user are consulted. A deleted target, equal UIDs, a non-manager source, a manager target or a
  // source without a user are each refused.
  const std::vector<Case> cases = {
      {"no access objects", [](AccessWorld&) {}, true},
      {"device grants others", [&](AccessWorld& w) {
         auto* o = w.access.AddObject(D, 20);
         o->ActivateGrandList = true;
         o->ListGrand().Add(U, 11, nullptr);
       }, false},
      {"device grants the user", [&](AccessWorld& w) {
         auto* o = w.access.AddObject(D, 20);
         o->ActivateGrandList = true;
         o->ListGrand().Add(U, 10, nullptr);
       }, true},
      {"device denies the user", [&](AccessWorld& w) {
         auto* o = w.access.AddObject(D, 20);
         o->ActivateDenyList = true;
         o->ListDeny().Add(U, 10, nullptr);
       }, false},
      {"inactive deny list", [&](AccessWorld& w) { w.access.AddObject(D, 20)->ListDeny().Add(U, 10, nullptr); }, true},
      {"user grants other devices", [&](AccessWorld& w) {
         auto* o = w.access.AddObject(U, 10);
         o->ActivateGrandList = true;
         o->ListGrand().Add(D, 21, nullptr);
       }, false},
      {"user denies the device", [&](AccessWorld& w) {
         auto* o = w.access.AddObject(U, 10);
         o->ActivateDenyList = true;
         o->ListDeny().Add(D, 20, nullptr);
       }, false},
      {"target deleted", [](AccessWorld& w) { w.to->Deleted = true; }, false},
      {"same UID", [](AccessWorld& w) { w.to->SetUID(1); }, false},
      {"from a client", [](AccessWorld& w) { w.from->SetConnType(connTypeClient); }, false},
      {"to a manager", [](AccessWorld& w) { w.to->SetConnType(connTypeManager); }, false},
      {"no user", [](AccessWorld& w) { w.from->SetUser(nullptr); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh world, so the setups do not leak into each other.
    AccessWorld w;
    c.setup(w);
    EXPECT_EQ(w.access.CheckAccess(w.from.get(), w.to.get()), c.allowed);
  }
  AccessWorld w;
  // A null target is refused, and so is a null source.
  EXPECT_FALSE(w.access.CheckAccess(w.from.get(), nullptr));
  EXPECT_FALSE(w.access.CheckAccess(nullptr, w.to.get())) << "own connection unknown";
}

TEST(GateAccessManager, RecordRoundTripAndEvents) {
  AccessWorld w;
  std::vector<std::pair<std::string, TGatewayObjectAction>> events;
  // Collects the class and action of each object event so the tests can check change and removal
  // notices.
  w.access.OnObjectEvent = [&](auto*, TGateAccessManagerObject* o, TGatewayObjectAction a) {
    events.emplace_back(o->ObjClass(), a);
  };
  // An object can be added from the device itself; adding again by class and id returns the same
  // object.
  auto* o = w.access.AddObject(w.to->Device());
  EXPECT_EQ(w.access.AddObject(GateObjClassDevice, 20), o) << "one object per class and id";
  o->ActivateDenyList = true;
  o->ListDeny().Add(GateObjClassUser, 10, nullptr);
  // Editing an object's deny list raises a change event.
  EXPECT_EQ(events.back().second, gateObjAct_Change);

  AccessWorld copy;
  TRtcRecord rec;
  w.access.toRtcRecord(rec);
  // The access data is round-tripped through code. GetObject returns a bool and fills its out
  // parameter, and the restored deny rule still refuses the pair.
  ASSERT_TRUE(copy.access.fromRtcRecord(TRtcRecord::FromCode(rec.toCode())));
  TGateAccessManagerObject* back = nullptr;
  ASSERT_TRUE(copy.access.GetObject(GateObjClassDevice, 20, back));
  EXPECT_TRUE(back->ActivateDenyList);
  EXPECT_TRUE(back->ListDeny().Exists(GateObjClassUser, 10));
  EXPECT_FALSE(copy.access.CheckAccess(copy.from.get(), copy.to.get()));
  // Bytes that do not decode add no object, and an empty record fails to load.
  EXPECT_EQ(copy.access.AddObject(RtcByteArray{'n', 'o'}), nullptr);
  EXPECT_FALSE(copy.access.fromRtcRecord(TRtcRecord()));

  // Removing the object raises a remove event carrying the device class and leaves the manager
  // empty.
  w.access.RemoveObject(o);
  EXPECT_EQ(events.back(), (std::pair<std::string, TGatewayObjectAction>{GateObjClassDevice, gateObjAct_Remove}));
  EXPECT_EQ(w.access.Count(), 0u);
}

}  // namespace
