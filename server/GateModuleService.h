#pragma once
// The seam between the gateway transport and the services that live in the gateway process
// (the account service, test modules). The gateway calls a service for the packages addressed
// to its module id and for session starts and ends; a service answers through IGateSender.
#include <cstdint>
#include <string>

#include "platform/RtcValue.h"
#include "server/GateFrames.h"

namespace vq {

// A logged-in client as the services see it.
struct TGateSessionInfo {
  uint32_t UID = 0;
  std::string Address;     // the client's address as the gateway sees it
  TRtcRecord LoginRecord;  // the connection record the client sent at login, UID filled in
};

// A package from a client, routed to the service of its module id.
struct TGatePackageIn {
  uint32_t SenderUID = 0;
  std::string SenderAddress;
  TGatePackageType DataType = gatePackageUnknown;
  // The server data command (type 2) or the module command (types 3 to 6).
  uint16_t Command = 0;
  uint32_t ModuleID = 0;      // module id of the frame; for server data the module it was routed to
  uint32_t ModuleItemID = 0;  // types 5, 6
  uint32_t TargetUID = 0;     // types 3 to 6: 0 = the service itself, else a connection the
                              // service may forward to after its own access check
  RtcByteArray Payload;
};

// What a service may do in return. Safe from any thread.
class IGateSender {
 public:
  virtual ~IGateSender() = default;
  // Queues a package for one session's output stream; false when the session is unknown, its
  // output queue is full or the package cannot be framed.
  virtual bool SendPackage(uint32_t uid, const TGateOutPackage& package) = 0;
  // Ends a session at once (its streams are closed; the client logs in anew).
  virtual bool CloseSession(uint32_t uid) = 0;
};

// Called on the gateway's pool threads. Calls for one session come one at a time and in the
// order the client sent the packages; calls for different sessions run in parallel. A service
// must not block for long: it holds up that session's input stream.
class IGateModuleService {
 public:
  virtual ~IGateModuleService() = default;
  virtual void SessionOpened(IGateSender& /*sender*/, const TGateSessionInfo& /*session*/) {}
  virtual void SessionClosed(IGateSender& /*sender*/, uint32_t /*uid*/) {}
  virtual void PackageReceived(IGateSender& sender, const TGatePackageIn& package) = 0;
  // The gateway has stopped; a service that sends from threads of its own stops using the sender
  // before this returns, since the sender may be gone afterwards.
  virtual void GatewayStopped() {}
};

// Test module: sends every module package back to its sender under the same module id, command
// and module item id (sender UID 0: the gateway), and server data back as server data.
class TGateEchoModule : public IGateModuleService {
 public:
  void PackageReceived(IGateSender& sender, const TGatePackageIn& package) override;
};

}  // namespace vq
