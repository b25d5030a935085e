/*
 * Tests the base client module manager: GUI request naming and ids, the send, accept and respond
 * lifecycle, connection status rules, received requests, and routing of item-connection messages
 * to module items. TestManager records each server send and returns SendOk, so a test can make
 * sends fail. It also makes FreeIfFinal public. Requests are owned by the manager's sent and
 * received lists, and a request that reaches a final status is freed from its list.
 */
#include "model/vqGateModule.h"

#include <gtest/gtest.h>

namespace {

// A manager whose sends are recorded instead of going to a gateway client.
class TestManager : public TGateModuleManagerBaseCli {
 public:
  std::vector<std::pair<uint16_t, RtcByteArray>> Sent;
  int StatusChanges = 0;
  bool SendOk = true;
  using TGateModuleManagerBaseCli::FreeIfFinal;

 protected:
  bool CanLogin() override { return true; }
  void LoggedInNotify() override {}
  void ConnStatusChanged() override { ++StatusChanges; }
  bool ProcessServerData(TGateConnection*, TGateClientDataPackage*, bool& h) override { return h = true; }
  bool ProcessModuleData(TGateConnection*, TGateClientDataPackage*, bool& h) override { return !(h = false); }
  bool DoSendServer(uint16_t cmd, const RtcByteArray& data) override {
    Sent.emplace_back(cmd, data);
    return SendOk;
  }
};

TEST(GateModule, ItemIdIsCrc16Arc) {
  // "123456789" is the CRC-16/ARC check input with the known result 0xBB3D, and an empty string
  // gives 0.
  EXPECT_EQ(ModuleItemCRC16("123456789"), 0xBB3D);
  EXPECT_EQ(ModuleItemCRC16(""), 0);
}

TEST(GateModule, RequestIdsAndNames) {
  TestManager m;
  auto* a = m.GUIRequestCreate("Customer_Create", 301);
  auto* b = m.GUIRequestCreate("Customer_Create", 301);
  EXPECT_EQ(a, b) << "same name and command return the listed request";
  // Names are stored in lower case. The same name and command return the request already listed.
  EXPECT_EQ(a->RequestName(), "customer_create");
  // An empty name gets a generated name starting with "gui_request_" that is unique per call. Ids
  // rise by one per request, so only three requests end up listed.
  auto* c = m.GUIRequestCreate("", 205);
  auto* d = m.GUIRequestCreate("", 205);
  EXPECT_NE(c, d);
  EXPECT_NE(c->RequestName(), d->RequestName());
  EXPECT_EQ(c->RequestName().rfind("gui_request_", 0), 0u);
  EXPECT_EQ(c->Id() + 1, d->Id());
  EXPECT_GT(c->Id(), a->Id());
  EXPECT_EQ(m.RequestsSended().Count(), 3u);
}

TEST(GateModule, SendingOfflineAbortsAndFrees) {
  TestManager m;
  auto* r = m.GUIRequestCreate("", 205);
  std::vector<TGateGUIRequestStatus> seen;
  r->OnStatus = [&](TGateCli_ModuleGUIRequest* q) { seen.push_back(q->Status()); };
  // Without a login the request reports Sending, then Aborted, and is freed without any send being
  // recorded.
  m.GUIRequestSend(r);
  EXPECT_EQ(seen, (std::vector<TGateGUIRequestStatus>{guiRequestSending, guiRequestAborted}));
  EXPECT_EQ(m.RequestsSended().Count(), 0u);
  EXPECT_TRUE(m.Sent.empty());
}

TEST(GateModule, SendAcknowledgeRespond) {
  TestManager m;
  // The login state lets the send go out.
  m.SetConnStatus(manager_Login);
  auto* r = m.GUIRequestCreate("", 600);
  r->Data().setWideString("email", "a@b.c");
  int32_t errSeen = -1;
  std::string ticketSeen;
  r->OnStatus = [&](TGateCli_ModuleGUIRequest* q) {
    if (q->Status() == guiRequestAccepted) {
      errSeen = q->ErrorCode();
      ticketSeen = q->ResponseData().asString("auth_code");
    }
  };
  m.GUIRequestSend(r);
  ASSERT_EQ(m.Sent.size(), 1u);
  EXPECT_EQ(m.Sent[0].first, 20);
  // Command 20 carries a compressed record holding "i" as the local id, "c" as the command and "d"
  // as the data record's code. After sending, the request waits for a response.
  auto code = vq::ZDecompress(m.Sent[0].second);
  ASSERT_TRUE(code);
  TRtcRecord sent = TRtcRecord::FromCodeEx(*code);
  EXPECT_EQ(sent.asCardinal("i"), r->Id());
  EXPECT_EQ(sent.asInteger("c"), 600);
  EXPECT_EQ(TRtcRecord::FromCode(sent.asWideString("d")).asWideString("email"), "a@b.c");
  EXPECT_EQ(r->Status(), guiRequestWaitingForResponse);

  // Accepting maps the local id to gateway id 77. A response for unknown id 999 is ignored and the
  // request stays listed.
  m.RequestAccepted(r->Id(), 77);
  EXPECT_EQ(r->IdGateway(), 77u);
  m.RequestResponse(999, guiRequestAccepted, 0, {});  // unknown gateway id: dropped
  EXPECT_EQ(m.RequestsSended().Count(), 1u);
  TRtcRecord resp;
  resp.setString("auth_code", "T1");
  // The accepted response passes error code 5 and its record to OnStatus before the final status
  // frees the request.
  m.RequestResponse(77, guiRequestAccepted, 5, resp.toCodeEx());
  EXPECT_EQ(errSeen, 5);
  EXPECT_EQ(ticketSeen, "T1");
  EXPECT_EQ(m.RequestsSended().Count(), 0u) << "final status frees the request";
}

TEST(GateModule, ConnStatusRules) {
  TestManager m;
  m.SetConnStatus(manager_Online);
  EXPECT_TRUE(m.Online());
  const int before = m.StatusChanges;
  // A login report after Online is ignored and raises no status callback.
  m.SetConnStatus(manager_Login);  // late login report
  EXPECT_EQ(m.ConnStatus(), manager_Online);
  EXPECT_EQ(m.StatusChanges, before);
  // Both errors raise the status callback (before + 2), yet ConnectionTry is only 1.
  m.SetConnStatus(manager_ConnectionError);
  m.SetConnStatus(manager_ConnectionError);
  EXPECT_EQ(m.ConnectionTry(), 1);
  EXPECT_EQ(m.StatusChanges, before + 2);
  EXPECT_FALSE(m.Online());
}

TEST(GateModule, LeavingOnlineCancelsPendingRequests) {
  TestManager m;
  m.SetConnStatus(manager_Online);
  auto* r = m.GUIRequestCreate("", 205);
  TGateGUIRequestStatus last = guiRequestPreparing;
  r->OnStatus = [&](TGateCli_ModuleGUIRequest* q) { last = q->Status(); };
  // Clearing the sent list reports Cancelled to each pending request.
  m.RequestsSended().Clear();
  EXPECT_EQ(last, guiRequestCancelled);
}

TEST(GateModule, ReceivedRequestKeepsLocalId) {
  TestManager m;
  TGateBase_ModuleGUIRequest src;
  src.SetIdGateway(9);
  src.Data().setInteger("x", 1);
  // A received request keeps gateway id 9 and its data and starts as waiting for response. Adding
  // the same gateway id returns that object, and bytes that do not decode return nullptr.
  auto* r = m.RequestsReceived().Add(src.AsCodeEx());
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->isReceived());
  EXPECT_EQ(r->Status(), guiRequestWaitingForResponse);
  EXPECT_EQ(r->IdGateway(), 9u);
  EXPECT_EQ(r->Data().asInteger("x"), 1);
  EXPECT_EQ(m.RequestsReceived().Add(src.AsCodeEx()), r) << "same gateway id is the same request";
  EXPECT_EQ(m.RequestsReceived().Add(RtcByteArray{'x', 'y'}), nullptr);
}

}  // namespace

namespace {

TEST(GateModuleItems, RoutingToItemConnections) {
  TestManager m;
  TGateBaseModule mod(&m, 7, "chat");
  // AddItem derives the item id from the CRC of its name, so "123456789" gets 0xBB3D.
  auto* item = mod.AddItem("123456789");
  EXPECT_EQ(item->ModuleItemID(), 0xBB3Du);
  EXPECT_EQ(mod.FindModuleItemFromName("123456789"), item);
  std::vector<TGateModuleItemConnectionAction> acts;
  item->OnItemConnection = [&](auto*, auto*, TGateModuleItemConnectionAction a) { acts.push_back(a); };
  TGateModuleItemConnection src(nullptr);
  src.ConnUID = 42;
  src.ConnType = modItemConnTyp_Host;
  TRtcRecord rec;
  src.toRtcRecord(rec);
  // A connection record addressed to module 7 and item 0xBB3D is decoded and added. Its Host type
  // makes it the item's host connection.
  m.AddItemConnection(7, 0xBB3D, rec.toCodeEx());
  ASSERT_NE(item->GetFromUID(42), nullptr);
  EXPECT_EQ(item->HostConnection(), item->GetFromUID(42));
  // The state report sets the connection online, so CountOnline becomes 1.
  m.SetItemConnectionState(7, 0xBB3D, 42, gcs_Online, modItemConnUI_Opened, false);
  EXPECT_EQ(item->CountOnline(), 1);
  m.AddItemConnection(7, 0xBB3D, RtcByteArray{'?'});  // bad record: nothing
  m.AddItemConnection(8, 0xBB3D, rec.toCodeEx());     // unknown module: nothing
  // Freeing the connection raises a Remove action. Freeing the item by module and item id then
  // leaves the module empty.
  m.FreeItemConnection(7, 0xBB3D, 42);
  EXPECT_EQ(item->ConnectionCount(), 0u);
  EXPECT_EQ(acts.front(), modItemConnAct_Add);
  EXPECT_EQ(acts.back(), modItemConnAct_Remove);
  m.FreeModuleItem(7, 0xBB3D);
  EXPECT_EQ(mod.ModuleItemCount(), 0u);
}

}  // namespace
