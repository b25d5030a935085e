/*
 * Carries out the worker-thread side of a connection: it picks a direct or proxied route, resolves
 * and connects within time-outs, and moves bytes either with Boost.Asio operations or with
 * blocking send and recv gated by poll. Each Asio step restarts Io and runs it until its one
 * operation ends, so these calls block the worker. RequestAbort is also called from other threads:
 * it sets Abort, posts a cancel into Io and shuts down a blocking socket under FdLock. Guard and
 * Fire pass every handler call through one exception barrier.
 */
#include "platform/HttpClient_Engine.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>

namespace vq {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

std::string EnvOr(const char* a, const char* b) {
  if (const char* v = std::getenv(a); v && *v) return v;
  if (const char* v = std::getenv(b); v && *v) return v;
  return {};
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool NoProxyMatches(const std::string& host) {
  const std::string list = Lower(EnvOr("no_proxy", "NO_PROXY"));
  const std::string h = Lower(host);
  size_t pos = 0;
  // Because pos may equal size, an empty last entry is reached too; pos = end + 1 steps past each
  // separator, so ", " and trailing commas give empty entries, which are skipped.
  while (pos <= list.size()) {
    size_t end = list.find_first_of(", ", pos);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.erase(0, 1);
    // Example: entry .example.com becomes example.com and matches example.com and a.example.com,
    // but not badexample.com, since the suffix must start with a dot.
    if (h == entry || (h.size() > entry.size() && h.ends_with("." + entry))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> ProxyFor(const std::string& host) {
  std::string proxy = EnvOr("http_proxy", "HTTP_PROXY");
  if (proxy.empty() || NoProxyMatches(host)) return std::nullopt;
  if (const size_t scheme = proxy.find("://"); scheme != std::string::npos) proxy.erase(0, scheme + 3);
  if (const size_t slash = proxy.find('/'); slash != std::string::npos) proxy.erase(slash);
  if (const size_t at = proxy.rfind('@'); at != std::string::npos) proxy.erase(0, at + 1);
  if (proxy.empty()) return std::nullopt;
  std::string port = "80";
  // A colon counts as a port separator only when no ']' follows it, so [::1] keeps port 80 while
  // [::1]:8080 splits at its last colon.
  if (const size_t colon = proxy.rfind(':'); colon != std::string::npos && proxy.find(']', colon) == std::string::npos) {
    port = proxy.substr(colon + 1);
    proxy.erase(colon);
  }
  return std::make_pair(proxy, port);
}

// Every handler call passes through here, so an exception never unwinds into the worker loop;
// anything thrown by OnException itself is swallowed.
void HttpClientConnection::TEngine::Guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    if (Owner.OnException) {
      try {
        Owner.OnException(Owner, e.what());
      } catch (...) {
      }
    }
  } catch (...) {
    if (Owner.OnException) {
      try {
        Owner.OnException(Owner, "unknown exception");
      } catch (...) {
      }
    }
  }
}

void HttpClientConnection::TEngine::Fire(const HttpClientConnection::Event& event) {
  if (event) Guard([&] { event(Owner); });
}

void HttpClientConnection::TEngine::Fire(HttpDataRequest& rq, const HttpDataRequest::Event& event) {
  if (event) Guard([&] { event(rq); });
}

void HttpClientConnection::TEngine::RequestAbort() {
  // Set first, so the Abort checks in Open, WriteAll and ReadSome see it even when the cancel
  // below finds nothing running.
  Abort = true;
  // The async variant: cancel whatever operation runs (the posted job runs inside the loop).
  net::post(Io, [this] {
    // Runs inside Io, so the cancel happens on the thread running the loop; if Io is idle, the job
    // waits for the next run and checks Abort again there.
    if (Abort && Stream) Stream->socket().cancel();
  });
  // The blocking variant: wake a poll() in progress.
  std::lock_guard guard(FdLock);
  // shutdown rather than close, so the descriptor stays valid while the poll it wakes returns.
  if (Fd >= 0 && Blocking) ::shutdown(Fd, SHUT_RDWR);
}

void HttpClientConnection::TEngine::CloseSocket() {
  std::lock_guard guard(FdLock);
  if (Stream) {
    error_code ignored;
    Stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    Stream->socket().close(ignored);
    Stream.reset();
  }
  Fd = -1;
  In.clear();
  Owner.FConnected = false;
}

bool HttpClientConnection::TEngine::Open(error_code& ec, bool& resolveFailed) {
  std::string addr, port;
  HttpTimeouts timeouts;
  HttpTransport transport;
  {
    std::lock_guard guard(Owner.FLock);
    addr = Owner.FAddr;
    port = Owner.FPort.empty() ? "80" : Owner.FPort;
    timeouts = Owner.FTimeouts;
    transport = Owner.FTransport;
  }
  Blocking = transport == HttpTransport::Blocking;
  // The Host header carries the port unless it is 80: address example.org with port 8080 gives
  // example.org:8080.
  Route = HttpRoute{addr, port, "", port == "80" ? addr : addr + ":" + port};
  if (transport == HttpTransport::SystemProxy || transport == HttpTransport::SystemProxyAlt) {
    if (auto proxy = ProxyFor(addr)) {
      Route.Host = proxy->first;
      Route.Port = proxy->second;
      Route.TargetPrefix = "http://" + Route.HostHeader;
    }
  }
  resolveFailed = false;
  // An empty address counts as a resolve failure without any lookup.
  if (addr.empty()) {
    resolveFailed = true;
    ec = net::error::host_not_found;
    return false;
  }

  // Resolve, bounded by the resolve time-out.
  Io.restart();
  tcp::resolver resolver(Io);
  net::steady_timer timer(Io);
  tcp::resolver::results_type endpoints;
  bool resolved = false;
  resolver.async_resolve(Route.Host, Route.Port, [&](error_code e, tcp::resolver::results_type r) {
    ec = e;
    endpoints = std::move(r);
    resolved = true;
    timer.cancel();
  });
  timer.expires_after(std::chrono::milliseconds(timeouts.ResolveMs));
  // The timer and the resolver cancel each other, whichever finishes first, and Io.run returns
  // once both handlers have run.
  timer.async_wait([&](error_code e) {
    if (!e && !resolved) resolver.cancel();
  });
  Io.run();
  // A lookup that succeeded just as Abort was raised is still treated as aborted.
  if (!ec && Abort) ec = net::error::operation_aborted;
  if (ec) {
    // A resolve time-out also arrives here as operation_aborted from the cancelled resolver, so it
    // is not flagged as a resolve failure either.
    resolveFailed = ec != net::error::operation_aborted;
    return false;
  }

  Io.restart();
  Stream.emplace(Io);
  // The stream's own expiry bounds the connect; when it fires, the operation ends with beast's
  // timeout error.
  Stream->expires_after(std::chrono::milliseconds(timeouts.ConnectMs));
  Stream->async_connect(endpoints, [&](error_code e, const tcp::endpoint&) { ec = e; });
  Io.run();
  if (!ec && Abort) ec = net::error::operation_aborted;
  if (ec) {
    CloseSocket();
    return false;
  }
  // Cleared so the connect deadline cannot cut later I/O; each read and write sets its own.
  Stream->expires_never();
  error_code ignored;
  Stream->socket().set_option(tcp::no_delay(true), ignored);
  {
    std::lock_guard guard(FdLock);
    Fd = Stream->socket().native_handle();
    // The blocking transport switches the socket to blocking, so send and recv wait, with poll
    // bounding each wait.
    if (Blocking) Stream->socket().native_non_blocking(false, ignored);
  }
  Owner.FConnected = true;
  return true;
}

bool HttpClientConnection::TEngine::WriteAll(const void* data, size_t length, error_code& ec) {
  if (!Stream || Abort) {
    ec = Abort ? net::error::operation_aborted : net::error::not_connected;
    return false;
  }
  // Read under FLock on each call, so SetTimeouts takes effect from the next write.
  const int timeoutMs = Owner.Timeouts().SendMs;
  if (Blocking) {
    auto* p = static_cast<const char*>(data);
    while (length > 0) {
      pollfd pfd{Fd, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, timeoutMs);
      // Abort is checked after every poll, so the shutdown from RequestAbort ends the loop even
      // though poll then reports the socket ready.
      if (Abort) ec = net::error::operation_aborted;
      else if (ready == 0) ec = beast::error::timeout;
      if (ec) return false;
      const ssize_t sent = ::send(Fd, p, length, MSG_NOSIGNAL);
      if (sent < 0) {
        // EINTR and EAGAIN just poll again; MSG_NOSIGNAL makes a closed peer give EPIPE instead of
        // a signal.
        if (errno == EINTR || errno == EAGAIN) continue;
        ec = error_code(errno, boost::system::system_category());
        return false;
      }
      p += sent;
      length -= static_cast<size_t>(sent);
    }
    return true;
  }
  Io.restart();
  // The expiry covers the whole async_write, so SendMs bounds sending all the bytes, while the
  // blocking path applies it to each poll.
  Stream->expires_after(std::chrono::milliseconds(timeoutMs));
  net::async_write(*Stream, net::buffer(data, length), [&](error_code e, size_t) { ec = e; });
  Io.run();
  if (!ec && Abort) ec = net::error::operation_aborted;
  return !ec;
}

// Returns what one read delivered; failure sets ec, and net::error::eof means the server closed
// the connection.
size_t HttpClientConnection::TEngine::ReadSome(void* data, size_t length, int timeoutMs, error_code& ec) {
  if (!Stream || Abort) {
    ec = Abort ? net::error::operation_aborted : net::error::not_connected;
    return 0;
  }
  if (Blocking) {
    for (;;) {
      pollfd pfd{Fd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, timeoutMs);
      if (Abort) ec = net::error::operation_aborted;
      else if (ready == 0) ec = beast::error::timeout;
      if (ec) return 0;
      const ssize_t got = ::recv(Fd, data, length, 0);
      if (got > 0) return static_cast<size_t>(got);
      if (got == 0) {
        ec = net::error::eof;
        return 0;
      }
      if (errno == EINTR || errno == EAGAIN) continue;
      ec = error_code(errno, boost::system::system_category());
      return 0;
    }
  }
  size_t got = 0;
  Io.restart();
  // The expiry bounds this single read, using the limit the caller passed in.
  Stream->expires_after(std::chrono::milliseconds(timeoutMs));
  Stream->async_read_some(net::buffer(data, length), [&](error_code e, size_t n) {
    ec = e;
    got = n;
  });
  Io.run();
  if (!ec && Abort) ec = net::error::operation_aborted;
  return got;
}

}  // namespace vq
