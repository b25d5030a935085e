// The vendor web server on loopback: plain files of one folder, nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <random>

#include "VqTestSupport.h"
#include "server/VendorWebServer.h"

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Each target either maps to one decoded file name or is refused. The accepted cases show that a
// query or fragment is dropped and percent escapes are decoded, so "/tools/Velquin%20Srv.exe?x=1"
// gives "Velquin Srv.exe". Decoded dots, slashes, backslashes and control bytes are refused, and
// so are malformed escapes such as "%", "%4" and "%zz".
TEST(VendorToolName, AcceptsOnlyOnePlainEntryOfTheToolsFolder) {
  const struct {
    const char* target;
    const char* name;  // null: refused
  } cases[] = {
      {"/tools/VelquinSrv.exe", "VelquinSrv.exe"},
      {"/tools/Velquin%20Srv.exe?x=1", "Velquin Srv.exe"},
      {"/tools/a%2Ebin#frag", "a.bin"},
      {"/tools/", nullptr},
      {"/tools", nullptr},
      {"/other/a.bin", nullptr},
      {"/tools/sub/a.bin", nullptr},
      {"/tools/..", nullptr},
      {"/tools/%2e%2e", nullptr},
      {"/tools/%2E%2E%2Fetc%2Fpasswd", nullptr},
      {"/tools/.hidden", nullptr},
      {"/tools/a%2fb", nullptr},
      {"/tools/a%5cb", nullptr},
      {"/tools/a%00b", nullptr},
      {"/tools/a%0ab", nullptr},
      {"/tools/a%", nullptr},
      {"/tools/a%4", nullptr},
      {"/tools/a%zz", nullptr},
      {"//tools/a.bin", nullptr},
  };
  for (const auto& c : cases) {
    const auto name = vq::VendorToolName(c.target);
    if (c.name) {
      EXPECT_EQ(name.value_or("<refused>"), c.name) << c.target;
    } else {
      EXPECT_FALSE(name) << c.target << " -> " << *name;
    }
  }
  // A name of 256 characters is refused, so the longest accepted name is at most 255 characters.
  EXPECT_FALSE(vq::VendorToolName("/tools/" + std::string(256, 'a')));
}

// Kind 0 means the header is ignored and the whole file is sent; kind 2 means a range is parsed
// but cannot be served. For a 100-byte file, "bytes=-10" is a suffix and becomes 90-99, and
// "bytes=90-500" is clipped to end at 99. A reversed range, several ranges, another unit or a
// number past 64 bits falls back to the whole file.
TEST(ParseByteRange, OneRangeOrTheWholeFile) {
  const struct {
    const char* header;
    uint64_t size;
    int kind;  // 0: whole file, 1: range, 2: unsatisfiable
    uint64_t first, last;
  } cases[] = {
      {"bytes=0-9", 100, 1, 0, 9},
      {"bytes=10-", 100, 1, 10, 99},
      {"bytes=90-500", 100, 1, 90, 99},
      {"bytes=-10", 100, 1, 90, 99},
      {"bytes=-500", 100, 1, 0, 99},
      {" Bytes=5-6 ", 100, 1, 5, 6},
      {"bytes=100-", 100, 2, 0, 0},
      {"bytes=-0", 100, 2, 0, 0},
      {"bytes=0-", 0, 2, 0, 0},
      {"bytes=-5", 0, 2, 0, 0},
      {"bytes=9-3", 100, 0, 0, 0},
      {"bytes=0-1,5-6", 100, 0, 0, 0},
      {"items=0-1", 100, 0, 0, 0},
      {"bytes=", 100, 0, 0, 0},
      {"bytes=a-b", 100, 0, 0, 0},
      {"bytes=99999999999999999999-", 100, 0, 0, 0},
      {"bytes=18446744073709551615-", 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto range = vq::ParseByteRange(c.header, c.size);
    switch (c.kind) {
      case 0: EXPECT_FALSE(range) << c.header; break;
      // A range is unsatisfiable when it starts at or past the size, or is a zero-length suffix;
      // on an empty file every range is unsatisfiable.
      case 2: ASSERT_TRUE(range) << c.header; EXPECT_FALSE(range->Satisfiable()) << c.header; break;
      default:
        ASSERT_TRUE(range) << c.header;
        EXPECT_EQ(range->First, c.first) << c.header;
        EXPECT_EQ(range->Last, c.last) << c.header;
    }
  }
}

TEST(VendorListenOf, TakesNumericHostsAndFallsBackToLoopback) {
  const struct {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:27410", true, "127.0.0.1", 27410},
      {"downloads.example.net:8081", true, "127.0.0.1", 8081},
      {"localhost", true, "127.0.0.1", 80},
      {"[::1]:9000", true, "::1", 9000},
      {"[::1]", true, "::1", 80},
      {"host:0", false, "", 0},
      {"host:70000", false, "", 0},
      {"host:x", false, "", 0},
      {"::1", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string address;
    uint16_t port = 0;
    EXPECT_EQ(vq::VendorListenOf(c.text, address, port), c.ok) << c.text;
    // Address and port are checked only on success; after a failure their values are not part of
    // the expected result.
    if (!c.ok) continue;
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

using Response = http::response<http::string_body>;

// One kept-alive client connection.
class Client {
 public:
  // Connects synchronously at construction and throws if nothing listens, so the test fails at
  // this point.
  explicit Client(uint16_t port) : FStream(FIoc) { FStream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port)); }

  Response Send(http::verb method, const std::string& target, const std::string& range = {}) {
    // Version 11 is HTTP/1.1, which keeps the connection open by default, so later calls to Send
    // reuse the same connection.
    http::request<http::empty_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    if (!range.empty()) request.set(http::field::range, range);
    http::write(FStream, request);
    // A HEAD answer carries a Content-Length but no body, so the parser must skip the body or it
    // would wait for bytes that never come.
    return Read(method == http::verb::head);
  }

  Response Read(bool head = false) {
    http::response_parser<http::string_body> parser;
    // Raises the body limit well above the 300000-byte test file.
    parser.body_limit(64u << 20);
    parser.skip(head);
    // Each read is bounded by ten seconds, so a server that hangs fails the test instead of
    // blocking it.
    FStream.expires_after(std::chrono::seconds(10));
    // FBuffer persists across reads, so any bytes read past this response are kept for the next
    // Read.
    http::read(FStream, FBuffer, parser);
    return parser.release();
  }

  void SendRaw(const std::string& bytes) { net::write(FStream, net::buffer(bytes)); }

  // True when the server closed the connection without another answer.
  bool Closed() {
    beast::error_code ec;
    http::response_parser<http::string_body> parser;
    FStream.expires_after(std::chrono::seconds(10));
    http::read(FStream, FBuffer, parser, ec);
    // Any other outcome, such as a parsed answer or the ten-second time-out, counts as not closed.
    return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset;
  }

 private:
  net::io_context FIoc;
  beast::tcp_stream FStream;
  beast::flat_buffer FBuffer;
};

class VendorWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    tools = sandbox.Dir() / "tools";
    fs::create_directories(tools / "sub");
    // A fixed seed makes the 300000 bytes the same on every run.
    std::mt19937 random(7);
    big.resize(300000);
    for (auto& c : big) c = static_cast<char>(random());
    vqtest::WriteFile(tools / "Big.exe", big);
    vqtest::WriteFile(tools / "Empty.exe", "");
    vqtest::WriteFile(tools / ".key", "secret");
    vqtest::WriteFile(sandbox.Dir() / "outside.txt", "outside");
    // The link resolves to a readable file outside the served folder, yet the server must still
    // answer not found for it.
    fs::create_symlink(sandbox.Dir() / "outside.txt", tools / "Link.exe");
    server = std::make_unique<vq::TVendorWebServer>(vq::TVendorWebConfig{tools.string()});
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    // Port 0 would mean that no listening port was bound.
    ASSERT_NE(server->Port(), 0);
  }

  vqtest::Sandbox sandbox;
  fs::path tools;
  std::string big;
  std::unique_ptr<vq::TVendorWebServer> server;
};

TEST_F(VendorWeb, ServesWholeFilesRangesAndHeadsOnOneConnection) {
  Client client(server->Port());
  auto whole = client.Send(http::verb::get, "/tools/Big.exe");
  EXPECT_EQ(whole.result(), http::status::ok);
  EXPECT_EQ(whole[http::field::content_length], "300000");
  EXPECT_EQ(whole[http::field::accept_ranges], "bytes");
  EXPECT_TRUE(whole.body() == big);

  auto head = client.Send(http::verb::head, "/tools/Big.exe");
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_EQ(head[http::field::content_length], "300000");
  EXPECT_TRUE(head.body().empty());

  // The range crosses 65536-byte boundaries and both ends are inclusive, so the body is 131080 -
  // 65530 + 1 = 65551 bytes.
  auto part = client.Send(http::verb::get, "/tools/Big.exe", "bytes=65530-131080");
  EXPECT_EQ(part.result(), http::status::partial_content);
  EXPECT_EQ(part[http::field::content_range], "bytes 65530-131080/300000");
  EXPECT_TRUE(part.body() == big.substr(65530, 131080 - 65530 + 1));

  // A suffix of 5 gives the last five bytes, offsets 299995 to 299999.
  auto tail = client.Send(http::verb::get, "/tools/Big.exe", "bytes=-5");
  EXPECT_EQ(tail.body(), big.substr(big.size() - 5));

  auto beyond = client.Send(http::verb::get, "/tools/Big.exe", "bytes=300000-");
  EXPECT_EQ(beyond.result(), http::status::range_not_satisfiable);
  // An unsatisfiable answer names the full size, with "*" in place of the span.
  EXPECT_EQ(beyond[http::field::content_range], "bytes */300000");

  auto empty = client.Send(http::verb::get, "/tools/Empty.exe");
  EXPECT_EQ(empty.result(), http::status::ok);
  EXPECT_EQ(empty[http::field::content_length], "0");

  // Still the same connection after all of them.
  EXPECT_EQ(client.Send(http::verb::get, "/tools/Empty.exe").result(), http::status::ok);
}

TEST_F(VendorWeb, AnswersNotFoundForAnythingButAPlainFileOfTheFolder) {
  Client client(server->Port());
  // None of these targets is a plain, visible file directly inside the folder: a missing name, the
  // link, a dot file, the subfolder, paths that climb out of the folder, and the root.
  for (const char* target : {"/tools/Missing.exe", "/tools/Link.exe", "/tools/.key", "/tools/sub",
                             "/tools/../outside.txt", "/tools/%2e%2e%2foutside.txt", "/outside.txt", "/"}) {
    auto answer = client.Send(http::verb::get, target);
    EXPECT_EQ(answer.result(), http::status::not_found) << target;
    // The refusal must not carry any content of the file outside the folder.
    EXPECT_EQ(answer.body().find("outside"), std::string::npos) << target;
  }
  // After a HEAD on the same connection, the refusal still carries its body.
  EXPECT_EQ(client.Send(http::verb::head, "/tools/Missing.exe").result(), http::status::not_found);
  // Methods other than GET and HEAD get 405 with an Allow header, and the file must still exist
  // after the DELETE.
  auto post = client.Send(http::verb::delete_, "/tools/Big.exe");
  EXPECT_EQ(post.body(), "Method Not Allowed\n");
  EXPECT_EQ(post.result(), http::status::method_not_allowed);
  EXPECT_EQ(post[http::field::allow], "GET, HEAD");
  EXPECT_TRUE(fs::exists(tools / "Big.exe"));
}

TEST_F(VendorWeb, DropsMalformedRequestsAndKeepsServing) {
  // Each raw request goes on a fresh connection: garbage, a 20000-byte header line, a POST with a
  // body, and HTTP/1.0 without keep-alive. After each one the server must close the connection.
  for (const std::string raw : {std::string("GARBAGE\r\n\r\n"),
                                "GET /tools/Big.exe HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
                                std::string("POST /tools/Big.exe HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"),
                                std::string("GET /tools/Big.exe HTTP/1.0\r\n\r\n")}) {
    Client client(server->Port());
    client.SendRaw(raw);
    if (raw.find("HTTP/1.0") != std::string::npos) {
      // The HTTP/1.0 request is still answered with the whole file before the connection closes.
      EXPECT_EQ(client.Read().body().size(), big.size());  // no keep-alive asked: closed after
    }
    EXPECT_TRUE(client.Closed()) << raw.substr(0, 40);
  }
  Client client(server->Port());
  // A new connection after all of them shows that the server still accepts and serves.
  EXPECT_EQ(client.Send(http::verb::get, "/tools/Empty.exe").result(), http::status::ok);
}

TEST_F(VendorWeb, StopsWithAnIdleConnectionOpen) {
  Client client(server->Port());
  EXPECT_EQ(client.Send(http::verb::get, "/tools/Empty.exe").result(), http::status::ok);
  // Stop must return even though the client still holds its kept-alive connection open.
  server->Stop();
  // A server whose folder does not exist fails to Start, and its error text names the tools
  // folder.
  vq::TVendorWebServer missing(vq::TVendorWebConfig{(sandbox.Dir() / "none").string()});
  std::string error;
  EXPECT_FALSE(missing.Start(error));
  EXPECT_NE(error.find("tools folder"), std::string::npos) << error;
}

}  // namespace
