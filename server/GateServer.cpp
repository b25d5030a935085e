/*
 * Runs the gateway's listeners, pool threads and session table. Each listen address gets an
 * acceptor, and every accepted socket becomes a TGateHttpConn on its own strand; those connections
 * call back into Login, FindSession and HandleFrames. Login deciphers and checks a client's
 * record, gets a UID through AssignSession and FreeUIDLocked, and answers with the enciphered
 * record. Incoming frames are either answered as pings or handed by module id to registered
 * services, which also hear of sessions opened and closed. FSessionsLock guards the session map,
 * and session Close calls and service notifications run after it is released.
 */
#include "server/GateServer.h"

#include <boost/asio/strand.hpp>
#include <utility>

#include "platform/RtcCrypt.h"
#include "server/GateHttpConn.h"
#include "server/GateKeys.h"

namespace vq {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Both gateway ports are bound on the loopback address only; threads, limits and timeouts keep
// their defaults.
TGateServerConfig TGateServerConfig::FromSettings(const TDeploymentSettings& settings) {
  TGateServerConfig config;
  config.Listen = {{"127.0.0.1", settings.GatewayPort1}, {"127.0.0.1", settings.GatewayPort2}};
  config.GateFileName = settings.GateFileName;
  config.KeySeed = settings.KeySeed;
  return config;
}

// One listening socket that hands each accepted connection, on a fresh strand, to a new
// TGateHttpConn sharing this server.
class TGateServer::TAcceptor {
 public:
  TAcceptor(net::io_context& ioc, TGateServer& server) : FAcceptor(ioc), FIoc(ioc), FServer(server) {}

  // Fills `error` and returns false at the first failing step; the address must be numeric, since
  // make_address does no name lookup.
  bool Open(const TGateListenAddress& listen, std::string& error) {
    boost::system::error_code ec;
    const net::ip::address address = net::ip::make_address(listen.Address, ec);
    if (ec) {
      error = "bad listen address " + listen.Address;
      return false;
    }
    const tcp::endpoint endpoint(address, listen.Port);
    FAcceptor.open(endpoint.protocol(), ec);
    // reuse_address lets a restarted gateway bind a port still held by sockets in TIME_WAIT.
    if (!ec) FAcceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) FAcceptor.bind(endpoint, ec);
    if (!ec) FAcceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return true;
    error = "cannot listen on " + listen.Address + ":" + std::to_string(listen.Port) + ": " + ec.message();
    return false;
  }

  // The port actually bound, which differs from the configured one when that was 0; it is 0 when
  // the socket is not open.
  uint16_t Port() const {
    boost::system::error_code ec;
    const tcp::endpoint endpoint = FAcceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
  }

  void Accept() {
    // A strand per connection means the handlers of one connection never run at the same time,
    // even with several pool threads.
    FAcceptor.async_accept(net::make_strand(FIoc), [this](boost::system::error_code ec, tcp::socket socket) {
      // Close aborts the pending accept (operation_aborted), and the open check ends the loop in
      // any case once the socket is closed; other errors lose only that one socket and accepting
      // goes on.
      if (ec == net::error::operation_aborted || !FAcceptor.is_open()) return;
      if (!ec) std::make_shared<TGateHttpConn>(std::move(socket), FServer)->Start();
      Accept();
    });
  }

  void Close() {
    boost::system::error_code ec;
    FAcceptor.close(ec);
  }

 private:
  tcp::acceptor FAcceptor;
  net::io_context& FIoc;
  TGateServer& FServer;
};

namespace {

// The same rule as the client's gate file name: a leading "/", and a trailing "/" when the
// name is longer than one character.
std::string TargetPrefixOf(std::string name) {
  // Examples: "vq" becomes "/vq/", "/" stays "/", and "" becomes "/".
  if (name.empty() || name.front() != '/') name.insert(name.begin(), '/');
  if (name.size() > 1 && name.back() != '/') name += '/';
  return name;
}

}  // namespace

TGateServer::TGateServer(TGateServerConfig config)
    : FConfig(std::move(config)),
      FPrefix(TargetPrefixOf(FConfig.GateFileName)),
      FPrimaryKey(GatePrimaryKeyFromSeed(FConfig.KeySeed)) {
  // At least one pool thread, and no more sessions than there are UIDs (1 to GateUidMax).
  if (FConfig.Threads < 1) FConfig.Threads = 1;
  if (FConfig.MaxSessions > GateUidMax) FConfig.MaxSessions = GateUidMax;
}

TGateServer::~TGateServer() { Stop(); }

// An injected Clock lets tests move time for expiry; without one, GateTime is used.
int64_t TGateServer::Now() const { return FConfig.Clock ? FConfig.Clock() : GateTime(); }

// Registering an id again replaces its service. A service registered under several ids is kept
// once in FServices, so it gets one SessionOpened and one SessionClosed per session rather than
// one per id.
void TGateServer::RegisterModule(uint32_t moduleId, std::shared_ptr<IGateModuleService> service) {
  if (!service) return;
  FModules[moduleId] = service;
  for (const auto& known : FServices)
    if (known == service) return;
  FServices.push_back(std::move(service));
}

bool TGateServer::Start(std::string& error) {
  // A second Start while running does nothing and reports success.
  if (FRunning) return true;
  for (const TGateListenAddress& listen : FConfig.Listen) {
    auto acceptor = std::make_unique<TAcceptor>(FIoc, *this);
    // Every listener is bound before any accepts or any thread runs; one failure discards those
    // already opened and leaves the server stopped.
    if (!acceptor->Open(listen, error)) {
      FAcceptors.clear();
      return false;
    }
    FAcceptors.push_back(std::move(acceptor));
  }
  FRunning = true;
  // restart is needed after an earlier Stop, since run returns at once on a stopped io_context.
  FIoc.restart();
  for (auto& acceptor : FAcceptors) acceptor->Accept();
  FSweepTimer = std::make_unique<net::steady_timer>(FIoc);
  ScheduleSweep();
  // Each thread runs the shared io_context until Stop calls stop.
  for (int i = 0; i < FConfig.Threads; ++i) FThreads.emplace_back([this] { FIoc.run(); });
  return true;
}

void TGateServer::ScheduleSweep() {
  // Intervals below 10 ms are raised to 10; e.g. SweepIntervalMs 0 sweeps every 10 ms.
  FSweepTimer->expires_after(std::chrono::milliseconds(std::max<int64_t>(FConfig.SweepIntervalMs, 10)));
  FSweepTimer->async_wait([this](boost::system::error_code ec) {
    // Cancelled by Stop, which ends the chain of sweeps.
    if (ec) return;
    SweepExpiredSessions();
    ScheduleSweep();
  });
}

void TGateServer::Stop() {
  if (!FRunning) return;
  FRunning = false;
  // The acceptors and the timer are closed from inside the io_context, because Asio objects must
  // not be used from this thread while pool threads are using them.
  net::post(FIoc, [this] {
    for (auto& acceptor : FAcceptors) acceptor->Close();
    FSweepTimer->cancel();
  });
  // Sessions are taken out under the lock but closed and reported after it is released, because
  // Close runs their abort and wake callbacks and services are notified.
  std::vector<std::shared_ptr<TGateSession>> sessions;
  {
    std::lock_guard lock(FSessionsLock);
    for (auto& [uid, session] : FSessions) sessions.push_back(session);
    FSessions.clear();
  }
  for (auto& session : sessions) {
    session->Close();
    NotifyClosed(session->UID());
  }
  // Let the aborts run, then stop whatever is left (idle keep-alive connections).
  net::post(FIoc, [this] { FIoc.stop(); });
  // Joining comes before the acceptors and timer are destroyed, so no pool thread can still touch
  // them.
  for (auto& thread : FThreads) thread.join();
  FThreads.clear();
  FAcceptors.clear();
  FSweepTimer.reset();
}

std::vector<uint16_t> TGateServer::Ports() const {
  std::vector<uint16_t> ports;
  for (const auto& acceptor : FAcceptors) ports.push_back(acceptor->Port());
  return ports;
}

// --- login ---

std::optional<std::string> TGateServer::Login(const std::string& address, std::string_view nonceText,
                                              std::string body) {
  // A malformed nonce gets no answer at all, not a check-failed record.
  const std::optional<std::string> clientNonce = GateNonceFromText(nonceText);
  if (!clientNonce) return std::nullopt;
  const std::string loginKey = GateLoginKey(FPrimaryKey, address);
  const std::string sessionKey = GateSessionKey(loginKey, FConfig.SecondaryKey);
  // Our nonce makes the answer's key stream (and the session's) new even when a client's
  // nonce repeats.
  const std::string gateNonce = GateRandomNonce();
  // The session nonce is the client's nonce followed by the gateway's; the answer carries the
  // gateway's nonce in clear so the client can form the same value.
  const std::string sessionNonce = *clientNonce + gateNonce;
  TRtcCrypt cipher;
  cipher.SetKey(GateUseKey(loginKey, TGateKeyUse::LoginBody, *clientNonce));
  // The body is deciphered with a key from the client's nonce, the only nonce the client knows
  // when it sends the body.
  cipher.DeCrypt(body);

  uint32_t uid = GateAnswerCheckFailed;
  TRtcRecord record;
  // The last four bytes form a trailer and the record is everything before it. The record is
  // accepted only when crcBytes2Int, given the whole body and that length, returns the length;
  // e.g. a 20-byte body must yield 16. Bodies under four bytes fail.
  if (body.size() >= 4) {
    const size_t length = body.size() - 4;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    try {
      if (crcBytes2Int(bytes, static_cast<int64_t>(length)) == length) {
        record = TRtcRecord::FromCode(std::string_view(body).substr(0, length));
        // AssignSession may also return GateAnswerBadUID; any value above GateUidMax means no
        // session was made.
        uid = AssignSession(address, record, sessionKey, sessionNonce);
      }
    } catch (const std::exception&) {
      // A wrong key, a damaged body or no record: the check failed.
      uid = GateAnswerCheckFailed;
    }
  }
  TRtcRecord answer;
  // On failure the client's record is not echoed back; the answer holds only an "s" record with
  // the code in "u".
  if (uid <= GateUidMax) {
    answer = std::move(record);
  }
  TRtcRecord session = std::as_const(answer).asRecord("s");  // a copy; empty when missing
  session.setCardinal("u", uid);
  answer.setRecord("s", std::move(session));
  std::string code = answer.toCode();
  TRtcCrypt out;
  // Even a failure answer goes out under the session key, so the client reads a UID or a code the
  // same way.
  out.SetKey(GateUseKey(sessionKey, TGateKeyUse::LoginAnswer, sessionNonce));
  out.Crypt(code);
  return gateNonce + code;
}

uint32_t TGateServer::AssignSession(const std::string& address, TRtcRecord& record, const std::string& sessionKey,
                                    const std::string& sessionNonce) {
  // The client's wished UID, from s.u; 0, or anything outside 1..GateUidMax, asks for none in
  // particular.
  uint32_t requested = 0;
  try {
    requested = std::as_const(record).asRecord("s").asCardinal("u");
  } catch (const std::exception&) {
    requested = 0;  // not a number: no wish
  }
  std::shared_ptr<TGateSession> replaced;
  std::shared_ptr<TGateSession> session;
  TGateSessionInfo info;
  {
    std::lock_guard lock(FSessionsLock);
    // A replaced session is already out of the map when this returns; it is closed and reported
    // below, outside the lock.
    const uint32_t uid = FreeUIDLocked(requested, address, replaced);
    // GateAnswerBadUID: the table is full or no UID is free.
    if (uid > GateUidMax) return uid;
    TRtcRecord s = std::as_const(record).asRecord("s");
    s.setCardinal("u", uid);
    record.setRecord("s", std::move(s));
    // What the gateway sees of the client's address, as the connection record carries it.
    record.setString("ci", address);
    info.UID = uid;
    info.Address = address;
    // The stored login record is the completed one, with the assigned UID and the address, and
    // Login sends the same record back in its answer.
    info.LoginRecord = record;
    session = std::make_shared<TGateSession>(info, sessionKey, sessionNonce, Now(), FConfig.OutputQueueLimit);
    FSessions[uid] = session;
  }
  // The old session is closed before services hear of the new one, so they see its close before
  // the open of the same UID.
  if (replaced) {
    replaced->Close();
    NotifyClosed(replaced->UID());
  }
  NotifyOpened(info);
  return info.UID;
}

uint32_t TGateServer::FreeUIDLocked(uint32_t requested, const std::string& address,
                                    std::shared_ptr<TGateSession>& replaced) {
  // Examples: requesting 42 while it is free gives 42 if there is room. If 42 is held from the
  // same address, that session is replaced with no size check, since the count does not grow. If
  // 42 is held from another address, the request falls through to a fresh UID.
  if (requested >= 1 && requested <= GateUidMax) {
    const auto found = FSessions.find(requested);
    if (found == FSessions.end()) {
      if (FSessions.size() < FConfig.MaxSessions) return requested;
    } else if (found->second->Address() == address) {
      // The same client logging in again (after a restart or a lost login answer).
      replaced = found->second;
      FSessions.erase(found);
      return requested;
    }
    // Held by another client: that one keeps it, this one gets a fresh UID.
  }
  // At the session cap no fresh UID is handed out.
  if (FSessions.size() >= FConfig.MaxSessions) return GateAnswerBadUID;
  // FNextUID walks 1..GateUidMax round robin and skips UIDs in use; e.g. at 999999 it returns
  // 999999 if that is free and wraps to 1. The loop bound visits each UID once, so a fully used
  // range ends in GateAnswerBadUID.
  for (uint32_t tries = 0; tries < GateUidMax; ++tries) {
    const uint32_t uid = FNextUID;
    FNextUID = FNextUID >= GateUidMax ? 1 : FNextUID + 1;
    if (!FSessions.contains(uid)) return uid;
  }
  return GateAnswerBadUID;
}

// --- sessions ---

std::shared_ptr<TGateSession> TGateServer::FindSession(std::string_view uidCode, const std::string& address) {
  // The UID code must decode for this address and the session must belong to the same address, so
  // a request from another address gets null even with a valid UID.
  const std::optional<uint32_t> uid = GateUidFromCode(uidCode, address);
  if (!uid) return nullptr;
  std::lock_guard lock(FSessionsLock);
  const auto found = FSessions.find(*uid);
  if (found == FSessions.end() || found->second->Address() != address) return nullptr;
  return found->second;
}

size_t TGateServer::SessionCount() const {
  std::lock_guard lock(FSessionsLock);
  return FSessions.size();
}

bool TGateServer::HasSession(uint32_t uid) const {
  std::lock_guard lock(FSessionsLock);
  return FSessions.contains(uid);
}

bool TGateServer::CloseSession(uint32_t uid) {
  std::shared_ptr<TGateSession> session;
  {
    std::lock_guard lock(FSessionsLock);
    const auto found = FSessions.find(uid);
    // Erased under the lock, so a concurrent close or sweep cannot report the same session twice;
    // Close and the notification follow outside it.
    if (found == FSessions.end()) return false;
    session = found->second;
    FSessions.erase(found);
  }
  session->Close();
  NotifyClosed(uid);
  return true;
}

// The session stays in the map; only its connections are cut.
bool TGateServer::DropStreams(uint32_t uid) {
  std::shared_ptr<TGateSession> session;
  {
    std::lock_guard lock(FSessionsLock);
    const auto found = FSessions.find(uid);
    if (found == FSessions.end()) return false;
    session = found->second;
  }
  session->DropStreams();
  return true;
}

size_t TGateServer::SweepExpiredSessions() {
  const int64_t now = Now();
  std::vector<std::shared_ptr<TGateSession>> expired;
  {
    std::lock_guard lock(FSessionsLock);
    for (auto it = FSessions.begin(); it != FSessions.end();) {
      // Strictly longer than the expiry: with 180000 ms and last activity at 1000, a sweep at
      // 181000 keeps the session and one at 181001 forgets it.
      if (now - it->second->LastActivity() > FConfig.SessionExpiryMs) {
        expired.push_back(it->second);
        it = FSessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& session : expired) {
    session->Close();
    NotifyClosed(session->UID());
  }
  return expired.size();
}

bool TGateServer::SendPackage(uint32_t uid, const TGateOutPackage& package) {
  std::shared_ptr<TGateSession> session;
  {
    std::lock_guard lock(FSessionsLock);
    const auto found = FSessions.find(uid);
    if (found == FSessions.end()) return false;
    session = found->second;
  }
  std::vector<TGateOutFrame> frames;
  // Packages larger than MaxFramePayload become several frames, queued in one call, so all of them
  // go or none do. The result is also false when the session is closed or its queue would pass its
  // limit.
  if (!BuildGateFrames(package, FConfig.MaxFramePayload, frames)) return false;
  return session->Enqueue(std::move(frames));
}

// --- routing ---

void TGateServer::HandleFrames(const std::shared_ptr<TGateSession>& session, std::vector<TGateInFrame>& frames) {
  for (TGateInFrame& frame : frames) Route(session, frame);
}

// A ping to the sender's own UID is echoed straight back to it.
void TGateServer::Ping(const std::shared_ptr<TGateSession>& session, uint32_t target) {
  if (target == session->UID()) {
    session->Enqueue({{GatePingFrame(target), false}});
    return;
  }
  // A ping for another connection reaches it carrying the sender's UID; clients take such
  // pings without effect, so this only tells whether the path works.
  std::shared_ptr<TGateSession> other;
  {
    std::lock_guard lock(FSessionsLock);
    const auto found = FSessions.find(target);
    if (found != FSessions.end()) other = found->second;
  }
  // An unknown target is ignored without an answer.
  if (other) other->Enqueue({{GatePingFrame(session->UID()), false}});
}

void TGateServer::Route(const std::shared_ptr<TGateSession>& session, TGateInFrame& frame) {
  if (frame.DataType == gatePackageServerCommand) {
    // Server command 1 is the ping, and frame.ID names its target UID.
    if (frame.Command == 1) Ping(session, frame.ID);
    return;  // no other server command is defined
  }
  TGatePackageIn package;
  package.SenderUID = session->UID();
  package.SenderAddress = session->Address();
  package.DataType = frame.DataType;
  package.Command = frame.Command;
  package.ModuleItemID = frame.ModuleItemID;
  package.TargetUID = frame.TargetUID;
  // Example: a server-data frame with Command 34 and an 8-byte payload goes to the module in its
  // first four bytes; Command 34 with 3 bytes, or Command 10, goes to module 0. The payload is
  // passed on whole either way, and other data types name the module in frame.ID.
  if (frame.DataType == gatePackageServerData) {
    // Item connection messages name their module first; the rest belong to the gateway's own
    // manager, module 0.
    const bool named = frame.Command >= 33 && frame.Command <= 35 && frame.Payload.size() >= 4;
    package.ModuleID = named ? Bytes2Int(frame.Payload, 0) : 0;
  } else {
    package.ModuleID = frame.ID;
  }
  package.Payload = std::move(frame.Payload);
  const auto found = FModules.find(package.ModuleID);
  if (found == FModules.end()) return;  // no such module here: dropped
  try {
    // Called synchronously, so the next frame of the batch waits until the service returns.
    found->second->PackageReceived(*this, package);
  } catch (const std::exception&) {
    // A failing service must not take the client's stream down.
  }
}

void TGateServer::NotifyOpened(const TGateSessionInfo& info) {
  // Exceptions from one service are swallowed so the remaining services are still told.
  for (const auto& service : FServices) {
    try {
      service->SessionOpened(*this, info);
    } catch (const std::exception&) {
    }
  }
}

void TGateServer::NotifyClosed(uint32_t uid) {
  for (const auto& service : FServices) {
    try {
      service->SessionClosed(*this, uid);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace vq
