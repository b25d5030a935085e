#include "FaultHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace vqtest {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7f.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Reads one request (header, then a body by Content-Length or chunked); false at end of stream.
// Keeps bytes that belong to the next request in pending.
class RequestReader {
 public:
  explicit RequestReader(int fd) : FFd(fd) {}

  // Buffers until the blank line that ends the header, then splits the request line at its first
  // and last space, so "GET /a HTTP/1.1" gives Method "GET" and Target "/a". A repeated header
  // keeps its last value. Bytes after this request's body stay in FPending for the next call.
  bool Next(RecordedRequest& rq) {
    size_t end;
    while ((end = FPending.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return false;
    const std::string head = FPending.substr(0, end);
    FPending.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    // One space or none means the line has no version, which ends the connection as if the stream
    // had ended.
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    rq.Method = first.substr(0, sp1);
    rq.Target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    while (lineEnd != std::string::npos) {
      const size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      if (const size_t colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // Only leading spaces of a value are trimmed; tabs and trailing whitespace are kept.
        value.erase(0, value.find_first_not_of(' '));
        rq.Headers[Lower(line.substr(0, colon))] = value;
      }
      lineEnd = next;
    }
    // Any Transfer-Encoding header selects chunked reading, whatever its value.
    if (rq.Headers.count("transfer-encoding")) return ReadChunked(rq);
    uint64_t length = rq.Headers.count("content-length") ? std::stoull(rq.Headers["content-length"]) : 0;
    while (length > 0) {
      // Fill is called only when the buffer is empty, and each step takes at most the bytes still
      // owed, so a pipelined request that follows stays in FPending.
      if (FPending.empty() && !Fill()) return false;
      const size_t part = std::min<uint64_t>(length, FPending.size());
      Keep(rq, FPending.data(), part);
      FPending.erase(0, part);
      length -= part;
    }
    return true;
  }

 private:
  // Each chunk is a hex size line, then that many data bytes and a CRLF; the zero-size chunk ends
  // the body once its CRLF is consumed. Example: "5\r\nhello\r\n" gives size 5 and left 7, keeps
  // "hello" and drops the CRLF.
  bool ReadChunked(RecordedRequest& rq) {
    for (;;) {
      size_t eol;
      while ((eol = FPending.find("\r\n")) == std::string::npos)
        if (!Fill()) return false;
      const uint64_t size = std::stoull(FPending.substr(0, eol), nullptr, 16);
      FPending.erase(0, eol + 2);
      uint64_t left = size + 2;  // data and its CRLF
      while (left > 0) {
        if (FPending.empty() && !Fill()) return false;
        const size_t part = std::min<uint64_t>(left, FPending.size());
        // Only bytes before the chunk's last two are kept. With left 7 and 6 buffered bytes, part
        // is 6 and data 5; the next pass has left 1, so data is 0 and only the CR or LF is
        // consumed.
        const size_t data = std::min<uint64_t>(part, left > 2 ? left - 2 : 0);
        Keep(rq, FPending.data(), data);
        FPending.erase(0, part);
        left -= part;
      }
      if (size == 0) return true;
    }
  }

  void Keep(RecordedRequest& rq, const char* data, size_t n) {
    // BodySize counts every byte, while Body keeps only the first 1u << 20 (1048576) bytes.
    rq.BodySize += n;
    if (rq.Body.size() < (1u << 20)) rq.Body.append(data, std::min<size_t>(n, (1u << 20) - rq.Body.size()));
  }

  bool Fill() {
    char buf[65536];
    const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
    // A closed peer (0) and an error (-1) both end the request.
    if (n <= 0) return false;
    FPending.append(buf, static_cast<size_t>(n));
    return true;
  }

  int FFd;
  std::string FPending;
};

}  // namespace

FaultHttpServer::FaultHttpServer() {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back into FPort.
  addr.sin_port = 0;
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(FListen, 64) != 0)
    throw std::runtime_error("test server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
  FPort = ntohs(addr.sin_port);
  // The acceptor is started last, after FPort and the listening socket are ready.
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

FaultHttpServer::~FaultHttpServer() {
  std::vector<std::thread> workers;
  {
    // FStopping is set under the lock before any socket is shut down, so AcceptLoop sees it when
    // accept wakes and serves no more connections.
    std::lock_guard guard(FLock);
    FStopping = true;
    // Shutting the client sockets down makes a worker blocked in recv, such as one in the Stall
    // fault, return.
    for (int fd : FClients) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes workers waiting in Sleep during a Trickle answer.
  FStopWake.notify_all();
  ::shutdown(FListen, SHUT_RDWR);  // wakes accept()
  FAcceptor.join();
  ::close(FListen);
  {
    std::lock_guard guard(FLock);
    // After the acceptor is joined, FWorkers no longer grows; moving it out lets the joins run
    // without holding FLock, which each worker needs to take when it removes itself from FClients.
    workers.swap(FWorkers);
  }
  for (auto& t : workers) t.join();
}

std::string FaultHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

void FaultHttpServer::AddFile(const std::string& path, std::string content) {
  AddFile(path, std::make_shared<const std::string>(std::move(content)));
}

void FaultHttpServer::AddFile(const std::string& path, std::shared_ptr<const std::string> content) {
  std::lock_guard guard(FLock);
  FFiles[path] = std::move(content);
}

void FaultHttpServer::SetFaults(const std::string& path, std::vector<Fault> faults) {
  std::lock_guard guard(FLock);
  FFaults[path] = std::move(faults);
}

void FaultHttpServer::SetTrickle(size_t pieceBytes, std::chrono::milliseconds pause) {
  std::lock_guard guard(FLock);
  FTricklePiece = pieceBytes;
  FTricklePause = pause;
}

int FaultHttpServer::RequestCount(const std::string& path) const {
  std::lock_guard guard(FLock);
  auto it = FCounts.find(path);
  return it == FCounts.end() ? 0 : it->second;
}

std::vector<std::string> FaultHttpServer::Targets() const {
  std::lock_guard guard(FLock);
  std::vector<std::string> out;
  for (const auto& rq : FRequests) out.push_back(rq.Target);
  return out;
}

std::vector<RecordedRequest> FaultHttpServer::Requests() const {
  std::lock_guard guard(FLock);
  return FRequests;
}

void FaultHttpServer::AcceptLoop() {
  for (;;) {
    // After each accept returns, FStopping is checked under the lock, so a connection accepted
    // during shutdown is closed instead of served; a failed accept is simply retried.
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard guard(FLock);
    if (FStopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FClients.push_back(fd);
    FWorkers.emplace_back([this, fd] { Serve(fd); });
  }
}

void FaultHttpServer::Serve(int fd) {
  // FOpen counts live connections for OpenConnections and is atomic because every worker changes
  // it.
  ++FOpen;
  RequestReader reader(fd);
  for (;;) {
    RecordedRequest rq;
    if (!reader.Next(rq)) break;
    bool keepOpen = true;
    // Answer clears keepOpen for faults that end the connection and for failed sends, which ends
    // this loop.
    Answer(fd, rq, keepOpen);
    if (!keepOpen) break;
  }
  {
    std::lock_guard guard(FLock);
    std::erase(FClients, fd);
  }
  ::close(fd);
  --FOpen;
}

bool FaultHttpServer::SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    // Loops over partial sends; MSG_NOSIGNAL makes a closed peer give an error return instead of
    // SIGPIPE.
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool FaultHttpServer::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(FLock);
  // Waits for the full duration unless stopping is signalled, and returns false in that case.
  return !FStopWake.wait_for(lock, duration, [&] { return FStopping; });
}

void FaultHttpServer::Answer(int fd, const RecordedRequest& rq, bool& keepOpen) {
  std::string path = rq.Target;
  if (const size_t q = path.find('?'); q != std::string::npos) path.erase(q);
  if (path.rfind("http://", 0) == 0) path.erase(0, path.find('/', 7));  // through a proxy
  std::shared_ptr<const std::string> file;
  Fault fault = Fault::None;
  size_t piece;
  std::chrono::milliseconds pause;
  {
    std::lock_guard guard(FLock);
    // The request is recorded and counted before the file lookup, so 404s and faulted requests
    // also appear in RequestCount and Requests.
    FRequests.push_back(rq);
    ++FCounts[path];
    if (auto it = FFiles.find(path); it != FFiles.end()) file = it->second;
    if (auto it = FFaults.find(path); it != FFaults.end() && !it->second.empty()) {
      // The queue is popped from the front under the lock, so queued faults apply in order, one
      // per request, and later requests get normal answers.
      fault = it->second.front();
      it->second.erase(it->second.begin());
    }
    piece = FTricklePiece;
    pause = FTricklePause;
  }
  auto head = [&](int code, const char* text, const std::string& extra) {
    return "HTTP/1.1 " + std::to_string(code) + " " + text + "\r\n" + extra + "\r\n";
  };
  // A path with no file and no queued fault gets a 404.
  if (!file && fault == Fault::None) fault = Fault::NotFound;
  if (fault == Fault::NotFound || fault == Fault::ServerError) {
    const std::string body = fault == Fault::NotFound ? "not found" : "failure";
    // The announced lengths 9 and 7 match the bodies "not found" and "failure".
    const std::string h = fault == Fault::NotFound ? head(404, "Not Found", "Content-Length: 9\r\n")
                                                   : head(500, "Internal Server Error", "Content-Length: 7\r\n");
    keepOpen = SendAll(fd, h.data(), h.size()) && SendAll(fd, body.data(), body.size());
    return;
  }
  const std::string& body = *file;
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  switch (fault) {
    case Fault::NoContentLength: {
      const std::string h = head(200, "OK", "Connection: close\r\n");
      // The body ends only when the connection closes, so the send results are not needed.
      SendAll(fd, h.data(), h.size()) && SendAll(fd, body.data(), body.size());
      keepOpen = false;
      return;
    }
    case Fault::CloseMidBody:
    case Fault::WrongLength: {
      const std::string h = fault == Fault::CloseMidBody
                                ? head(200, "OK", length)
                                : head(200, "OK", "Content-Length: " + std::to_string(body.size() + 1000) + "\r\n");
      // WrongLength announces 1000 bytes more than the full body it sends; CloseMidBody announces
      // the true length but sends half, 50000 of 100000.
      const size_t sent = fault == Fault::CloseMidBody ? body.size() / 2 : body.size();
      SendAll(fd, h.data(), h.size()) && SendAll(fd, body.data(), sent);
      keepOpen = false;
      return;
    }
    case Fault::Stall: {
      const std::string h = head(200, "OK", length);
      // Sends a quarter of the body, at most 1000 bytes (100000 gives 1000), then blocks in recv
      // until the client closes or the destructor shuts the socket down.
      if (SendAll(fd, h.data(), h.size()) && SendAll(fd, body.data(), std::min<size_t>(body.size() / 4, 1000))) {
        // Hold the connection silent until the client gives up on it (or the server stops).
        char probe;
        ::recv(fd, &probe, 1, 0);
      }
      keepOpen = false;
      return;
    }
    case Fault::Trickle: {
      const std::string h = head(200, "OK", length);
      if (!SendAll(fd, h.data(), h.size())) {
        keepOpen = false;
        return;
      }
      // Sends pieces of FTricklePiece bytes with a pause after each, the last one included: 3000
      // bytes in 1024-byte pieces go out as 1024, 1024 and 952.
      for (size_t at = 0; at < body.size(); at += piece) {
        if (!SendAll(fd, body.data() + at, std::min(piece, body.size() - at)) || !Sleep(pause)) {
          keepOpen = false;
          return;
        }
      }
      // A completed trickle keeps the connection open for the next request.
      return;
    }
    default: {
      const std::string h = head(200, "OK", length);
      // Fault::None lands here: a normal 200 reply, and the connection stays open only if both
      // sends succeed.
      keepOpen = SendAll(fd, h.data(), h.size()) && SendAll(fd, body.data(), body.size());
      return;
    }
  }
}

}  // namespace vqtest
