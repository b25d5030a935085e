/*
 * Exercises vq::HttpClientConnection and vq::HttpDataRequest against a FaultHttpServer on
 * loopback: downloads over each transport with a per-read cap, uploads of unknown and announced
 * length driven from events, failure events for connections that cannot resolve, are refused or
 * are cut short, and routing through a proxy taken from http_proxy. Fetch gathers each response in
 * callbacks that run on the connection's thread and sets atomic flags, which the test thread polls
 * with WaitFor.
 */
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "FaultHttpServer.h"
#include "VqTestSupport.h"

using namespace std::chrono_literals;

namespace {

std::string Bytes(size_t n) {
  // The seed is fixed, so every call with the same size gives identical bytes; the content varies
  // from byte to byte, which makes misplaced data show up in the comparison.
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Runs one request to completion and collects the body and the events.
struct Fetch {
  // Body, LargestRead and Status are written only by the data callback; the test reads them after
  // it sees Finished or Aborted.
  std::string Body;
  std::atomic<bool> Finished{false};
  std::atomic<bool> Aborted{false};
  std::atomic<bool> AllOnConnectionThread{true};
  size_t LargestRead = 0;
  int Status = 0;

  void Attach(vq::HttpDataRequest& rq) {
    rq.OnDataReceived = [this](vq::HttpDataRequest& r) {
      // One callback running off the connection's thread is enough to clear this flag for the
      // whole fetch.
      if (!r.Connection().InsideThread()) AllOnConnectionThread = false;
      const RtcByteArray part = r.Read();
      LargestRead = std::max(LargestRead, part.size());
      Body.append(part.begin(), part.end());
      Status = r.StatusCode();
      // Once Done, the remaining Pending data is drained before Finished is set, so a test that
      // sees Finished also finds the complete body.
      if (r.Done()) {
        while (r.Pending() > 0) {
          const RtcByteArray rest = r.Read();
          Body.append(rest.begin(), rest.end());
        }
        Finished = true;
      }
    };
    rq.OnResponseAbort = [this](vq::HttpDataRequest&) { Aborted = true; };
  }
};

}  // namespace

TEST(HttpClient, GetsFilesOverEveryTransportWithPerReadLimit) {
  vqtest::FaultHttpServer server;
  const std::string content = Bytes(300000);
  server.AddFile("/f.bin", content);
  // Each transport gets a fresh connection and request for the same file.
  for (auto transport : {vq::HttpTransport::Async, vq::HttpTransport::Blocking, vq::HttpTransport::SystemProxy}) {
    vq::HttpClientConnection conn;
    conn.SetServerAddr("127.0.0.1");
    conn.SetServerPort(std::to_string(server.Port()));
    conn.SetTransport(transport);
    vq::HttpDataRequest rq(conn);
    rq.FileName = "/f.bin";
    // ReadLimit caps each Read at 1000 bytes, which LargestRead checks; 300000 bytes therefore
    // need at least 300 reads.
    rq.ReadLimit = 1000;
    Fetch fetch;
    fetch.Attach(rq);
    rq.Post();
    ASSERT_TRUE(vqtest::WaitFor([&] { return fetch.Finished || fetch.Aborted; })) << int(transport);
    EXPECT_TRUE(fetch.Finished) << int(transport);
    EXPECT_EQ(fetch.Status, 200);
    EXPECT_TRUE(fetch.Body == content) << int(transport);
    EXPECT_LE(fetch.LargestRead, 1000u);
    EXPECT_TRUE(fetch.AllOnConnectionThread);
    EXPECT_TRUE(rq.HasContentLength());
    EXPECT_EQ(rq.ResponseContentLength(), content.size());
  }
}

TEST(HttpClient, StreamsBodiesOfUnknownAndAnnouncedLengthFromOtherThreads) {
  vqtest::FaultHttpServer server;
  server.AddFile("/up", "ok");
  vq::HttpClientConnection conn;
  conn.SetServerAddr("127.0.0.1");
  conn.SetServerPort(std::to_string(server.Port()));

  // Unknown length: chunked, written piece by piece through the connection's thread.
  vq::HttpDataRequest chunked(conn);
  chunked.Method = "POST";
  chunked.FileName = "/up";
  // The expected target shows the encoding: a space becomes %20, the two bytes of é become %C3%A9,
  // and & becomes %26.
  chunked.Query = {{"u", "a b"}, {"x", "\xC3\xA9&"}};
  // The CR and LF are removed from the Referer, so the server sees "rX-Injected: 1" as a single
  // header value and no extra header.
  chunked.Referer = "r\r\nX-Injected: 1";
  chunked.ContentLength = vq::HttpDataRequest::kUnknownLength;
  Fetch fetch;
  fetch.Attach(chunked);
  std::promise<void> begun;
  chunked.OnBeginRequest = [&](vq::HttpDataRequest& r) {
    r.WriteHeader();
    begun.set_value();
  };
  chunked.Post();
  // The writes below are posted only after this handler has written the header, so they follow it
  // on the connection's thread.
  ASSERT_EQ(begun.get_future().wait_for(10s), std::future_status::ready);
  // The empty piece must not end the chunked body, since the expected body includes the pieces
  // after it.
  const std::string pieces[] = {"alpha-", "", "beta-", std::string(100000, 'g')};
  for (const std::string& piece : pieces) conn.PostEvent([&chunked, piece] { chunked.Write(piece); });
  conn.PostEvent([&chunked] { chunked.WriteEnd(); });
  ASSERT_TRUE(vqtest::WaitFor([&] { return fetch.Finished || fetch.Aborted; }));
  ASSERT_TRUE(fetch.Finished);
  EXPECT_EQ(fetch.Body, "ok");

  // Announced length: refilled from OnDataSent until the length is reached.
  vq::HttpDataRequest sized(conn);
  sized.Method = "POST";
  sized.FileName = "/up";
  // 8 MiB is 128 blocks of 64 KiB; refill writes one block at the start and one per OnDataSent
  // until written reaches total, so exactly total bytes are sent.
  const uint64_t total = 8u << 20;
  sized.ContentLength = static_cast<int64_t>(total);
  uint64_t written = 0;
  const std::string block(64 * 1024, 'z');
  auto refill = [&](vq::HttpDataRequest& r) {
    if (written < total) {
      written += block.size();
      r.Write(block);
    }
  };
  sized.OnBeginRequest = refill;
  sized.OnDataSent = refill;
  Fetch second;
  second.Attach(sized);
  sized.Post();
  ASSERT_TRUE(vqtest::WaitFor([&] { return second.Finished || second.Aborted; }));
  EXPECT_TRUE(second.Finished);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Target, "/up?u=a%20b&x=%C3%A9%26");
  EXPECT_EQ(requests[0].Body, "alpha-beta-" + std::string(100000, 'g'));
  EXPECT_EQ(requests[0].Headers.count("x-injected"), 0u);
  EXPECT_EQ(requests[0].Headers.at("referer"), "rX-Injected: 1");
  // BodySize counts all 8 MiB even though the recorded Body keeps only its first 1 MiB.
  EXPECT_EQ(requests[1].BodySize, total);
}

TEST(HttpClient, ReportsFailuresAsEvents) {
  vqtest::FaultHttpServer server;
  server.AddFile("/cut", Bytes(100000));
  server.SetFaults("/cut", {vqtest::Fault::CloseMidBody});

  vq::HttpClientConnection conn;
  std::atomic<int> fail{0}, error{0}, lost{0}, connected{0};
  conn.OnConnect = [&](vq::HttpClientConnection&) { ++connected; };
  conn.OnConnectFail = [&](vq::HttpClientConnection&) { ++fail; };
  conn.OnConnectError = [&](vq::HttpClientConnection&) { ++error; };
  conn.OnConnectLost = [&](vq::HttpClientConnection&) { ++lost; };

  // An empty address raises OnConnectError, while a port with no listener raises OnConnectFail;
  // the test expects these two as separate events.
  conn.SetServerAddr("");  // nothing to resolve
  conn.Connect();
  ASSERT_TRUE(vqtest::WaitFor([&] { return error == 1; }));

  {  // a port nobody listens on
    // This server is destroyed at the end of the block, leaving its port with no listener.
    vqtest::FaultHttpServer gone;
    conn.SetServerPort(std::to_string(gone.Port()));
  }
  conn.SetServerAddr("127.0.0.1");
  conn.Connect();
  ASSERT_TRUE(vqtest::WaitFor([&] { return fail == 1; }));

  // A response cut short is never reported done.
  conn.SetServerPort(std::to_string(server.Port()));
  vq::HttpDataRequest rq(conn);
  rq.FileName = "/cut";
  Fetch fetch;
  fetch.Attach(rq);
  rq.Post();
  // The server sends half the announced body and closes, which must end in OnResponseAbort and not
  // Finished, followed by OnConnectLost.
  ASSERT_TRUE(vqtest::WaitFor([&] { return fetch.Aborted.load(); }));
  EXPECT_FALSE(fetch.Finished);
  EXPECT_FALSE(rq.Done());
  EXPECT_TRUE(vqtest::WaitFor([&] { return lost == 1; }));
  EXPECT_TRUE(conn.WaitForCompletion(5s));
}

TEST(HttpClient, GoesThroughTheSystemProxyWithAbsoluteTargets) {
  vqtest::FaultHttpServer proxy;
  proxy.AddFile("/p.bin", "via proxy");
  vqtest::Sandbox sandbox;
  sandbox.SetEnv("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/");
  // Both spellings of no_proxy are removed so the target host is not exempted from the proxy.
  sandbox.UnsetEnv("no_proxy");
  sandbox.UnsetEnv("NO_PROXY");
  vq::HttpClientConnection conn;
  conn.SetServerAddr("downloads.example");
  conn.SetServerPort("8080");
  conn.SetTransport(vq::HttpTransport::SystemProxyAlt);
  vq::HttpDataRequest rq(conn);
  rq.FileName = "/p.bin";
  Fetch fetch;
  fetch.Attach(rq);
  rq.Post();
  ASSERT_TRUE(vqtest::WaitFor([&] { return fetch.Finished || fetch.Aborted; }));
  EXPECT_EQ(fetch.Body, "via proxy");
  ASSERT_EQ(proxy.Targets().size(), 1u);
  // Through a proxy the request target is the absolute URL with host and port, and the Host header
  // carries host:port; the server strips the scheme and authority, so it serves /p.bin.
  EXPECT_EQ(proxy.Targets()[0], "http://downloads.example:8080/p.bin");
  EXPECT_EQ(proxy.Requests()[0].Headers.at("host"), "downloads.example:8080");
}
