#pragma once
// A small synchronous client of the gateway protocol, written from the client's side of the
// wire contract (docs/gateway-protocol.md) so that the tests exercise the real gateway over
// loopback: ping, login, the IN and OUT streams with their ciphers, and frame parsing with
// reassembly of split packages. Every wait is bounded by the client's time-out.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/RtcCrypt.h"
#include "platform/RtcValue.h"

namespace gatetest {

// A package as the client's receive path delivers it.
struct TClientPackage {
  uint8_t DataType = 0;
  uint16_t InternalCommand = 0;  // of the last frame
  uint32_t SenderUID = 0;
  uint32_t ModuleID = 0;
  uint16_t Command = 0;
  uint32_t ModuleItemID = 0;
  RtcByteArray Payload;
  int Frames = 0;
};

// Client frames (the client's frame table).
RtcByteArray PingFrame(uint32_t uid);
RtcByteArray ServerDataFrame(uint16_t command, const RtcByteArray& payload);
RtcByteArray ModuleDataFrame(uint32_t moduleId, uint32_t targetUid, uint16_t command, const RtcByteArray& payload);
RtcByteArray ModuleItemDataFrame(uint32_t moduleId, uint32_t itemId, uint32_t targetUid, uint16_t command,
                                 const RtcByteArray& payload);

class TGateTestClient {
 public:
  TGateTestClient(uint16_t port, std::string keySeed, std::string localAddress = "127.0.0.1",
                  std::string prefix = "/vq/");
  ~TGateTestClient();

  // Step 1 on the IN connection: the address the gateway sees (empty on failure).
  std::string Ping();
  // Step 2 on the OUT connection with this connection record; the UID of the answer.
  uint32_t Login(const TRtcRecord& info = {});
  // Step 2 with a body of our own making, enciphered with the body key derived from `bodyKey`
  // (the answer is deciphered with the proper session key).
  uint32_t LoginRaw(std::string plainBody, const std::string& bodyKey);
  const TRtcRecord& Answer() const { return FAnswer; }
  const std::string& MyIP() const { return FMyIP; }
  const std::string& LoginKey() const { return FLoginKey; }
  uint32_t UID() const { return FUID; }
  void SetUID(uint32_t uid) { FUID = uid; }
  // The "u" value; `address` overrides the key (forging tests).
  std::string UidCode(std::optional<std::string> address = std::nullopt) const;

  // Opens the IN stream ("or" or "o"): the status of the answer (200 when the stream runs).
  // A reset sends the next reset counter of the direction unless `counter` names one.
  int OpenIn(bool reset, uint32_t block = 2000000000, std::optional<std::string> uidCode = std::nullopt,
             std::optional<uint32_t> counter = std::nullopt);
  // Opens the OUT stream ("ir" or "i") with that content length: 0 when the gateway accepted the
  // header (no answer yet), else the status it answered at once.
  int OpenOut(bool reset, uint64_t contentLength = 2000000000, std::optional<std::string> uidCode = std::nullopt,
              std::optional<uint32_t> counter = std::nullopt);
  // Enciphers and writes frames on the OUT stream.
  bool Send(const RtcByteArray& frames);
  // After an OUT request's body is complete: the status of the gateway's answer.
  int ReadOutAnswer();
  // The next complete package from the IN stream; nothing on time-out or error.
  std::optional<TClientPackage> Receive();
  // Bytes left in the current IN response.
  uint64_t InRemaining() const { return FInRemaining; }

  std::chrono::milliseconds Timeout{5000};
  struct TConn;

 private:
  std::optional<TClientPackage> ParseOne();
  bool ReadInBytes();

  boost::asio::io_context FIoc;
  std::unique_ptr<TConn> FIn;
  std::unique_ptr<TConn> FOut;
  uint16_t FPort;
  std::string FKeySeed;
  std::string FLocal;
  std::string FPrefix;
  std::string FMyIP;
  std::string FLoginKey;
  uint32_t FUID = 0;
  std::string FSessionNonce;
  uint32_t FInCounter = 0, FOutCounter = 0;
  TRtcRecord FAnswer;
  TRtcCrypt FCryIn;
  TRtcCrypt FCryOut;
  RtcByteArray FBuffIn;
  uint64_t FInRemaining = 0;
  std::map<uint32_t, TClientPackage> FPartial;
};

}  // namespace gatetest
