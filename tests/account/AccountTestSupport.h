/*
 * Test doubles for the account code. SampleLicense builds a license record with one user,
 * customer, customer user, server and server user, linked to each other by ids. FakeServiceManager
 * captures every module send, decodes its compressed data into a record and passes it to a Service
 * callback, whose answer goes straight back through ProcessAccountData as if it had been received.
 * OneUserService is such a callback, for a single known user.
 */
#pragma once
// A manager whose account sends are answered by a small in-process account service double.
#include <functional>
#include <map>

#include "account/vqModManager.LicenseCli.h"
#include "platform/ZlibHelpers.h"

namespace acctest {

// Each record's id sits in "lr"."i". The customer user joins customer 10 and user 1, server 30
// names customer 10 in "idc", and the server user joins server 30 ("is") and user 1 ("iu").
inline TRtcRecord SampleLicense() {
  TRtcRecord lic;
  TRtcRecord u;
  u.newRecord("lr").setCardinal("i", 1);
  u.setString("e", "ali@example.com").setString("n", "Ali");
  lic.newArray("u").setRecord(0, u);
  TRtcRecord c;
  c.newRecord("lr").setCardinal("i", 10);
  c.setWideString("c", "acme").setWideString("t", "Acme");
  lic.newArray("c").setRecord(0, c);
  TRtcRecord cu;
  cu.newRecord("lr").setCardinal("i", 20);
  cu.setCardinal("c", 10).setCardinal("u", 1).setBoolean("a", true).setInteger("t", 1);
  lic.newArray("cu").setRecord(0, cu);
  TRtcRecord s;
  s.newRecord("lr").setCardinal("i", 30);
  s.setLargeInt("idc", 10).setWideString("ca", "Merkez").setWideString("c", "srv1").setWideString("k", "KEY");
  s.setInteger("p", 5001).setInteger("p2", 5002);
  lic.newArray("s").setRecord(0, s);
  TRtcRecord su;
  su.newRecord("lr").setCardinal("i", 40);
  su.setCardinal("is", 30).setCardinal("iu", 1).setBoolean("a", true).setInteger("ut", 1);
  lic.newArray("su").setRecord(0, su);
  return lic;
}

class FakeServiceManager : public TGateModuleManager_LicenseCli {
 public:
  // Each sent command with its decoded record, in send order; a send with empty data is logged
  // with an empty record.
  std::vector<std::pair<uint16_t, TRtcRecord>> Sent;
  // Answers login commands; returns the answer record (empty optional: no answer).
  std::function<std::optional<TRtcRecord>(uint16_t, const TRtcRecord&)> Service;
  // When true, command 100 is answered at once with empty data and never reaches Service.
  bool AutoAnswer100 = true;

  // Data is compressed the way incoming account data arrives, so tests go through the manager's
  // real decompression path.
  void Deliver(uint16_t cmd, const TRtcRecord& rec) { ProcessAccountData(cmd, vq::ZCompress(rec.toCodeEx())); }
  void DeliverRaw(uint16_t cmd, const RtcByteArray& plain) { ProcessAccountData(cmd, vq::ZCompress(plain)); }

 protected:
  bool DoSendModule(uint32_t, uint32_t, bool, uint32_t, uint16_t cmd, const RtcByteArray& data) override {
    TRtcRecord rec;
    if (!data.empty()) rec = TRtcRecord::FromCodeEx(*vq::ZDecompress(data));
    Sent.emplace_back(cmd, rec);
    // The answer is processed synchronously inside the send, so the manager has handled it before
    // DoSendModule returns true.
    if (cmd == 100 && AutoAnswer100) {
      ProcessAccountData(100, {});
    } else if (Service) {
      if (auto answer = Service(cmd, rec)) Deliver(cmd, *answer);
    }
    return true;
  }
};

// A service that knows one user with one password.
inline std::optional<TRtcRecord> OneUserService(uint16_t cmd, const TRtcRecord& rec) {
  TRtcRecord a;
  // Command 201 checks the e-mail first (2001 when unknown), then the password digest (2002 when
  // wrong), and only a full match returns error 0 with the sample license.
  if (cmd == 201) {
    if (rec.asWideString("user_mail") != "ali@example.com") {
      a.setInteger("error", 2001);
    } else if (rec.asWideString("password") != "53E05BA8") {  // CRC32Str("secret1")
      a.setInteger("error", 2002);
    } else {
      a.setInteger("error", 0);
      a.setRecord("license", SampleLicense());
    }
    return a;
  }
  // Commands 200 and 202 echo the requested server code with ports 5001 and 5002; any other
  // command gets no answer.
  if (cmd == 200 || cmd == 202) {
    a.setInteger("error", 0).setWideString("server_code", rec.asWideString("server_code"));
    a.setInteger("server_port1", 5001).setInteger("server_port2", 5002);
    a.setRecord("license", SampleLicense());
    return a;
  }
  return std::nullopt;
}

}  // namespace acctest
