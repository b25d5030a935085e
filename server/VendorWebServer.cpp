/*
 * Serves the files of one folder over HTTP with Boost.Beast. TVendorWebServer opens the folder
 * once and runs an io_context on a thread pool, and TListener accepts connections. Each
 * TVendorConn maps the target through VendorToolName, opens the file relative to the folder
 * descriptor and streams it in chunks, honouring one Range header via ParseByteRange. Every async
 * handler captures a shared pointer to its object, which keeps that object alive while one of its
 * operations is pending.
 */
#include "server/VendorWebServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <cstring>

namespace vq {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t HeaderLimit = 8192;
constexpr size_t ChunkSize = 65536;
constexpr size_t MaxNameLength = 255;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseNumber(std::string_view text, uint64_t& value) {
  // A 19-digit number is at most 9,999,999,999,999,999,999, below the uint64_t maximum of about
  // 1.8e19, so the loop cannot overflow. A sign, a space or a 20th digit fails.
  if (text.empty() || text.size() > 19) return false;  // 19 digits always fit
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::string_view StdView(beast::string_view text) { return {text.data(), text.size()}; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> VendorToolName(std::string_view target) {
  // Query and fragment are cut off before decoding, so "/tools/setup.exe?v=2" names "setup.exe",
  // while an encoded "%3F" stays part of the name.
  target = target.substr(0, target.find_first_of("?#"));
  constexpr std::string_view prefix = "/tools/";
  if (target.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view raw = target.substr(prefix.size());
  std::string name;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // A '%' needs two characters after it; "ab%4" or a trailing '%' rejects the whole target
      // rather than passing through.
      if (i + 2 >= raw.size()) return std::nullopt;
      const int high = HexDigit(raw[i + 1]), low = HexDigit(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Decoded separators and control characters stay forbidden: the name is one entry.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    name += c;
  }
  // Hidden names also cover "." and "..".
  if (name.empty() || name.front() == '.' || name.size() > MaxNameLength) return std::nullopt;
  return name;
}

std::optional<TByteRange> ParseByteRange(std::string_view header, uint64_t size) {
  header = Trim(header);
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return std::nullopt;
  for (size_t i = 0; i < unit.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i]) return std::nullopt;
  const std::string_view rangeSet = Trim(header.substr(unit.size()));
  if (rangeSet.find(',') != std::string_view::npos) return std::nullopt;  // several: whole file
  const size_t dash = rangeSet.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = Trim(rangeSet.substr(0, dash)), last = Trim(rangeSet.substr(dash + 1));
  // {1, 0} has First > Last, which Satisfiable() reports as false, and the caller answers 416.
  constexpr TByteRange unsatisfiable{1, 0};
  uint64_t a = 0, b = 0;
  if (first.empty()) {  // the last b bytes
    if (!ParseNumber(last, b)) return std::nullopt;
    if (b == 0 || size == 0) return unsatisfiable;
    // Suffix form: against a 1000-byte file "-200" gives 800..999, and "-5000" is clamped to the
    // whole file, 0..999.
    return TByteRange{size - std::min(b, size), size - 1};
  }
  if (!ParseNumber(first, a)) return std::nullopt;
  // An open end "500-" runs to the last byte, 500..999 for 1000 bytes. "5-2" has b < a and is
  // ignored, so the whole file is served.
  if (last.empty()) b = UINT64_MAX;
  else if (!ParseNumber(last, b) || b < a) return std::nullopt;
  // A start at or past the end, such as "1000-" on 1000 bytes, is unsatisfiable, as is any range
  // on an empty file.
  if (a >= size) return unsatisfiable;
  return TByteRange{a, std::min(b, size - 1)};
}

bool VendorListenOf(const std::string& hostPort, std::string& address, uint16_t& port) {
  std::string host = hostPort;
  std::string portText;
  // Bracketed IPv6: "[::1]:8080" gives "::1" and 8080, "[::1]" alone takes port 80, and "[::1]x"
  // fails.
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      portText = host.substr(close + 2);
    }
    host = host.substr(1, close - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    if (host.find(':', colon + 1) != std::string::npos) return false;  // bare IPv6 needs brackets
    portText = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  uint64_t value = 80;
  if (!portText.empty() && (!ParseNumber(portText, value) || value == 0 || value > 65535)) return false;
  port = static_cast<uint16_t>(value);
  boost::system::error_code ec;
  const auto ip = net::ip::make_address(host, ec);
  // A host that is not a numeric address, such as "tools:81", listens on loopback with the given
  // port, and the function still returns true.
  address = ec ? std::string("127.0.0.1") : ip.to_string();
  return true;
}

namespace {

// One client connection: reads a request, answers it, and again while the client keeps it.
class TVendorConn : public std::enable_shared_from_this<TVendorConn> {
 public:
  TVendorConn(tcp::socket socket, int folderFd, const TVendorWebConfig& config)
      : FStream(std::move(socket)), FFolderFd(folderFd), FIdle(config.IdleTimeoutMs), FWrite(config.WriteTimeoutMs) {}
  ~TVendorConn() { CloseFile(); }

  void Start() {
    net::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
  }

 private:
  void ReadRequest() {
    // A Beast request parser handles a single message, so a fresh one is made for every request on
    // a kept-alive connection.
    FParser.emplace();
    FParser->header_limit(HeaderLimit);
    FStream.expires_after(FIdle);
    http::async_read(FStream, FBuffer, *FParser,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRequest(ec); });
  }

  void OnRequest(beast::error_code ec) {
    // A request with a body, a header too large, a time-out or a closed peer: nothing to answer.
    if (ec) return Close();
    const auto& request = FParser->get();
    FKeepAlive = request.keep_alive();
    FVersion = request.version();
    const auto method = request.method();
    FHead = method == http::verb::head;
    if (method != http::verb::get && !FHead) return SendStatus(http::status::method_not_allowed);
    const auto name = VendorToolName(StdView(request.target()));
    if (!name || !OpenFile(*name)) return SendStatus(http::status::not_found);

    TByteRange range{0, FSize ? FSize - 1 : 0};
    bool partial = false;
    // With If-Range the whole file is always a correct answer, so no validator is needed.
    if (request.count(http::field::range) && !request.count(http::field::if_range)) {
      if (auto asked = ParseByteRange(StdView(request[http::field::range]), FSize)) {
        if (!asked->Satisfiable()) {
          CloseFile();
          return SendStatus(http::status::range_not_satisfiable, "bytes */" + std::to_string(FSize));
        }
        range = *asked;
        partial = true;
      }
    }
    FOffset = range.First;
    FRemaining = FSize ? range.Last - range.First + 1 : 0;
    SendFile(partial);
  }

  // openat resolves the name relative to the folder opened once at Start, so the configured path
  // is not looked up again per request. O_NONBLOCK keeps the open from waiting on a FIFO, which
  // the S_ISREG check then rejects.
  bool OpenFile(const std::string& name) {
    // No links: a link in the folder could lead anywhere.
    FFile = ::openat(FFolderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (FFile < 0) return false;
    struct stat st {};
    if (::fstat(FFile, &st) != 0 || !S_ISREG(st.st_mode)) {
      CloseFile();
      return false;
    }
    FSize = static_cast<uint64_t>(st.st_size);
    return true;
  }

  void CloseFile() {
    if (FFile >= 0) ::close(FFile);
    FFile = -1;
  }

  void SendStatus(http::status status, const std::string& contentRange = {}) {
    // Held in a shared_ptr captured by the completion handler, because the response must outlive
    // this call until the write completes.
    auto reply = std::make_shared<http::response<http::string_body>>(status, FVersion);
    reply->set(http::field::content_type, "text/plain");
    if (status == http::status::method_not_allowed) reply->set(http::field::allow, "GET, HEAD");
    if (!contentRange.empty()) reply->set(http::field::content_range, contentRange);
    reply->keep_alive(FKeepAlive);
    if (!FHead) reply->body() = std::string(reply->reason()) + "\n";
    reply->prepare_payload();
    // prepare_payload set Content-Length 0 for the empty HEAD body, so the length a GET would have
    // is set again, e.g. 10 for "Not Found\n". Only the header is written.
    if (FHead) reply->content_length(std::string(reply->reason()).size() + 1);
    FStream.expires_after(FWrite);
    if (FHead) {
      auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*reply);
      http::async_write_header(FStream, *serializer,
                               [self = shared_from_this(), reply, serializer](beast::error_code ec, size_t) {
                                 self->OnAnswered(ec);
                               });
      return;
    }
    http::async_write(FStream, *reply,
                      [self = shared_from_this(), reply](beast::error_code ec, size_t) { self->OnAnswered(ec); });
  }

  void SendFile(bool partial) {
    FResponse.emplace(partial ? http::status::partial_content : http::status::ok, FVersion);
    FResponse->set(http::field::content_type, "application/octet-stream");
    FResponse->set(http::field::accept_ranges, "bytes");
    // With FOffset 800, FRemaining 200 and FSize 1000 this reads "bytes 800-999/1000".
    if (partial)
      FResponse->set(http::field::content_range, "bytes " + std::to_string(FOffset) + "-" +
                                                     std::to_string(FOffset + FRemaining - 1) + "/" +
                                                     std::to_string(FSize));
    FResponse->content_length(FRemaining);
    FResponse->keep_alive(FKeepAlive);
    // A buffer_body with no data and more set lets async_write_header send only the header;
    // WriteChunk then supplies the body piece by piece.
    FResponse->body().data = nullptr;
    FResponse->body().more = true;
    FSerializer.emplace(*FResponse);
    FStream.expires_after(FWrite);
    http::async_write_header(FStream, *FSerializer, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Close();
      if (self->FHead) return self->OnAnswered(ec);
      self->WriteChunk();
    });
  }

  void WriteChunk() {
    // A 200000-byte answer goes out as three 65536-byte chunks and a last one of 3392 bytes. An
    // empty file makes one pass with no data and more false, which ends the message.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(FRemaining, FChunk.size()));
    ssize_t got = 0;
    if (want > 0) {
      got = ::pread(FFile, FChunk.data(), want, static_cast<off_t>(FOffset));
      // The file shrank or failed under us: the promised length cannot be kept.
      if (got <= 0) return Close();
    }
    FOffset += static_cast<uint64_t>(got);
    FRemaining -= static_cast<uint64_t>(got);
    FResponse->body().data = got > 0 ? FChunk.data() : nullptr;
    FResponse->body().size = static_cast<size_t>(got);
    FResponse->body().more = FRemaining > 0;
    FStream.expires_after(FWrite);
    http::async_write(FStream, *FSerializer, [self = shared_from_this()](beast::error_code ec, size_t) {
      // With buffer_body, async_write stops with need_buffer after sending the current chunk while
      // more is true. That is the cue to read the next chunk, not a failure.
      if (ec == http::error::need_buffer) ec = {};
      if (ec) return self->Close();
      if (self->FSerializer->is_done()) return self->OnAnswered(ec);
      self->WriteChunk();
    });
  }

  void OnAnswered(beast::error_code ec) {
    CloseFile();
    // The serializer refers to FResponse, so it is reset first; both are emplaced anew for the
    // next answer.
    FSerializer.reset();
    FResponse.reset();
    if (ec || !FKeepAlive) return Close();
    ReadRequest();
  }

  void Close() {
    CloseFile();
    beast::error_code ec;
    // Shutdown errors, such as from a peer already gone, are ignored. The stream is closed either
    // way, which also completes any pending operation with an error.
    FStream.socket().shutdown(tcp::socket::shutdown_both, ec);
    FStream.close();
  }

  beast::tcp_stream FStream;
  beast::flat_buffer FBuffer;
  int FFolderFd;
  std::chrono::milliseconds FIdle, FWrite;
  std::optional<http::request_parser<http::empty_body>> FParser;
  std::optional<http::response<http::buffer_body>> FResponse;
  std::optional<http::response_serializer<http::buffer_body>> FSerializer;
  // Each connection owns a 64 KiB buffer reused for every chunk, so the bytes the body points at
  // stay valid until that chunk's write completes.
  std::array<char, ChunkSize> FChunk{};
  bool FKeepAlive = false;
  bool FHead = false;
  unsigned FVersion = 11;
  int FFile = -1;
  uint64_t FSize = 0, FOffset = 0, FRemaining = 0;
};

}  // namespace

class TVendorWebServer::TListener : public std::enable_shared_from_this<TListener> {
 public:
  // The acceptor runs on its own strand. Close() dispatches onto that strand, so closing cannot
  // overlap an accept completion handler.
  TListener(net::io_context& ioc, int folderFd, const TVendorWebConfig& config)
      : FIoc(ioc), FAcceptor(net::make_strand(ioc)), FFolderFd(folderFd), FConfig(config) {}

  bool Open(std::string& error) {
    boost::system::error_code ec;
    const auto address = net::ip::make_address(FConfig.Address, ec);
    if (ec) {
      error = "bad listen address " + FConfig.Address;
      return false;
    }
    const tcp::endpoint endpoint(address, FConfig.Port);
    FAcceptor.open(endpoint.protocol(), ec);
    if (!ec) FAcceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) FAcceptor.bind(endpoint, ec);
    if (!ec) FAcceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return true;
    error = "cannot listen on " + FConfig.Address + ":" + std::to_string(FConfig.Port) + ": " + ec.message();
    return false;
  }

  uint16_t Port() const {
    boost::system::error_code ec;
    const auto endpoint = FAcceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
  }

  void Accept() {
    // Each accepted socket gets a new strand, so one connection's handlers never run concurrently,
    // while different connections share the whole pool.
    FAcceptor.async_accept(net::make_strand(FIoc), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      // operation_aborted or a closed acceptor means Close() ran, so the loop ends and the
      // listener is released with its last handler. Other errors skip that connection and keep
      // accepting.
      if (ec == net::error::operation_aborted || !self->FAcceptor.is_open()) return;
      if (!ec) std::make_shared<TVendorConn>(std::move(socket), self->FFolderFd, self->FConfig)->Start();
      self->Accept();
    });
  }

  void Close() {
    net::dispatch(FAcceptor.get_executor(), [self = shared_from_this()] {
      boost::system::error_code ec;
      self->FAcceptor.close(ec);
    });
  }

 private:
  net::io_context& FIoc;
  tcp::acceptor FAcceptor;
  int FFolderFd;
  TVendorWebConfig FConfig;
};

TVendorWebServer::TVendorWebServer(TVendorWebConfig config) : FConfig(std::move(config)) {}

TVendorWebServer::~TVendorWebServer() {
  Stop();
  if (FFolderFd >= 0) ::close(FFolderFd);
}

bool TVendorWebServer::Start(std::string& error) {
  // A running server returns at once. The folder descriptor survives Stop and is reused; only the
  // destructor closes it.
  if (!FThreads.empty()) return true;
  if (FFolderFd < 0) FFolderFd = ::open(FConfig.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFolderFd < 0) {
    error = "cannot open the tools folder " + FConfig.Folder + ": " + std::strerror(errno);
    return false;
  }
  FListener = std::make_shared<TListener>(FIoc, FFolderFd, FConfig);
  if (!FListener->Open(error)) {
    FListener.reset();
    return false;
  }
  FPort = FListener->Port();
  FListener->Accept();
  // At least one thread runs the io_context even when Threads is 0 or negative, and the pending
  // accept keeps run() busy until Stop.
  for (int i = 0; i < std::max(1, FConfig.Threads); ++i) FThreads.emplace_back([this] { FIoc.run(); });
  return true;
}

void TVendorWebServer::Stop() {
  if (FThreads.empty()) return;
  FListener->Close();
  // Connections still open are dropped with the io_context; no handler of theirs runs again.
  net::post(FIoc, [this] { FIoc.stop(); });
  // join waits for every pool thread to return from run() once the posted stop has run. Clearing
  // the vector lets a later Start treat the server as stopped.
  for (auto& thread : FThreads) thread.join();
  FThreads.clear();
}

}  // namespace vq
