#pragma once
// The account gateway's transport: an HTTP server (Boost.Asio/Beast, asynchronous, a small
// thread pool) that answers the ping and login requests, holds every logged-in client's two
// streams, echoes keep-alive pings and routes packages to the in-process services by module id.
// docs/gateway-protocol.md is the wire contract.
//
// Threads: Start() runs `Threads` pool threads; every connection runs on its own strand, so the
// frames of one stream are handled in order. The public methods are safe from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/DeploymentSettings.h"
#include "server/GateModuleService.h"
#include "server/GateSession.h"

namespace vq {

struct TGateListenAddress {
  std::string Address;  // numeric IPv4 or IPv6 address
  uint16_t Port = 0;    // 0: any free port (see TGateServer::Ports)
};

struct TGateServerConfig {
  std::vector<TGateListenAddress> Listen;
  std::string GateFileName = "vq";
  std::string KeySeed;       // shared with the clients; gives the primary key
  std::string SecondaryKey;  // empty unless the clients set GateSecondaryKey
  int Threads = 2;
  int64_t SessionExpiryMs = 180000;  // a session silent this long is forgotten
  int64_t SweepIntervalMs = 1000;
  int64_t RequestTimeoutMs = 60000;  // reading a request header or a short body
  size_t MaxFramePayload = 64000;    // larger packages go out as first/middle/last parts
  size_t OutputQueueLimit = 64u << 20;
  uint32_t MaxSessions = 999999;
  std::function<int64_t()> Clock;  // milliseconds; empty: GateTime

  // The deployment's gateway ports on the loopback address, its gate file name and key seed.
  static TGateServerConfig FromSettings(const TDeploymentSettings& settings);
};

// UID answers of the login that are not UIDs.
inline constexpr uint32_t GateUidMax = 999999;
inline constexpr uint32_t GateAnswerBadUID = 1000000;     // no UID can be given now
inline constexpr uint32_t GateAnswerCheckFailed = 1000001;  // the login body failed its check

class TGateServer : public IGateSender {
 public:
  explicit TGateServer(TGateServerConfig config);
  ~TGateServer() override;
  TGateServer(const TGateServer&) = delete;
  TGateServer& operator=(const TGateServer&) = delete;

  // Binds every listen address and starts the pool; false with a message when one cannot be bound.
  bool Start(std::string& error);
  // Closes the listeners and every session and joins the pool. Called by the destructor.
  void Stop();
  // The bound ports, in the order of Config().Listen.
  std::vector<uint16_t> Ports() const;

  // A service for the packages of one module id; module 0 also receives the server data that
  // names no module. Register before Start.
  void RegisterModule(uint32_t moduleId, std::shared_ptr<IGateModuleService> service);

  bool SendPackage(uint32_t uid, const TGateOutPackage& package) override;
  bool CloseSession(uint32_t uid) override;

  // Cuts a session's stream connections as a network failure would; the session stays.
  bool DropStreams(uint32_t uid);

  size_t SessionCount() const;
  bool HasSession(uint32_t uid) const;
  // Forgets the sessions silent for longer than the expiry; returns how many. The pool does this
  // every SweepIntervalMs; tests with a moved clock call it directly.
  size_t SweepExpiredSessions();

  const TGateServerConfig& Config() const { return FConfig; }
  int64_t Now() const;

  // --- used by the connections ---
  // The request target of a suffix ("p", "l", "i", "ir", "o", "or").
  const std::string& TargetPrefix() const { return FPrefix; }
  // Answers a login body from `address` sent with the client's nonce (query value "n", hex):
  // the gateway's nonce followed by the enciphered connection record with the UID. Nothing when
  // the nonce is malformed.
  std::optional<std::string> Login(const std::string& address, std::string_view nonceText, std::string body);
  // The session a stream request names ("u" value) for this address, or null.
  std::shared_ptr<TGateSession> FindSession(std::string_view uidCode, const std::string& address);
  // Handles the frames a session's input stream delivered, in order.
  void HandleFrames(const std::shared_ptr<TGateSession>& session, std::vector<TGateInFrame>& frames);

 private:
  class TAcceptor;
  uint32_t AssignSession(const std::string& address, TRtcRecord& record, const std::string& sessionKey,
                         const std::string& sessionNonce);
  uint32_t FreeUIDLocked(uint32_t requested, const std::string& address,
                         std::shared_ptr<TGateSession>& replaced);
  void Route(const std::shared_ptr<TGateSession>& session, TGateInFrame& frame);
  void Ping(const std::shared_ptr<TGateSession>& session, uint32_t target);
  void NotifyOpened(const TGateSessionInfo& info);
  void NotifyClosed(uint32_t uid);
  void ScheduleSweep();

  TGateServerConfig FConfig;
  std::string FPrefix;
  std::string FPrimaryKey;
  boost::asio::io_context FIoc;
  std::vector<std::unique_ptr<TAcceptor>> FAcceptors;
  std::vector<std::thread> FThreads;
  std::unique_ptr<boost::asio::steady_timer> FSweepTimer;
  bool FRunning = false;

  std::map<uint32_t, std::shared_ptr<IGateModuleService>> FModules;
  std::vector<std::shared_ptr<IGateModuleService>> FServices;  // each once

  mutable std::mutex FSessionsLock;
  std::unordered_map<uint32_t, std::shared_ptr<TGateSession>> FSessions;
  uint32_t FNextUID = 1;
};

}  // namespace vq
