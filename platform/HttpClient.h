#pragma once
// A thin HTTP/1.1 client layer in the connection / data-request model the protocols are written
// in. Each HttpClientConnection owns one worker thread: connecting, sending, receiving and every
// event of the connection and of its requests run there, one at a time. Calls marked "any
// thread" only queue work for that thread. Event handlers may call Write/Read on their request
// and Post other requests; they must not wait for the connection itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/RtcHugeByteArray.h"
#include "platform/RtcTypes.h"

namespace vq {

// Time-outs of one connection in milliseconds (filled by whoever configures it).
struct HttpTimeouts {
  int ConnectMs = 30000;
  int ResolveMs = 30000;
  int SendMs = 30000;
  int ReceiveMs = 30000;   // longest pause between two pieces of a response
  int ResponseMs = 30000;  // longest wait for the response header after the request is sent
};

// How a connection reaches the server: socket I/O driven by the event loop, plain blocking
// socket calls bounded by socket time-outs, or (the last two) through the HTTP proxy named by
// http_proxy / HTTP_PROXY when one is set (hosts in no_proxy go direct), else direct.
enum class HttpTransport { Async, Blocking, SystemProxy, SystemProxyAlt };

class HttpDataRequest;

class HttpClientConnection {
 public:
  using Event = std::function<void(HttpClientConnection&)>;

  HttpClientConnection();
  // Disconnects, drops queued requests and joins the worker (requests still bound to it must
  // not be posted again afterwards).
  ~HttpClientConnection();
  HttpClientConnection(const HttpClientConnection&) = delete;
  HttpClientConnection& operator=(const HttpClientConnection&) = delete;

  // Settings, applied at the next connect. Any thread, but not while connecting.
  void SetServerAddr(std::string addr);
  void SetServerPort(std::string port);
  std::string ServerAddr() const;
  std::string ServerPort() const;
  void SetTimeouts(const HttpTimeouts& timeouts);
  HttpTimeouts Timeouts() const;
  void SetTransport(HttpTransport transport);
  HttpTransport Transport() const;

  // Events, on the connection's thread. Set them before the first Connect.
  Event OnConnect;       // the connection is open
  Event OnConnectFail;   // the server could not be reached (refused, timed out)
  Event OnConnectError;  // the address could not be resolved or the settings are unusable
  Event OnConnectLost;   // an open connection broke while a request used it
  Event OnDisconnect;    // an open connection was closed by Disconnect
  std::function<void(HttpClientConnection&, const std::string& message)> OnException;  // a handler threw

  // Any thread: queue a connect / a disconnect (the latter also aborts the running request).
  void Connect();
  void Disconnect();
  // Any thread: waits until no request is queued or running and no command is pending.
  // From the connection's own thread it returns false at once.
  bool WaitForCompletion(std::chrono::milliseconds timeout);
  // Any thread: drop the queued requests that have not begun.
  void SkipRequests();
  // Any thread: drop queued requests and abort the running one (closing the socket).
  void CancelRequests();
  // Any thread: close the socket and forget the transport (silently, no events).
  void ReleaseProvider();
  // Any thread: run fn on the connection's thread after the work queued before it.
  void PostEvent(std::function<void()> fn);
  bool InsideThread() const;
  bool Connected() const { return FConnected.load(); }

 private:
  friend class HttpDataRequest;
  struct TEngine;
  void Enqueue(std::function<void()> command);
  void PostRequest(HttpDataRequest* request);
  void ThreadMain();

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  std::deque<std::function<void()>> FCommands;
  std::deque<HttpDataRequest*> FRequests;  // queued, not begun
  bool FBusy = false;                       // a command or request is being handled
  bool FStopping = false;
  std::string FAddr;
  std::string FPort = "80";
  HttpTimeouts FTimeouts;
  HttpTransport FTransport = HttpTransport::Async;
  std::atomic<bool> FConnected{false};
  std::unique_ptr<TEngine> FEngine;  // worker-thread state
  std::thread FThread;
};

class HttpDataRequest {
 public:
  using Event = std::function<void(HttpDataRequest&)>;
  using CountEvent = std::function<void(HttpDataRequest&, uint64_t bytes)>;
  static constexpr int64_t kUnknownLength = -1;

  explicit HttpDataRequest(HttpClientConnection& connection);
  ~HttpDataRequest();
  HttpDataRequest(const HttpDataRequest&) = delete;
  HttpDataRequest& operator=(const HttpDataRequest&) = delete;

  HttpClientConnection& Connection() const { return FConnection; }

  // The request, set before Post. CR, LF and other control characters are removed from
  // header values and the target, so a value can never add a header line.
  std::string Method = "GET";
  std::string FileName = "/";  // the target path (may carry its own query)
  std::string Host;            // empty: the connection's address
  std::string Referer;         // sent when not empty
  std::vector<std::pair<std::string, std::string>> Query;  // appended URL-encoded
  std::vector<std::pair<std::string, std::string>> Headers;
  // Body length: 0 = none, kUnknownLength = sent chunked and ended with WriteEnd.
  int64_t ContentLength = 0;
  // Read() hands out at most this many bytes at a time (0 = everything that arrived).
  size_t ReadLimit = 0;

  // Events, on the connection's thread.
  Event OnBeginRequest;                // the request's turn: write the body here or later
  Event OnDataReceived;                // response header and/or body bytes arrived, or Done
  Event OnDataSent;                    // everything written so far has been sent
  CountEvent OnDataOut;                // bytes of the request went out
  CountEvent OnDataIn;                 // bytes of the response came in
  Event OnResponseAbort;               // the response could not be completed
  Event OnConnectLost;                 // the connection broke during this request
  Event OnSessionClose;                // the request was cut short by Disconnect / Cancel

  // Any thread: queue the request on its connection (again after it finished).
  void Post();

  // Connection thread, inside this request's events or PostEvent jobs while it is running.
  // Writes go out before the call returns; false when the connection failed (the request is
  // then aborted) or the write exceeds the announced length.
  bool WriteHeader();
  bool Write(const void* data, size_t length);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Ends a body of unknown length.
  bool WriteEnd();
  // Takes up to ReadLimit bytes of what arrived and was not read yet.
  RtcByteArray Read();
  size_t Pending() const { return FReceived.Size(); }

  // The response, valid from the first OnDataReceived.
  int StatusCode() const { return FStatusCode; }
  const std::string& StatusText() const { return FStatusText; }
  bool HasContentLength() const { return FHasContentLength; }
  uint64_t ResponseContentLength() const { return FResponseLength; }
  uint64_t ReceivedSoFar() const { return FReceivedTotal; }
  bool Done() const { return FDone; }
  bool Active() const { return FActive; }

 private:
  friend class HttpClientConnection;
  friend struct HttpClientConnection::TEngine;
  void ResetResponse();

  HttpClientConnection& FConnection;
  // Worker-thread state of the running request.
  bool FActive = false;
  bool FHeaderSent = false;
  bool FBodyEnded = false;
  uint64_t FSent = 0;
  uint64_t FSentSinceEvent = 0;
  int FStatusCode = 0;
  std::string FStatusText;
  bool FHasContentLength = false;
  uint64_t FResponseLength = 0;
  uint64_t FReceivedTotal = 0;
  bool FDone = false;
  TRtcHugeByteArray FReceived;
};

// "a b/é" -> "a%20b%2F%C3%A9": everything but unreserved characters is escaped.
std::string UrlEncode(std::string_view text);

}  // namespace vq
