#pragma once
// Worker-thread side of HttpClientConnection: the socket, the parser and the abort switch.
// Internal to HttpClient_*.cpp.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <optional>

#include "platform/HttpClient.h"

namespace vq {

// Where the socket goes and what the request line names.
struct HttpRoute {
  std::string Host, Port;     // what we connect to
  std::string TargetPrefix;   // "http://host:port" through a proxy, else empty
  std::string HostHeader;     // the server's "host[:port]"
};

// The proxy for a server, from http_proxy/HTTP_PROXY and no_proxy/NO_PROXY; nullopt = direct.
std::optional<std::pair<std::string, std::string>> ProxyFor(const std::string& host);

struct HttpClientConnection::TEngine {
  explicit TEngine(HttpClientConnection& owner) : Owner(owner) {}

  HttpClientConnection& Owner;
  boost::asio::io_context Io;
  std::optional<boost::beast::tcp_stream> Stream;
  std::mutex FdLock;  // guards Fd against a concurrent abort
  int Fd = -1;
  bool Blocking = false;
  std::atomic<bool> Abort{false};
  bool DisconnectEventDue = false;
  HttpRoute Route;
  boost::beast::flat_buffer In;
  HttpDataRequest* Current = nullptr;

  // Commands, on the worker thread.
  void DoConnect();
  void DoDisconnect();
  void DoCancel();
  void DoRelease();
  void BeginRequest(HttpDataRequest& rq);
  // After any handler ran while a request is current: report sends, and read the response
  // once the body is complete.
  void AfterHandler();

  // Socket primitives; false on failure (ec tells why).
  bool Open(boost::system::error_code& ec, bool& resolveFailed);
  bool WriteAll(const void* data, size_t length, boost::system::error_code& ec);
  size_t ReadSome(void* data, size_t length, int timeoutMs, boost::system::error_code& ec);
  void CloseSocket();
  // From any thread: make a running socket operation fail at once.
  void RequestAbort();

  // Requests.
  bool SendHeader(HttpDataRequest& rq);
  bool SendBody(HttpDataRequest& rq, const void* data, size_t length);
  void ReadResponse(HttpDataRequest& rq);
  void FailRequest(HttpDataRequest& rq, bool aborted);
  void FinishRequest(HttpDataRequest& rq);
  bool BodyComplete(const HttpDataRequest& rq) const;

  // Runs a handler, turning an exception into OnException.
  void Guard(const std::function<void()>& fn);
  void Fire(const HttpClientConnection::Event& event);
  void Fire(HttpDataRequest& rq, const HttpDataRequest::Event& event);
};

}  // namespace vq
