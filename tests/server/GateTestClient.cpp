/*
 * Plays the client side of the gateway over HTTP on loopback, one blocking call at a time on a
 * single io_context. Frame builders lay out client-to-gateway frames, and the client object
 * follows the order the protocol needs: Ping learns the address the gateway sees and derives the
 * login key, Login exchanges nonces and gets the UID, and OpenIn and OpenOut start the two streams
 * with ciphers keyed from login key, session nonce and a per-direction counter. Send encrypts
 * frames into the open upload body; Receive decrypts the download stream, asks for further blocks
 * and joins multi-part packages.
 */
#include "GateTestClient.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "gateway/vqGateConst.h"

namespace gatetest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Digit alphabet for Base64: each value from 0 to 63 is its character's position.
constexpr std::string_view Digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@$";

// Writes the most significant digit first and gives an empty string for 0; 100 = 1*64 + 36 becomes
// "1A".
std::string Base64(uint32_t v) {
  std::string text;
  for (; v != 0; v /= 64) text.insert(text.begin(), Digits[v % 64]);
  return text;
}

// Reads four bytes at pos as a big-endian value; pos + 4 must not pass the end.
uint32_t BE32(const RtcByteArray& b, size_t pos) {
  return (uint32_t{b[pos]} << 24) | (uint32_t{b[pos + 1]} << 16) | (uint32_t{b[pos + 2]} << 8) | b[pos + 3];
}

void Put32(RtcByteArray& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void Put16(RtcByteArray& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// Lays out the 7-byte header every frame starts with: type, command in two bytes, then id
// big-endian.
void PutHeader(RtcByteArray& out, uint8_t type, uint16_t command, uint32_t id) {
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(command));  // low byte first
  out.push_back(static_cast<uint8_t>(command >> 8));
  Put32(out, id);
}
// Appends the length in the checked form crcInt2Bytes produces; callers pass the payload length
// alone.
void PutSize(RtcByteArray& out, size_t size) {
  const RtcByteArray checked = crcInt2Bytes(static_cast<uint32_t>(size));
  out.insert(out.end(), checked.begin(), checked.end());
}

}  // namespace

// A ping is the bare header with no size or body; uid names the connection it is meant for.
RtcByteArray PingFrame(uint32_t uid) {
  RtcByteArray out;
  PutHeader(out, 1, 1, uid);
  return out;
}

RtcByteArray ServerDataFrame(uint16_t command, const RtcByteArray& payload) {
  RtcByteArray out;
  PutHeader(out, 2, command, 0);
  PutSize(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Module frames carry the module id in the header's id slot and the size before command and
// target, yet the size counts only the payload.
RtcByteArray ModuleDataFrame(uint32_t moduleId, uint32_t targetUid, uint16_t command, const RtcByteArray& payload) {
  RtcByteArray out;
  PutHeader(out, 4, 2, moduleId);
  PutSize(out, payload.size());
  Put16(out, command);
  Put32(out, targetUid);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Laid out like a module frame, with the item id placed between command and target.
RtcByteArray ModuleItemDataFrame(uint32_t moduleId, uint32_t itemId, uint32_t targetUid, uint16_t command,
                                 const RtcByteArray& payload) {
  RtcByteArray out;
  PutHeader(out, 6, 2, moduleId);
  PutSize(out, payload.size());
  Put16(out, command);
  Put32(out, itemId);
  Put32(out, targetUid);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Parser survives between reads because the in-stream body is taken a chunk at a time; Block is
// the block size to ask for again when a response body runs out.
struct TGateTestClient::TConn {
  explicit TConn(net::io_context& ioc) : Stream(ioc) {}
  beast::tcp_stream Stream;
  beast::flat_buffer Buffer;
  std::optional<http::response_parser<http::buffer_body>> Parser;
  uint32_t Block = 0;
};

namespace {

// Runs one asynchronous operation to its end; the stream's time-out bounds it.
template <class Start>
beast::error_code Await(net::io_context& ioc, beast::tcp_stream& stream, std::chrono::milliseconds timeout,
                        Start start) {
  // Starts as timed_out so that a run ending without calling the handler still reports a failure.
  beast::error_code result = net::error::timed_out;
  stream.expires_after(timeout);
  start([&result](beast::error_code ec, std::size_t) { result = ec; });
  // run() stopped when the previous operation ran out of work, and a stopped context returns at
  // once unless restarted.
  ioc.restart();
  ioc.run();
  return result;
}

}  // namespace

TGateTestClient::TGateTestClient(uint16_t port, std::string keySeed, std::string localAddress, std::string prefix)
    : FPort(port), FKeySeed(std::move(keySeed)), FLocal(std::move(localAddress)), FPrefix(std::move(prefix)) {}

TGateTestClient::~TGateTestClient() = default;

namespace {
std::unique_ptr<TGateTestClient::TConn> Connect(net::io_context& ioc, const std::string& local, uint16_t port);
}

// Encrypts the checked form of FUID with the address as key text and sends its first four bytes as
// Base64. The address defaults to the one Ping learned; passing another gives the code the tests
// use for a forged u.
std::string TGateTestClient::UidCode(std::optional<std::string> address) const {
  RtcByteArray b = crcInt2Bytes(FUID);
  TRtcCrypt cipher;
  cipher.SetKeyText(address.value_or(FMyIP));
  cipher.Crypt(b);
  return Base64(BE32(b, 0));
}

std::string TGateTestClient::Ping() {
  // The ping connection stays as FIn until a reset OpenIn replaces it.
  FIn = Connect(FIoc, FLocal, FPort);
  if (!FIn) return {};
  http::request<http::string_body> request{http::verb::get, FPrefix + "p", 11};
  request.set(http::field::host, "127.0.0.1");
  http::response<http::string_body> response;
  auto ec = Await(FIoc, FIn->Stream, Timeout, [&](auto done) { http::async_write(FIn->Stream, request, done); });
  if (!ec)
    ec = Await(FIoc, FIn->Stream, Timeout,
               [&](auto done) { http::async_read(FIn->Stream, FIn->Buffer, response, done); });
  if (ec || response.result_int() != 200) return {};
  // The body is the address the gateway sees for this connection, which keys both UidCode and the
  // login key.
  FMyIP = response.body();
  // Login key: the seed's CRC32 as eight upper-case hex digits (hex holds them plus the
  // terminator), encrypted with the address as key text.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", CRC32Str(FKeySeed));
  FLoginKey = hex;
  TRtcCrypt cipher;
  cipher.SetKeyText(FMyIP);
  cipher.Crypt(FLoginKey);
  return FMyIP;
}

uint32_t TGateTestClient::Login(const TRtcRecord& info) {
  std::string body = info.toCode();
  // Body layout: the record's code form followed by the checked length of that code form.
  const RtcByteArray check = crcInt2Bytes(static_cast<uint32_t>(body.size()));
  body.append(check.begin(), check.end());
  return LoginRaw(std::move(body), FLoginKey);
}

uint32_t TGateTestClient::LoginRaw(std::string plainBody, const std::string& bodyKey) {
  // Fresh nonce per login; the body key comes from bodyKey, so tests can pass a key from another
  // seed to produce a failing body.
  const std::string nonce = vq::GateRandomNonce();
  TRtcCrypt cipher;
  cipher.SetKey(vq::GateUseKey(bodyKey, vq::TGateKeyUse::LoginBody, nonce));
  cipher.Crypt(plainBody);
  FOut = Connect(FIoc, FLocal, FPort);
  if (!FOut) return 0;
  http::request<http::string_body> request{http::verb::post, FPrefix + "l?n=" + vq::GateNonceText(nonce), 11};
  request.set(http::field::host, "127.0.0.1");
  request.body() = std::move(plainBody);
  request.prepare_payload();
  http::response<http::string_body> response;
  auto ec = Await(FIoc, FOut->Stream, Timeout, [&](auto done) { http::async_write(FOut->Stream, request, done); });
  if (!ec)
    ec = Await(FIoc, FOut->Stream, Timeout,
               [&](auto done) { http::async_read(FOut->Stream, FOut->Buffer, response, done); });
  // The answer is the gateway's nonce of GateNonceSize bytes followed by the encrypted record;
  // anything shorter than that plus four bytes counts as failure and returns 0.
  if (ec || response.result_int() != 200 || response.body().size() < vq::GateNonceSize + 4) return 0;
  std::string answer = response.body().substr(vq::GateNonceSize);
  // Session nonce is the client's nonce then the gateway's; counters restart at 0 so the first
  // reset of each direction uses 1.
  FSessionNonce = nonce + response.body().substr(0, vq::GateNonceSize);
  FInCounter = FOutCounter = 0;
  TRtcCrypt decipher;
  // Decrypted with FLoginKey whatever bodyKey was, under the session nonce.
  decipher.SetKey(vq::GateUseKey(FLoginKey, vq::TGateKeyUse::LoginAnswer, FSessionNonce));
  decipher.DeCrypt(answer);
  try {
    FAnswer = TRtcRecord::FromCode(answer);
  } catch (const std::exception&) {
    return 0;
  }
  // The UID comes from the echoed record's "s" part; refusal codes the tests compare against
  // arrive through this same field.
  FUID = FAnswer.asRecord("s").asCardinal("u");
  return FUID;
}

int TGateTestClient::OpenIn(bool reset, uint32_t block, std::optional<std::string> uidCode,
                            std::optional<uint32_t> counter) {
  // A reset always takes a new connection; a continuation reuses the current one.
  if (reset || !FIn) FIn = Connect(FIoc, FLocal, FPort);
  if (!FIn) return -1;
  std::string target = FPrefix + (reset ? "or" : "o") + "?u=" + uidCode.value_or(UidCode());
  // The reset counter defaults to one above the highest used in this direction; continuations send
  // none.
  const uint32_t n = reset ? counter.value_or(FInCounter + 1) : 0;
  if (reset) target += "&n=" + std::to_string(n);
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, "127.0.0.1");
  // The body asks for a block size, written in Base64.
  request.body() = Base64(block);
  request.prepare_payload();
  auto ec = Await(FIoc, FIn->Stream, Timeout, [&](auto done) { http::async_write(FIn->Stream, request, done); });
  if (ec) return -1;
  FIn->Parser.emplace();
  // Only the header is read here; the body limit is lifted because ReadInBytes reads the body
  // piecewise, possibly far past Beast's default cap.
  FIn->Parser->body_limit(std::numeric_limits<std::uint64_t>::max());
  ec = Await(FIoc, FIn->Stream, Timeout,
             [&](auto done) { http::async_read_header(FIn->Stream, FIn->Buffer, *FIn->Parser, done); });
  if (ec) return -1;
  const int status = static_cast<int>(FIn->Parser->get().result_int());
  // Non-200 answers leave counters, cipher and buffers as they were.
  if (status != 200) return status;
  FIn->Block = block;
  FInRemaining = FIn->Parser->content_length().value_or(0);
  if (reset) {
    // max keeps a stale explicit counter from lowering the stored one, so later defaults still
    // grow.
    FInCounter = std::max(FInCounter, n);
    FCryIn.SetKey(vq::GateUseKey(FLoginKey, vq::TGateKeyUse::GateToClient, FSessionNonce, n));
    // Buffered bytes and unfinished parts belong to the old key stream and are dropped.
    FBuffIn.clear();
    FPartial.clear();
    // A fresh output stream begins with the gateway's greeting ping (own UID), which activates
    // the client; take it here so that tests see only what they provoke.
    const auto hello = Receive();
    // -2 marks a stream whose first package is not the greeting ping.
    if (!hello || hello->DataType != 1 || hello->InternalCommand != 1) return -2;
  }
  return status;
}

int TGateTestClient::OpenOut(bool reset, uint64_t contentLength, std::optional<std::string> uidCode,
                             std::optional<uint32_t> counter) {
  if (reset || !FOut) FOut = Connect(FIoc, FLocal, FPort);
  if (!FOut) return -1;
  const uint32_t n = reset ? counter.value_or(FOutCounter + 1) : 0;
  const std::string query = reset ? "&n=" + std::to_string(n) : std::string();
  // Only the request head goes out, announcing Content-Length; the body follows through Send and
  // the answer is read later by ReadOutAnswer, so refusals show there rather than in the 0
  // returned here.
  const std::string head = "POST " + FPrefix + (reset ? "ir" : "i") + "?u=" + uidCode.value_or(UidCode()) + query +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(contentLength) +
                           "\r\n\r\n";
  const auto ec = Await(FIoc, FOut->Stream, Timeout,
                        [&](auto done) { net::async_write(FOut->Stream, net::buffer(head), done); });
  if (ec) return -1;
  if (reset) {
    // Taken even if the gateway later refuses the reset; max keeps a stale counter from lowering
    // the stored one.
    FOutCounter = std::max(FOutCounter, n);
    FCryOut.SetKey(vq::GateUseKey(FLoginKey, vq::TGateKeyUse::ClientToGate, FSessionNonce, n));
  }
  return 0;
}

bool TGateTestClient::Send(const RtcByteArray& frames) {
  if (!FOut) return false;
  // Encrypts a copy, leaving the caller's bytes unchanged while the out cipher advances by their
  // length.
  RtcByteArray bytes = frames;
  FCryOut.Crypt(bytes);
  return !Await(FIoc, FOut->Stream, Timeout,
                [&](auto done) { net::async_write(FOut->Stream, net::buffer(bytes), done); });
}

int TGateTestClient::ReadOutAnswer() {
  if (!FOut) return -1;
  http::response<http::string_body> response;
  const auto ec = Await(FIoc, FOut->Stream, Timeout,
                        [&](auto done) { http::async_read(FOut->Stream, FOut->Buffer, response, done); });
  // -1 covers both a missing connection and a failed read, as when the gateway has closed the
  // stream.
  return ec ? -1 : static_cast<int>(response.result_int());
}

bool TGateTestClient::ReadInBytes() {
  if (!FIn || !FIn->Parser) return false;
  if (FIn->Parser->is_done()) {
    // The block is used up: the next request continues the stream and its cipher.
    if (OpenIn(false, FIn->Block) != 200) return false;
  }
  uint8_t chunk[16384];
  // buffer_body writes straight into chunk; the body size left over tells how many bytes arrived.
  FIn->Parser->get().body().data = chunk;
  FIn->Parser->get().body().size = sizeof chunk;
  auto ec = Await(FIoc, FIn->Stream, Timeout,
                  [&](auto done) { http::async_read_some(FIn->Stream, FIn->Buffer, *FIn->Parser, done); });
  // need_buffer only means chunk is full, which is a normal partial read.
  if (ec == http::error::need_buffer) ec = {};
  if (ec) return false;
  const size_t got = sizeof chunk - FIn->Parser->get().body().size;
  // Bytes are decrypted in arrival order, keeping FCryIn aligned with the stream across blocks.
  FCryIn.DeCrypt(chunk, got);
  FBuffIn.insert(FBuffIn.end(), chunk, chunk + got);
  FInRemaining -= got;
  return true;
}

std::optional<TClientPackage> TGateTestClient::Receive() {
  for (;;) {
    if (auto package = ParseOne()) return package;
    // Reads more only when no whole package is buffered; nullopt once a read fails or times out.
    if (!ReadInBytes()) return std::nullopt;
  }
}

// The client's receive path: one frame from the front of the input, reassembling parts.
std::optional<TClientPackage> TGateTestClient::ParseOne() {
  for (;;) {
    const RtcByteArray& b = FBuffIn;
    // Seven bytes: type, command low byte first, and sender UID big-endian.
    if (b.size() < 7) return std::nullopt;
    TClientPackage p;
    p.DataType = b[0];
    p.InternalCommand = static_cast<uint16_t>(b[1] | (b[2] << 8));
    p.SenderUID = BE32(b, 3);
    p.Frames = 1;
    // Command 1 is a bare ping header with no size or body.
    if (p.InternalCommand == 1) {
      FBuffIn.erase(FBuffIn.begin(), FBuffIn.begin() + 7);
      return p;
    }
    // extra is what must follow the header before the payload starts: size and module id (8), plus
    // four for the total a command-4 first part carries, two for the command of types other than 1
    // and 2, and four for the item id of types 5 and 6.
    size_t extra = p.InternalCommand == 4 ? 12 : 8;
    if (p.DataType != 1 && p.DataType != 2) extra += 2;
    if (p.DataType == 5 || p.DataType == 6) extra += 4;
    if (b.size() < 7 + extra) return std::nullopt;
    // The size counts every byte after the size field, so each field read below is subtracted from
    // it: for a type-4, command-2 frame with size 11, module id and command leave 5 payload bytes
    // starting at offset 17.
    int64_t size = crcBytes2Int(b, 7);
    size_t h = 11;
    int64_t total = size;
    if (p.InternalCommand == 4) {
      total = BE32(b, h) - 4;
      h += 4;
      size -= 4;
    }
    p.ModuleID = BE32(b, h);
    h += 4;
    size -= 4;
    total -= 4;
    if (p.DataType != 1 && p.DataType != 2) {
      p.Command = static_cast<uint16_t>((b[h] << 8) | b[h + 1]);
      h += 2;
      size -= 2;
      total -= 2;
    }
    if (p.DataType == 5 || p.DataType == 6) {
      p.ModuleItemID = BE32(b, h);
      h += 4;
      size -= 4;
    }
    // A size smaller than its own fields throws rather than reading a negative length.
    if (size < 0) throw std::runtime_error("bad frame size");
    if (b.size() < h + static_cast<size_t>(size)) return std::nullopt;
    p.Payload.assign(b.begin() + static_cast<ptrdiff_t>(h), b.begin() + static_cast<ptrdiff_t>(h + size));
    FBuffIn.erase(FBuffIn.begin(), FBuffIn.begin() + static_cast<ptrdiff_t>(h + size));
    // Parts are joined by sender UID for types up to 2, module id for 3 and 4, and item id above
    // that.
    const uint32_t id = p.DataType <= 2 ? p.SenderUID : (p.DataType <= 4 ? p.ModuleID : p.ModuleItemID);
    if (p.InternalCommand == 2 || p.DataType <= 2) return p;
    // A first part is stored, replacing any unfinished one under the same id, and parsing moves on
    // to the next frame.
    if (p.InternalCommand == 4) {
      FPartial[id] = p;
      continue;
    }
    const auto found = FPartial.find(id);
    if (found == FPartial.end()) return p;  // a later part alone is a package by itself
    // Later parts are appended in order and counted; the package takes the last part's command, so
    // a finished one reports 6.
    TClientPackage& whole = found->second;
    whole.Payload.insert(whole.Payload.end(), p.Payload.begin(), p.Payload.end());
    whole.Frames += 1;
    whole.InternalCommand = p.InternalCommand;
    if (p.InternalCommand == 6) {
      TClientPackage done = std::move(whole);
      FPartial.erase(found);
      return done;
    }
  }
}

namespace {
// Binds the local end to the given address with an ephemeral port, so the gateway sees that
// address; the target is always 127.0.0.1. Returns nullptr if open, bind or connect fails.
std::unique_ptr<TGateTestClient::TConn> Connect(net::io_context& ioc, const std::string& local, uint16_t port) {
  auto conn = std::make_unique<TGateTestClient::TConn>(ioc);
  beast::error_code ec;
  tcp::socket& socket = conn->Stream.socket();
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind(tcp::endpoint(net::ip::make_address(local), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return nullptr;
  // Disables Nagle so small frames go out at once; a failure to set it is ignored.
  socket.set_option(tcp::no_delay(true), ec);
  return conn;
}
}  // namespace

}  // namespace gatetest
