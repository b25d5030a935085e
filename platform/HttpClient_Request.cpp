/*
 * Sends HTTP/1.1 requests and reads their responses on the connection's worker thread. The public
 * HttpDataRequest calls act only while their request is the engine's Current one, and they hand
 * the work to the engine. BeginRequest resets the request, connects if needed and fires
 * OnBeginRequest. AfterHandler then sends a bodyless header itself, reports sends and starts
 * ReadResponse once the body is complete. ReadResponse drives a Beast parser and queues body
 * pieces in FReceived. Every failure goes through FailRequest, which closes the socket and fires
 * the abort or loss events, and FinishRequest clears Current under the owner's FLock, which the
 * request's destructor also takes.
 */
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <limits>

#include "platform/HttpClient.h"
#include "platform/HttpClient_Engine.h"

namespace vq {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// Bytes asked of the socket per read, and size of the body buffer ReadResponse reuses: 262144.
constexpr size_t kReadChunk = 256 * 1024;

// Header values and targets come from callers and from outside (URLs): no control characters,
// so no value can end its line and start another header.
std::string Clean(std::string_view text) {
  // Keeps every byte from 0x20 up except 0x7F, so bytes above 0x7F such as UTF-8 pass; a value
  // "a\r\nb" comes out as "ab".
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

}  // namespace

// Keeps letters, digits and - _ . ~ and writes every other byte as % plus two uppercase hex
// digits: a space (0x20) has high nibble 2 and low nibble 0, giving %20, and each byte of a
// multibyte character is encoded on its own.
std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// ---- HttpDataRequest -------------------------------------------------------------------------

HttpDataRequest::HttpDataRequest(HttpClientConnection& connection) : FConnection(connection) {}

HttpDataRequest::~HttpDataRequest() {
  bool running;
  {
    // Current is read under the same lock the engine holds when it changes Current, so this check
    // cannot interleave with BeginRequest or FinishRequest.
    std::lock_guard guard(FConnection.FLock);
    std::erase(FConnection.FRequests, this);
    running = FConnection.FEngine->Current == this;
  }
  // Only off the worker thread is a running request cancelled and waited for, up to 30 seconds,
  // before the object goes away.
  if (running && !FConnection.InsideThread()) {
    FConnection.CancelRequests();
    FConnection.WaitForCompletion(std::chrono::seconds(30));
  }
}

void HttpDataRequest::Post() { FConnection.PostRequest(this); }

void HttpDataRequest::ResetResponse() {
  // Makes the same object usable for another round; FActive must be true for the write calls and
  // for FailRequest to act.
  FActive = true;
  FHeaderSent = FBodyEnded = FDone = false;
  FSent = FSentSinceEvent = 0;
  FStatusCode = 0;
  FStatusText.clear();
  FHasContentLength = false;
  FResponseLength = FReceivedTotal = 0;
  FReceived.Clear();
}

bool HttpDataRequest::WriteHeader() {
  // Ignored with false unless this request is active and is the one the engine runs; FHeaderSent
  // makes the header go out once.
  if (!FActive || FConnection.FEngine->Current != this) return false;
  return FHeaderSent || FConnection.FEngine->SendHeader(*this);
}

bool HttpDataRequest::Write(const void* data, size_t length) {
  if (!FActive || FConnection.FEngine->Current != this) return false;
  // A first write without an announced length is the whole body.
  if (!FHeaderSent && ContentLength == 0) ContentLength = static_cast<int64_t>(length);
  // Example: ContentLength 0 and Write(data, 10) announce Content-Length: 10, and a second Write
  // then fails in SendBody because FSent would pass 10.
  if (!WriteHeader()) return false;
  if (length == 0) return true;
  return FConnection.FEngine->SendBody(*this, data, length);
}

bool HttpDataRequest::WriteEnd() {
  if (!FActive || FConnection.FEngine->Current != this) return false;
  if (!WriteHeader()) return false;
  // Only a chunked body (kUnknownLength) needs the closing zero-size chunk; a fixed length ends by
  // count, and FBodyEnded makes a second WriteEnd send nothing.
  if (ContentLength != kUnknownLength || FBodyEnded) return true;
  error_code ec;
  if (!FConnection.FEngine->WriteAll("0\r\n\r\n", 5, ec)) {
    // An aborted write counts as a cancel; any other socket error counts as a lost connection.
    FConnection.FEngine->FailRequest(*this, ec == net::error::operation_aborted);
    return false;
  }
  FBodyEnded = true;
  return true;
}

RtcByteArray HttpDataRequest::Read() {
  // ReadLimit 0 means no limit; otherwise at most ReadLimit bytes come from the front, and the
  // rest stays for the next call.
  if (ReadLimit == 0 || ReadLimit >= FReceived.Size()) return FReceived.TakeAll();  // moves a lone block
  return FReceived.TakeStart(ReadLimit);
}

// ---- the engine: commands --------------------------------------------------------------------

void HttpClientConnection::TEngine::DoConnect() {
  if (Stream) return;  // already open
  // Clears a leftover abort, so that a RequestAbort aimed at an earlier operation does not fail
  // this connect.
  Abort = false;
  error_code ec;
  bool resolveFailed = false;
  if (Open(ec, resolveFailed)) {
    DisconnectEventDue = false;
    Fire(Owner.OnConnect);
  } else if (ec != net::error::operation_aborted) {
    Fire(resolveFailed ? Owner.OnConnectError : Owner.OnConnectFail);
  }
}

void HttpClientConnection::TEngine::DoDisconnect() {
  Abort = false;
  // OnDisconnect also fires when an aborted request already closed the socket and left
  // DisconnectEventDue set in FailRequest.
  const bool wasOpen = Stream.has_value() || DisconnectEventDue;
  CloseSocket();
  DisconnectEventDue = false;
  if (wasOpen) Fire(Owner.OnDisconnect);
}

void HttpClientConnection::TEngine::DoCancel() {
  Abort = false;
  // Fails the running request as aborted, which closes the socket and fires OnResponseAbort and
  // OnSessionClose; the OnDisconnect it owes waits for DoDisconnect.
  if (Current) FailRequest(*Current, true);
}

void HttpClientConnection::TEngine::DoRelease() {
  Abort = false;
  if (Current) FailRequest(*Current, true);
  CloseSocket();
  // Unlike DoDisconnect, no OnDisconnect fires here, and any owed one is dropped.
  DisconnectEventDue = false;
}

// ---- the engine: one request -----------------------------------------------------------------

bool HttpClientConnection::TEngine::BodyComplete(const HttpDataRequest& rq) const {
  // A chunked body is complete only after WriteEnd; a fixed one once FSent reaches ContentLength,
  // with a negative length counting as 0, so ContentLength 100 with FSent 100 is complete.
  if (!rq.FHeaderSent) return false;
  if (rq.ContentLength == HttpDataRequest::kUnknownLength) return rq.FBodyEnded;
  return rq.FSent >= static_cast<uint64_t>(std::max<int64_t>(rq.ContentLength, 0));
}

void HttpClientConnection::TEngine::BeginRequest(HttpDataRequest& rq) {
  {
    // Current is set under Owner.FLock because the request's destructor reads it from other
    // threads.
    std::lock_guard guard(Owner.FLock);
    Current = &rq;
  }
  // Reset before connecting: FailRequest does nothing for an inactive request, so without this a
  // failed connect would go unreported.
  rq.ResetResponse();
  if (!Stream) {
    DoConnect();
    if (!Stream) {
      // Not an abort and no socket was open, so only OnResponseAbort fires for the request.
      FailRequest(rq, false);
      return;
    }
  }
  Fire(rq, rq.OnBeginRequest);
  AfterHandler();
}

void HttpClientConnection::TEngine::AfterHandler() {
  HttpDataRequest* rq = Current;
  if (!rq || !rq->FActive) return;
  // A request without a body needs no writer: send its header ourselves.
  if (!rq->FHeaderSent && rq->ContentLength == 0 && !SendHeader(*rq)) return;
  // Report sends; a handler may write more from OnDataSent, so repeat while it does.
  while (Current == rq && rq->FActive && rq->FSentSinceEvent > 0) {
    // Cleared before firing, so bytes a handler writes during OnDataSent start a new count and
    // cause another round.
    rq->FSentSinceEvent = 0;
    Fire(*rq, rq->OnDataSent);
  }
  // Current is checked again because a handler may have cancelled or finished the request; the
  // response is read only after the whole body went out.
  if (Current == rq && rq->FActive && BodyComplete(*rq)) ReadResponse(*rq);
}

bool HttpClientConnection::TEngine::SendHeader(HttpDataRequest& rq) {
  // Example: FileName "a?x=1" with Query {y: "b c"} becomes "/a?x=1&y=b%20c"; without a '?' in the
  // name, the first pair starts with '?'.
  std::string target = Clean(rq.FileName);
  if (target.empty() || target.front() != '/') target.insert(0, "/");
  char sep = target.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : rq.Query) {
    target += sep + UrlEncode(name) + "=" + UrlEncode(value);
    sep = '&';
  }
  // Through a proxy, TargetPrefix puts the request line in absolute form; Host falls back to the
  // route's header, and an empty Method is sent as GET.
  std::string head = Clean(rq.Method.empty() ? "GET" : rq.Method) + " " + Route.TargetPrefix + target +
                     " HTTP/1.1\r\nHost: " + Clean(rq.Host.empty() ? Route.HostHeader : rq.Host) + "\r\n";
  if (!rq.Referer.empty()) head += "Referer: " + Clean(rq.Referer) + "\r\n";
  for (const auto& [name, value] : rq.Headers) head += Clean(name) + ": " + Clean(value) + "\r\n";
  // An unknown length gets chunked framing; otherwise Content-Length goes out for any positive
  // length, and as 0 for methods other than GET and HEAD.
  if (rq.ContentLength == HttpDataRequest::kUnknownLength)
    head += "Transfer-Encoding: chunked\r\n";
  else if (rq.ContentLength > 0 || (rq.Method != "GET" && rq.Method != "HEAD"))
    head += "Content-Length: " + std::to_string(std::max<int64_t>(rq.ContentLength, 0)) + "\r\n";
  head += "\r\n";
  error_code ec;
  if (!WriteAll(head.data(), head.size(), ec)) {
    FailRequest(rq, ec == net::error::operation_aborted);
    return false;
  }
  rq.FHeaderSent = true;
  return true;
}

bool HttpClientConnection::TEngine::SendBody(HttpDataRequest& rq, const void* data, size_t length) {
  const bool chunked = rq.ContentLength == HttpDataRequest::kUnknownLength;
  // A write past the announced length, or after the closing chunk, is refused with false but
  // leaves the request running.
  if (chunked ? rq.FBodyEnded : rq.FSent + length > static_cast<uint64_t>(rq.ContentLength)) return false;
  error_code ec;
  bool ok = true;
  if (chunked) {
    char size[32];
    // The chunk size line is in hex: 4096 bytes give "1000\r\n".
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", length);
    ok = WriteAll(size, static_cast<size_t>(n), ec) && WriteAll(data, length, ec) && WriteAll("\r\n", 2, ec);
  } else {
    ok = WriteAll(data, length, ec);
  }
  if (!ok) {
    FailRequest(rq, ec == net::error::operation_aborted);
    return false;
  }
  // FSent feeds BodyComplete; FSentSinceEvent is what AfterHandler reports through OnDataSent and
  // then resets.
  rq.FSent += length;
  rq.FSentSinceEvent += length;
  if (rq.OnDataOut) Guard([&] { rq.OnDataOut(rq, length); });
  return true;
}

void HttpClientConnection::TEngine::ReadResponse(HttpDataRequest& rq) {
  http::response_parser<http::buffer_body> parser;
  // A download or stream may be of any size. Not boost::none: Beast 1.74 compares a content
  // length against the empty optional and then rejects every response that announces one.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  // A HEAD response carries no body even when it announces a length, so the parser is told not to
  // expect one.
  if (rq.Method == "HEAD") parser.skip(true);
  RtcByteArray out(kReadChunk);
  const HttpTimeouts timeouts = Owner.Timeouts();
  bool headerReported = false;
  while (!parser.is_done()) {
    error_code ec;
    if (In.size() == 0) {
      auto space = In.prepare(kReadChunk);
      // Until the parser has taken any byte, the wait is ResponseMs; after that, ReceiveMs applies
      // between pieces.
      const size_t got = ReadSome(space.data(), space.size(),
                                  parser.got_some() ? timeouts.ReceiveMs : timeouts.ResponseMs, ec);
      In.commit(got);
      if (ec == net::error::eof) {
        parser.put_eof(ec);  // fine only for a body that runs to the end of the connection
        if (!ec) break;
      }
      // After put_eof, an error that remains means the response was cut short, and it fails the
      // request here.
      if (ec) {
        FailRequest(rq, ec == net::error::operation_aborted);
        return;
      }
    }
    // Each put gets the whole out buffer again, and the parser lowers body().size by what it
    // fills; with 200000 bytes left, produced is 262144 - 200000 = 62144.
    parser.get().body().data = out.data();
    parser.get().body().size = out.size();
    const size_t used = parser.put(In.data(), ec);
    In.consume(used);
    // need_buffer only means out is full; out is copied to FReceived each round, so parsing just
    // goes on.
    if (ec == http::error::need_buffer) ec = {};
    if (ec == http::error::need_more) {
      ec = {};
      // need_more after using some bytes simply loops to parse the rest; only when nothing was
      // used does the piece in In need more bytes behind it.
      if (used == 0) {
        // The buffer holds an incomplete piece: read more behind it.
        auto space = In.prepare(kReadChunk);
        const size_t got = ReadSome(space.data(), space.size(),
                                    parser.got_some() ? timeouts.ReceiveMs : timeouts.ResponseMs, ec);
        In.commit(got);
        if (ec) {
          FailRequest(rq, ec == net::error::operation_aborted);
          return;
        }
        continue;
      }
    }
    if (ec) {  // malformed response
      FailRequest(rq, false);
      return;
    }
    bool report = false;
    // Status, reason and any Content-Length are recorded once, on the first put that completes the
    // header.
    if (parser.is_header_done() && !headerReported) {
      headerReported = true;
      const auto& head = parser.get();
      rq.FStatusCode = static_cast<int>(head.result_int());
      rq.FStatusText = std::string(head.reason());
      if (auto length = parser.content_length()) {
        rq.FHasContentLength = true;
        rq.FResponseLength = *length;
      }
      report = true;
    }
    const size_t produced = out.size() - parser.get().body().size;
    if (produced > 0) {
      // The parsed bytes become a block of their own; the parse buffer is kept, because a fresh
      // one of this size would be mapped, zeroed and faulted in anew for every piece.
      rq.FReceived.AddBlock(RtcByteArray(out.data(), out.data() + produced));
      rq.FReceivedTotal += produced;
      if (rq.OnDataIn) Guard([&] { rq.OnDataIn(rq, produced); });
      report = true;
    }
    // The last piece is reported by the OnDataReceived after the loop, with FDone set, not here.
    if (parser.is_done()) break;
    if (report) {
      Fire(rq, rq.OnDataReceived);
      if (Current != &rq || !rq.FActive) return;  // a handler cancelled it
    }
  }
  // The socket stays for the next request only if the server allows keep-alive and no bytes past
  // this response are buffered.
  const bool reusable = parser.keep_alive() && In.size() == 0;
  rq.FDone = true;
  Fire(rq, rq.OnDataReceived);
  if (!reusable) CloseSocket();  // quietly: the server ends connections after such responses
  // Current is cleared only after the final event, so OnDataReceived with FDone set still sees
  // this request running.
  FinishRequest(rq);
}

void HttpClientConnection::TEngine::FailRequest(HttpDataRequest& rq, bool aborted) {
  // Repeated failures of one request report nothing more.
  if (!rq.FActive) return;
  // Taken before CloseSocket, so the events below know whether a connection was really lost.
  const bool wasOpen = Stream.has_value();
  CloseSocket();  // the stream is out of step now
  rq.FActive = false;
  // Current is cleared before any event fires, so handlers see no running request.
  FinishRequest(rq);
  Fire(rq, rq.OnResponseAbort);
  if (aborted) {
    // A cancel that closed an open socket owes an OnDisconnect, which DoDisconnect delivers.
    DisconnectEventDue = DisconnectEventDue || wasOpen;
    Fire(rq, rq.OnSessionClose);
  } else if (wasOpen) {
    // Any other failure on an open socket is a lost connection, reported to the request and to the
    // connection; with no socket open, only OnResponseAbort fires.
    Fire(rq, rq.OnConnectLost);
    Fire(Owner.OnConnectLost);
  }
}

void HttpClientConnection::TEngine::FinishRequest(HttpDataRequest& rq) {
  rq.FActive = false;
  std::lock_guard guard(Owner.FLock);
  if (Current == &rq) Current = nullptr;
}

}  // namespace vq
