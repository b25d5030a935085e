/*
 * Tests TvqHttpDownloader and its item classes: URL splitting and file-name derivation on a
 * standalone item, tag lookup and removal on the item list, then fixture tests that download from
 * a local fault-injecting HTTP server. The fixture shares one sandbox folder, one server and one
 * UI dispatcher. Each test creates downloaders through NewDownloader, queues items with Download,
 * and pumps the UI event loop with RunUntil until the queue empties or a condition holds. Results
 * are checked by SHA-256 of the written file against the served content, by the request counts the
 * server recorded, by the order and thread of the GUI callbacks, and by the absence of leftover
 * ".dwn" files.
 */
#include "download/vqHttpDownloader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>
#include <thread>

#include "DownloadTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vqtest::Fault;

namespace {

// Members are built in declaration order, and each test gets a fresh sandbox, server and
// dispatcher.
class Downloads : public ::testing::Test {
 protected:
  vqtest::Sandbox FSandbox;
  vqtest::FaultHttpServer FServer;
  // Every downloader made by NewDownloader posts its GUI callbacks through this dispatcher. Tests
  // both wait on it and check that callbacks run on its main thread.
  std::shared_ptr<vq::EventLoopDispatcher> FUi = std::make_shared<vq::EventLoopDispatcher>();
  // FDir is initialised from FSandbox.Dir(), so FSandbox must stay declared above it; reordering
  // the fields would read a sandbox that is not yet constructed.
  fs::path FDir = FSandbox.Dir() / "dl";

  // Waits on the UI thread, keeping its events going.
  bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
    // Callers check the result with ASSERT_TRUE. Some pass a condition that is always false only
    // to keep events running for a fixed time.
    return FUi->WaitFor(condition, timeout);
  }

  std::unique_ptr<TvqHttpDownloader> NewDownloader() {
    auto d = std::make_unique<TvqHttpDownloader>(FUi);
    // Installs a handler that does nothing, so a test only assigns OnItemEventGUI when it records
    // the events.
    d->OnItemEventGUI = [](void*, TvqHttpDownloadItem*, TvqHttpDownloadItemAction) {};
    return d;
  }
};

}  // namespace

TEST(DownloadItem, SplitsUrlsAndDerivesFileNames) {
  struct Row {
    const char* url;
    const char* addr;
    const char* port;
    const char* path;
    // This is what FileName reports when the item is built with "" as its target name.
    const char* file;  // with an empty target name
  } rows[] = {
      {"http://host:8080/a/b.exe", "host", "8080", "/a/b.exe", "b.exe"},
      {"HTTP://Host/x/setup.bin", "Host", "80", "/x/setup.bin", "setup.bin"},
      {"http://host/get?id=1", "host", "80", "/get?id=1", ""},
      {"http://host", "host", "80", "host", "host"},
      {"https://host/a.exe", "", "", "", ""},
      {"ftp://host/a.exe", "", "", "", ""},
  };
  for (const Row& row : rows) {
    // The item is built without an owner, so only its own parsing runs.
    TvqHttpDownloadItem item(nullptr, nullptr, "t", row.url, "");
    EXPECT_EQ(item.ServerAddr(), row.addr) << row.url;
    EXPECT_EQ(item.ServerPort(), row.port) << row.url;
    EXPECT_EQ(item.ServerFileName(), row.path) << row.url;
    EXPECT_EQ(item.FileName(), row.file) << row.url;
  }
  // TempFileName appends ".dwn" to the full target path: "/tmp/x/target.exe" becomes
  // "/tmp/x/target.exe.dwn".
  TvqHttpDownloadItem named(nullptr, nullptr, "t", "http://h/a.exe", "/tmp/x/target.exe");
  EXPECT_EQ(named.TempFileName(), "/tmp/x/target.exe.dwn");
}

// Tags are compared ignoring case and surrounding spaces. A second Add with a matching tag returns
// the existing item and keeps its first URL. A tag of only spaces finds nothing.
TEST(DownloadItems, FindsTagsWithoutCaseAndGuardsRemoval) {
  TvqHttpDownloadItems items(nullptr, nullptr);
  auto first = items.Add(nullptr, "Console", "http://h/a", "a");
  EXPECT_EQ(items.Add(nullptr, " console ", "http://h/other", "b"), first);
  EXPECT_EQ(items.Count(), 1);
  EXPECT_EQ(first->URL(), "http://h/a");
  EXPECT_EQ(items.Get("  "), nullptr);
  auto second = items.Add(nullptr, "Server", "http://h/b", "b");
  EXPECT_EQ(second->Index(), 1);
  // Remove accepts only indexes in [0, Count). With two items, both 2 and -1 throw.
  EXPECT_THROW(items.Remove(2), std::out_of_range);
  EXPECT_THROW(items.Remove(-1), std::out_of_range);
  items.Remove(0);
  EXPECT_EQ(items.Count(), 1);
  // Removing index 0 renumbers the later item down to 0, and the removed item reports -1.
  EXPECT_EQ(second->Index(), 0);
  EXPECT_EQ(first->Index(), -1);
}

// Every misbehaviour of the server ends with the file complete and byte-identical, after
// retries; each fault runs in a downloader of its own, all at once.
TEST_F(Downloads, EveryFaultEndsWithTheExactFile) {
  // The request counts follow from the faults. "404" has two NotFound answers and then the file,
  // so 3 requests. "500", "cut", "stall" and "wrong-length" fail once, so 2. "trickle" and
  // "no-length" still deliver on the first request, so 1.
  struct Row {
    const char* name;
    std::vector<Fault> faults;
    int requests;  // the answers that do not deliver the file count as failed attempts
  } rows[] = {
      {"plain", {}, 1},
      {"no-length", {Fault::NoContentLength}, 1},
      {"404", {Fault::NotFound, Fault::NotFound}, 3},
      {"500", {Fault::ServerError}, 2},
      {"cut", {Fault::CloseMidBody}, 2},
      {"stall", {Fault::Stall}, 2},
      {"trickle", {Fault::Trickle}, 1},
      {"wrong-length", {Fault::WrongLength}, 2},
  };
  // Applies to the Trickle row: 16 KiB every 2 ms, so the 400000-byte file arrives in 25 chunks,
  // about 50 ms.
  FServer.SetTrickle(16 * 1024, 2ms);
  std::vector<std::unique_ptr<TvqHttpDownloader>> downloaders;
  std::vector<std::string> digests;
  for (const Row& row : rows) {
    const std::string path = std::string("/") + row.name + ".bin";
    // The seed is the row's index, because digests has not been pushed yet, so every file differs.
    // Its digest is taken before the download starts.
    const std::string content = vqtest::Content(400000, static_cast<uint32_t>(digests.size()));
    digests.push_back(vqtest::Sha256(content));
    FServer.AddFile(path, content);
    FServer.SetFaults(path, row.faults);
    // Each row gets its own downloader so that one row's retries never delay another's.
    auto d = NewDownloader();
    // A file already there is replaced only on completion.
    vqtest::WriteFile(FDir / row.name / "file.bin", "old");
    d->Download(nullptr, row.name, FServer.Url(path), (FDir / row.name / "file.bin").string());
    downloaders.push_back(std::move(d));
  }
  // Count reaching 0 on every downloader means every item finished and was removed. The timeout is
  // raised to 60 s for the slowest faults.
  ASSERT_TRUE(RunUntil([&] {
    for (auto& d : downloaders)
      if (d->Count() != 0) return false;
    return true;
  }, 60s));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string path = std::string("/") + rows[i].name + ".bin";
    // The file still holding "old" or a partial body would fail this digest check.
    EXPECT_TRUE(vqtest::FileSha256(FDir / rows[i].name / "file.bin") == digests[i]) << rows[i].name;
    EXPECT_EQ(FServer.RequestCount(path), rows[i].requests) << rows[i].name;
  }
  // No temporary file may remain anywhere under FDir once all downloads have ended.
  EXPECT_EQ(vqtest::CountFiles(FDir, ".dwn"), 0);
}

TEST_F(Downloads, QueueOrderOneItemPerTagAndGuiEventsInOrderOnTheUiThread) {
  // Each file is seeded with its name's first character, so the three contents differ.
  for (const char* name : {"a", "b", "c"}) FServer.AddFile(std::string("/") + name, vqtest::Content(50000, name[0]));
  auto d = NewDownloader();
  struct Seen {
    std::string Tag;
    TvqHttpDownloadItemAction Action;
    bool OnUi;
  };
  // These vectors and the flag are written only from the callbacks, which the test expects on the
  // UI thread, so no lock is taken.
  std::vector<Seen> seen;
  std::vector<TvqHttpConnectionStatus> statuses;
  bool statusOffUi = false;
  d->OnItemEventGUI = [&](void*, TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
    seen.push_back({item->TagName(), action, FUi->IsMainThread()});
  };
  d->OnStatusGUI = [&](void*, TvqHttpConnectionStatus s) {
    statuses.push_back(s);
    if (!FUi->IsMainThread()) statusOffUi = true;
  };
  auto a = d->Download(nullptr, "A", FServer.Url("/a"), (FDir / "a").string());
  // Tag "a" matches "A", so the existing item is returned. Its URL "/c" and target "x" are
  // dropped, and the checks below confirm that "/c" is fetched only once and that "x" never
  // appears.
  EXPECT_EQ(d->Download(nullptr, "a", FServer.Url("/c"), (FDir / "x").string()), a);
  d->Download(nullptr, "B", FServer.Url("/b"), (FDir / "b").string());
  d->Download(nullptr, "C", FServer.Url("/c"), (FDir / "c").string());
  EXPECT_EQ(d->GetFromTagName(" b "), d->GetFromTagName("B"));
  ASSERT_TRUE(RunUntil([&] { return d->Count() == 0; }));
  // The final Remove and Closed notifications can be posted after Count drops to 0. Pumping for 50
  // ms more lets them run before the checks.
  RunUntil([] { return false; }, 50ms);  // let the last posted events run

  // The requests arrive one at a time in queue order, which shows that items are fetched serially.
  EXPECT_EQ(FServer.Targets(), (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_FALSE(fs::exists(FDir / "x"));
  for (const char* tag : {"A", "B", "C"}) {
    std::vector<TvqHttpDownloadItemAction> actions;
    for (const Seen& s : seen) {
      EXPECT_TRUE(s.OnUi);
      if (s.Tag == tag) actions.push_back(s.Action);
    }
    // Each tag needs at least Add, Completed and Remove. Add must appear exactly once and first,
    // Remove last, and Completed just before Remove.
    ASSERT_GE(actions.size(), 3u) << tag;
    EXPECT_EQ(actions.front(), dia_Add) << tag;
    EXPECT_EQ(actions.back(), dia_Remove) << tag;
    EXPECT_EQ(actions[actions.size() - 2], dia_Completed) << tag;
    EXPECT_EQ(std::count(actions.begin(), actions.end(), dia_Add), 1) << tag;
  }
  EXPECT_FALSE(statusOffUi);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), httpConn_Working), statuses.end());
  // The final status shown to the GUI is Closed.
  EXPECT_EQ(statuses.back(), httpConn_Closed);
}

TEST_F(Downloads, FailedConnectionsShowConnectingAndRetryWithoutLimit) {
  uint16_t deadPort;
  {
    vqtest::FaultHttpServer gone;
    deadPort = gone.Port();
  }
  auto d = NewDownloader();
  std::vector<TvqHttpConnectionStatus> shown, real;
  std::mutex lock;
  std::set<vq::HttpTransport> transports;
  d->OnStatusGUI = [&](void*, TvqHttpConnectionStatus s) { shown.push_back(s); };
  // OnStatus may fire off the UI thread, so what it records is guarded by the mutex. OnStatusGUI
  // is only touched from the UI thread.
  d->OnStatus = [&](void*, TvqHttpConnectionStatus s) {
    std::lock_guard guard(lock);
    real.push_back(s);
    // Records the transport in use at each status change, so a switch of transport shows up as a
    // second entry in the set.
    transports.insert(d->Transport());
  };
  auto item = d->Download(nullptr, "x", "http://127.0.0.1:" + std::to_string(deadPort) + "/f", (FDir / "f").string());
  // Every second failure moves to the next transport.
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard guard(lock);
    return item->ErrorCount() >= 2 && transports.size() >= 2;
  }));
  RunUntil([] { return false; }, 50ms);
  // The lock stays held while reading, because the download thread can still be reporting.
  std::lock_guard guard(lock);
  // Disconnected reaches OnStatus but must never reach the GUI callback, and neither may
  // Disconnecting; the GUI keeps showing connecting.
  EXPECT_NE(std::find(real.begin(), real.end(), httpConn_Disconnected), real.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), httpConn_Disconnected), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), httpConn_Disconnecting), shown.end());
  // The item stays queued after repeated failures, because retries have no limit.
  EXPECT_EQ(d->Count(), 1);
  EXPECT_GE(d->ErrorCount(), 1);
}

TEST_F(Downloads, AFailingDiskFailsTheAttemptWithoutHoardingData) {
  FServer.AddFile("/big", vqtest::Content(2 << 20, 7));
  // A regular file named "blocker" makes the target folder impossible to create, so every write of
  // the 2 MiB body fails.
  vqtest::WriteFile(FDir / "blocker", "a file where a folder should be");
  auto d = NewDownloader();
  auto item = d->Download(nullptr, "big", FServer.Url("/big"), (FDir / "blocker" / "big.bin").string());
  ASSERT_TRUE(RunUntil([&] { return item->ErrorCount() >= 1; }));
  // While the disk write fails, the item must hold less than 1 MiB of the 2 MiB body in memory.
  EXPECT_LT(item->ReceivedData().size(), 1u << 20);
  // Redirecting the same item to a writable path lets a later retry complete, which shows that
  // retries use the item's current file name.
  item->SetFileName((FDir / "good" / "big.bin").string());
  ASSERT_TRUE(RunUntil([&] { return d->Count() == 0; }));
  EXPECT_TRUE(vqtest::FileSha256(FDir / "good" / "big.bin") == vqtest::Sha256(vqtest::Content(2 << 20, 7)));
}

TEST_F(Downloads, ClearAbandonsPendingDownloadsWithoutLeftovers) {
  FServer.AddFile("/slow", vqtest::Content(4 << 20, 1));
  FServer.AddFile("/next", vqtest::Content(1000, 2));
  FServer.SetFaults("/slow", {Fault::Trickle});
  // At 8 KiB per 20 ms the 4 MiB file needs 512 chunks, about 10 s, so it is still transferring
  // when Clear runs.
  FServer.SetTrickle(8 * 1024, 20ms);
  auto d = NewDownloader();
  auto slow = d->Download(nullptr, "slow", FServer.Url("/slow"), (FDir / "slow.bin").string());
  d->Download(nullptr, "next", FServer.Url("/next"), (FDir / "next.bin").string());
  // Waits for the first bytes so that Clear interrupts a transfer in progress.
  ASSERT_TRUE(RunUntil([&] { return slow->ReceivedSize() > 0; }));
  d->Clear();
  // Count is 0 immediately after Clear returns.
  EXPECT_EQ(d->Count(), 0);
  // Pumps events for 500 ms so that any work still pending has its chance to write files or send
  // requests before the checks.
  RunUntil([] { return false; }, 500ms);
  EXPECT_EQ(vqtest::CountFiles(FDir, ".dwn"), 0);
  EXPECT_FALSE(fs::exists(FDir / "slow.bin"));
  EXPECT_FALSE(fs::exists(FDir / "next.bin"));
  // The queued item is dropped before it is ever requested.
  EXPECT_EQ(FServer.RequestCount("/next"), 0);
}

TEST_F(Downloads, DestroyingWhileDownloadingReturnsPromptly) {
  FServer.AddFile("/slow", vqtest::Content(8 << 20, 3));
  FServer.SetFaults("/slow", {Fault::Trickle});
  // At 4 KiB per 20 ms the 8 MiB file needs 2048 chunks, about 41 s, so destruction must abort the
  // transfer rather than wait for it.
  FServer.SetTrickle(4 * 1024, 20ms);
  auto d = NewDownloader();
  auto item = d->Download(nullptr, "slow", FServer.Url("/slow"), (FDir / "slow.bin").string());
  ASSERT_TRUE(RunUntil([&] { return item->ReceivedSize() > 0; }));
  const auto start = std::chrono::steady_clock::now();
  d.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The server sees the download connection closed within 5 s.
  EXPECT_TRUE(vqtest::WaitFor([&] { return FServer.OpenConnections() == 0; }, 5s));
}

// Against a web server of the system: python's http.server serving a folder.
TEST_F(Downloads, WorksAgainstAPlainWebServer) {
  const fs::path www = FSandbox.Dir() / "www";
  const std::string content = vqtest::Content(1 << 20, 9);
  vqtest::WriteFile(www / "tools" / "setup.bin", content);
  uint16_t port;
  {
    // Same technique as above: the probe's port is released when it goes out of scope, then handed
    // to the web server.
    vqtest::FaultHttpServer probe;  // a free port for the web server
    port = probe.Port();
  }
  const std::string portText = std::to_string(port), dir = www.string();
  // Serves the www folder on loopback at that port, so that "/tools/setup.bin" maps to the file
  // written above.
  const char* argv[] = {"python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1",
                        "--directory", dir.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The web server's standard output and error go to /dev/null so that they do not clutter the
  // test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // A nonzero result skips the test instead of failing it.
  if (posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    GTEST_SKIP() << "python3 is not installed";
  posix_spawn_file_actions_destroy(&actions);

  auto d = NewDownloader();
  d->Download(nullptr, "setup", "http://127.0.0.1:" + portText + "/tools/setup.bin", (FDir / "setup.bin").string());
  // The server may need a moment to listen: failed attempts are retried.
  EXPECT_TRUE(RunUntil([&] { return d->Count() == 0; }, 60s));
  // The downloader is destroyed before the server is terminated, and waitpid reaps the child so
  // that no zombie process is left behind.
  d.reset();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(vqtest::FileSha256(FDir / "setup.bin") == vqtest::Sha256(content));
}
