/*
 * Runs a loopback HTTP server on a port the kernel picks, with one thread accepting and one thread
 * per connection, and routes each request by path to the address ping, the login, the IN stream
 * open or reset, or the OUT stream open. The login stores the session key, nonce and UID under
 * FInLock; the IN and OUT handlers later use them to key FCryOut and FCryIn for the counter a
 * reset names. FInFd and FOutFd name the current stream sockets so that SendRaw and DropStreams
 * can reach them from other threads. ParseOut echoes the client's pings and records every other
 * frame under FLock for the test's accessors.
 */
#include "FakeGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gateway/vqGateCli.h"
#include "platform/TextBytes.h"

namespace vqtest {
namespace {

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into a
// failed send instead of SIGPIPE. An error or a zero-byte write returns false and leaves the rest
// unsent.
bool SendAll(int fd, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}
bool SendText(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Reads up to the end of a request header; what follows stays in `rest`.
bool ReadHeader(int fd, std::string& rest, std::string& header) {
  for (;;) {
    // The blank line's four bytes are dropped with the header, so `rest` starts at the body. For
    // example, "GET /vq/p HTTP/1.1\r\n\r\nXY" gives the header "GET /vq/p HTTP/1.1" and leaves
    // "XY".
    const auto end = rest.find("\r\n\r\n");
    if (end != std::string::npos) {
      header = rest.substr(0, end);
      rest.erase(0, end + 4);
      return true;
    }
    char buf[4096];
    const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
    if (k <= 0) return false;
    rest.append(buf, static_cast<size_t>(k));
  }
}

// Reads until at least `length` bytes are buffered. Bytes past the body stay in `rest` for the
// next request on the same connection. Returns false if the peer closes first.
bool ReadBody(int fd, std::string& rest, size_t length, std::string& body) {
  while (rest.size() < length) {
    char buf[4096];
    const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
    if (k <= 0) return false;
    rest.append(buf, static_cast<size_t>(k));
  }
  body = rest.substr(0, length);
  rest.erase(0, length);
  return true;
}

std::string Reply(int code, const std::string& body) {
  // Only 200, 409 and 412 get their own reason phrase; any other code, 404 included, is sent as
  // "Error".
  const char* text = code == 200 ? "OK" : code == 409 ? "Conflict" : code == 412 ? "Precondition Failed" : "Error";
  return "HTTP/1.1 " + std::to_string(code) + " " + text + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Takes `data` by value, so the caller's string is left unchanged. ServeLogin uses it both to turn
// the login body into plain text and to encipher the answer.
std::string Crypt(std::string data, std::string_view key) {
  TRtcCrypt c;
  c.SetKey(key);
  c.Crypt(data);
  return data;
}

std::string QueryValue(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return {};
  // The leading "&" lets the first parameter match the same "&name=" pattern as the later ones,
  // and keeps a name such as "n" from matching inside "un=". For "/vq/or?u=5&n=3" and name "n",
  // the query is "&u=5&n=3", `at` is 4 and `begin` is 7; no later "&" is found, so the value runs
  // to the end: "3".
  const std::string query = "&" + target.substr(q + 1);
  const auto at = query.find("&" + name + "=");
  if (at == std::string::npos) return {};
  const auto begin = at + name.size() + 2;
  return query.substr(begin, query.find('&', begin) - begin);
}

uint32_t Counter(const std::string& target) {
  const std::string n = QueryValue(target, "n");
  // A missing "n" counts as 0. stoul throws on text that does not start with digits.
  return n.empty() ? 0 : static_cast<uint32_t>(std::stoul(n));
}

}  // namespace

FakeGateway::FakeGateway(std::string primaryKey) : FPrimaryKey(std::move(primaryKey)) {
  FListen = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address leaves the port at 0, so the kernel picks a free port. getsockname reads it
  // back into FPort before the accept thread starts.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(FListen, 16);
  socklen_t len = sizeof addr;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
  FPort = ntohs(addr.sin_port);
  FAccept = std::thread([this] { AcceptLoop(); });
}

FakeGateway::~FakeGateway() {
  // Order matters here. Shutting the listening socket wakes the blocked accept so AcceptLoop
  // returns and can be joined. Each connection is then shut down under FLock so its recv returns.
  // The threads are joined only after FLock is released, because Serve threads take FLock
  // themselves.
  FStop = true;
  ::shutdown(FListen, SHUT_RDWR);
  FAccept.join();
  ::close(FListen);
  std::vector<TConn> conns;
  {
    std::lock_guard guard(FLock);
    for (auto& c : FConns) ::shutdown(c.Fd, SHUT_RDWR);
    conns = std::move(FConns);
  }
  for (auto& c : conns) {
    c.Thread.join();
    ::close(c.Fd);
  }
}

void FakeGateway::AcceptLoop() {
  while (!FStop) {
    const int fd = ::accept(FListen, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard guard(FLock);
    // Checked again under FLock, so no new Serve thread starts once stopping has begun.
    if (FStop) {
      ::close(fd);
      return;
    }
    FConns.push_back({fd, std::thread([this, fd] { Serve(fd); })});
  }
}

void FakeGateway::DropStreams() {
  std::lock_guard guard(FInLock);
  // The sockets are shut down, not closed: the destructor still owns and closes the descriptors.
  // The blocked recv calls see end of stream, and the -1 values make SendRaw fail until a new IN
  // stream opens.
  if (FInFd >= 0) ::shutdown(FInFd, SHUT_RDWR);
  if (FOutFd >= 0) ::shutdown(FOutFd, SHUT_RDWR);
  FInFd = FOutFd = -1;
}

bool FakeGateway::SendRaw(const RtcByteArray& plain) {
  // Enciphering under FInLock keeps FCryOut's stream in the same order as the bytes on the wire.
  // ServeIn's greeting and ParseOut's ping echoes also go through this lock.
  std::lock_guard guard(FInLock);
  if (FInFd < 0) return false;
  RtcByteArray data = plain;
  FCryOut.Crypt(data);
  return SendAll(FInFd, data.data(), data.size());
}

std::vector<TReceivedFrame> FakeGateway::Frames() const {
  // Returns a copy, so callers can read it while Serve threads append.
  std::lock_guard guard(FLock);
  return FFrames;
}
std::vector<uint32_t> FakeGateway::InResetCounters() const {
  std::lock_guard guard(FLock);
  return FInResets;
}
std::string FakeGateway::LastLoginBody() const {
  std::lock_guard guard(FLock);
  return FLastLogin;
}

bool FakeGateway::CheckU(const std::string& target) {
  // Requires a finished login (FUID is not 0) and a "u" parameter equal to the client's code for
  // that UID at 127.0.0.1.
  return FUID.load() != 0 && QueryValue(target, "u") == TvqHttpGateClient::UIDCode(FUID.load(), "127.0.0.1");
}

void FakeGateway::Serve(int fd) {
  std::string rest, header;
  // One connection can carry several requests; `rest` keeps the bytes read past each one.
  while (!FStop && ReadHeader(fd, rest, header)) {
    const auto sp1 = header.find(' '), sp2 = header.find(' ', sp1 + 1);
    const std::string method = header.substr(0, sp1);
    const std::string target = header.substr(sp1 + 1, sp2 - sp1 - 1);
    uint64_t length = 0;
    // Without a Content-Length header the body length is 0.
    if (auto cl = header.find("Content-Length: "); cl != std::string::npos)
      length = std::stoull(header.substr(cl + 16));
    const std::string path = target.substr(0, target.find('?'));
    if (path == "/vq/p") {
      ++FPingRequests;
      std::string body = "127.0.0.1";
      {
        std::lock_guard guard(FLock);
        // A queued ping body is used once and then cleared.
        if (FNextPingBody) body = *std::exchange(FNextPingBody, std::nullopt);
      }
      if (!SendText(fd, Reply(200, body))) return;
    } else if (path == "/vq/l") {
      std::string body;
      if (!ReadBody(fd, rest, length, body)) return;
      ServeLogin(fd, target, body);
    } else if (path == "/vq/or" || path == "/vq/o") {
      std::string body;
      if (!ReadBody(fd, rest, length, body)) return;
      // The IN request's body is read and dropped. If ServeIn returns true, the loop goes back to
      // waiting for a header on this socket; that is how a 409-refused connection can take the
      // client's retry.
      if (!ServeIn(fd, target)) return;
    } else if (path == "/vq/ir" || path == "/vq/i") {
      if (!CheckU(target)) {
        // A failed UID check answers 412 and ends this connection.
        SendText(fd, Reply(412, ""));
        return;
      }
      {
        std::lock_guard guard(FInLock);
        FOutFd = fd;
        // A "/vq/ir" reset rekeys FCryIn for its counter, while "/vq/i" continues the existing
        // cipher stream.
        if (path == "/vq/ir")
          FCryIn.SetKey(vq::GateUseKey(FKey, vq::TGateKeyUse::ClientToGate, FSessionNonce, Counter(target)));
      }
      ++FOutStreams;
      // Body bytes that arrived with the header are deciphered before any newer bytes, so the
      // cipher position follows the byte order.
      std::string pending = rest;  // body bytes that came with the header
      {
        std::lock_guard guard(FInLock);
        FCryIn.Crypt(pending);
      }
      char buf[65536];
      for (;;) {
        while (PauseOutRead && !FStop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k <= 0) return;
        std::string plain(buf, static_cast<size_t>(k));
        {
          std::lock_guard guard(FInLock);
          // Leaving without deciphering keeps FCryIn's position right for the stream that replaced
          // this one; a DropStreams call has the same effect.
          if (FOutFd != fd) return;  // a newer OUT stream took over
          FCryIn.Crypt(plain);
        }
        pending += plain;
        try {
          ParseOut(pending);
        } catch (const ERtcOutOfBounds&) {
          return;
        }
      }
    } else {
      SendText(fd, Reply(404, ""));
    }
  }
}

void FakeGateway::ServeLogin(int fd, const std::string& target, const std::string& body) {
  const std::string k1 = Crypt(vq::LowBytes(FPrimaryKey), vq::LowBytes("127.0.0.1"));
  const std::string clientNonce = vq::GateNonceFromText(QueryValue(target, "n")).value_or("");
  const std::string gateNonce = vq::GateRandomNonce();
  const std::string plain = Crypt(body, vq::GateUseKey(k1, vq::TGateKeyUse::LoginBody, clientNonce));
  const RtcByteArray bytes(plain.begin(), plain.end());
  uint32_t uid = 1000001;
  if (bytes.size() >= 4) {
    try {
      // A fresh UID comes from FNextFree only when the last four bytes hold the count of bytes
      // before them. For "login" followed by a 4-byte 5, the size is 9 and 5 == 9 - 4. Otherwise
      // the UID is 1000001.
      if (crcBytes2Int(bytes, static_cast<int64_t>(bytes.size()) - 4) == bytes.size() - 4) uid = FNextFree++;
    } catch (const ERtcOutOfBounds&) {
    }
  }
  {
    std::lock_guard guard(FLock);
    if (FNextUID) uid = *std::exchange(FNextUID, std::nullopt);
    // The four trailing bytes are left out of the recorded body.
    FLastLogin = plain.substr(0, plain.size() >= 4 ? plain.size() - 4 : 0);
  }
  {
    std::lock_guard guard(FInLock);
    FKey = k1;
    FSessionNonce = clientNonce + gateNonce;
    // A UID above 999999, such as 1000000, is still sent to the client but does not replace FUID,
    // so CheckU keeps using the previous UID.
    if (uid <= 999999) FUID = uid;
  }
  ++FLogins;
  const std::string answerKey = vq::GateUseKey(k1, vq::TGateKeyUse::LoginAnswer, clientNonce + gateNonce);
  // The gate nonce goes first in plain text; only the session record is enciphered.
  SendText(fd, Reply(200, gateNonce + Crypt("uid=" + std::to_string(uid), answerKey)));
}

bool FakeGateway::ServeIn(int fd, const std::string& target) {
  std::optional<int> status;
  {
    std::lock_guard guard(FLock);
    // The reset is recorded before any fault status is applied, so refused resets appear in
    // InResetCounters too.
    if (target.rfind("/vq/or", 0) == 0) FInResets.push_back(Counter(target));
    status = std::exchange(FNextInStatus, std::nullopt);
  }
  if (status) {
    const int code = *status;
    SendText(fd, Reply(code, code == 412 ? "session expired" : "busy"));
    // Only 409 keeps the connection open for another request.
    return code == 409;
  }
  if (!CheckU(target)) {
    SendText(fd, Reply(412, ""));
    return false;
  }
  ++FInStreams;
  // FInLock is held to the end, so SendRaw cannot slip bytes in before the response header and the
  // greeting ping.
  std::lock_guard guard(FInLock);
  FInFd = fd;
  if (target.rfind("/vq/or", 0) == 0)
    FCryOut.SetKey(vq::GateUseKey(FKey, vq::TGateKeyUse::GateToClient, FSessionNonce, Counter(target)));
  // The very large Content-Length makes the response an open-ended stream.
  if (!SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n")) return false;
  if (!HoldInStream) {
    RtcByteArray ping = PackageHeader2Bytes(1, 1, FUID.load());
    // The ping is enciphered after any rekey, so it is the first bytes of the new key stream.
    FCryOut.Crypt(ping);
    SendAll(fd, ping.data(), ping.size());
  }
  return true;
}

// Cuts the client's frames: pings are echoed, everything else is recorded.
void FakeGateway::ParseOut(std::string& pending) {
  for (;;) {
    // Only the first 32 bytes are copied, which is enough for the header and the length field. A
    // type-2 frame whose length field says 5 needs 11 + 5 = 16 bytes before it is cut.
    const RtcByteArray b(pending.begin(), pending.begin() + std::min<size_t>(pending.size(), 32));
    if (b.size() < 7) return;
    const TGatePackageHeader h = crcBytes2PackageHeader(b, 0);
    size_t need = 7;
    size_t payload = 0;
    switch (h.DataType) {
      case 1: need = 7; break;
      case 2: need = 11; break;
      case 3: need = 13; break;
      case 4: need = 17; break;
      case 5: need = 17; break;
      case 6: need = 21; break;
      // An unknown type stops parsing and leaves `pending` as it is.
      default: return;
    }
    if (b.size() < need) return;
    if (h.DataType == 2 || h.DataType == 4 || h.DataType == 6) payload = crcBytes2Int(b, 7);
    if (pending.size() < need + payload) return;
    // Rest starts after the 7-byte header and covers the fixed fields plus the payload.
    TReceivedFrame f{h.DataType, h.Command, h.ID, RtcByteArray(pending.begin() + 7, pending.begin() + need + payload)};
    pending.erase(0, need + payload);
    if (h.DataType == 1 && h.Command == 1) {
      ++FKeepAlive;
      // A ping is echoed with its own ID and counted, never recorded.
      SendRaw(PackageHeader2Bytes(1, 1, h.ID));
      continue;
    }
    std::lock_guard guard(FLock);
    FFrames.push_back(std::move(f));
  }
}

}  // namespace vqtest
