/*
 * Runs the queue side of HttpClientConnection: any thread adds commands or requests under FLock,
 * and the single worker in ThreadMain takes them one at a time and hands each to the engine.
 * Commands are taken before queued requests, and a queued request starts only while the engine has
 * no current one. FBusy together with FIdle lets WaitForCompletion tell when everything has
 * drained.
 */
#include <boost/asio/post.hpp>

#include "platform/HttpClient.h"
#include "platform/HttpClient_Engine.h"

namespace vq {

HttpClientConnection::HttpClientConnection() : FEngine(std::make_unique<TEngine>(*this)) {
  // The engine is built before the thread starts, since ThreadMain reads FEngine->Current at once.
  FThread = std::thread([this] { ThreadMain(); });
}

HttpClientConnection::~HttpClientConnection() {
  {
    std::lock_guard guard(FLock);
    FStopping = true;
    FCommands.clear();
    FRequests.clear();
  }
  // Wakes a connect, read or write in progress on the worker, so the join below need not wait for
  // a time-out.
  FEngine->RequestAbort();
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
  FEngine->CloseSocket();
}

void HttpClientConnection::SetServerAddr(std::string addr) {
  std::lock_guard guard(FLock);
  FAddr = std::move(addr);
}
void HttpClientConnection::SetServerPort(std::string port) {
  std::lock_guard guard(FLock);
  FPort = std::move(port);
}
std::string HttpClientConnection::ServerAddr() const {
  std::lock_guard guard(FLock);
  return FAddr;
}
std::string HttpClientConnection::ServerPort() const {
  std::lock_guard guard(FLock);
  return FPort;
}
void HttpClientConnection::SetTimeouts(const HttpTimeouts& timeouts) {
  std::lock_guard guard(FLock);
  FTimeouts = timeouts;
}
HttpTimeouts HttpClientConnection::Timeouts() const {
  std::lock_guard guard(FLock);
  return FTimeouts;
}
void HttpClientConnection::SetTransport(HttpTransport transport) {
  std::lock_guard guard(FLock);
  FTransport = transport;
}
HttpTransport HttpClientConnection::Transport() const {
  std::lock_guard guard(FLock);
  return FTransport;
}

bool HttpClientConnection::InsideThread() const { return std::this_thread::get_id() == FThread.get_id(); }

void HttpClientConnection::Enqueue(std::function<void()> command) {
  {
    std::lock_guard guard(FLock);
    if (FStopping) return;
    FCommands.push_back(std::move(command));
  }
  FWake.notify_all();
}

void HttpClientConnection::Connect() {
  Enqueue([this] { FEngine->DoConnect(); });
}

void HttpClientConnection::Disconnect() {
  // Abort is raised at once from the calling thread so a running request stops; the disconnect
  // itself waits its turn behind earlier commands.
  FEngine->RequestAbort();
  Enqueue([this] { FEngine->DoDisconnect(); });
}

void HttpClientConnection::SkipRequests() {
  std::lock_guard guard(FLock);
  FRequests.clear();
}

void HttpClientConnection::CancelRequests() {
  SkipRequests();
  FEngine->RequestAbort();
  Enqueue([this] { FEngine->DoCancel(); });
}

void HttpClientConnection::ReleaseProvider() {
  FEngine->RequestAbort();
  Enqueue([this] { FEngine->DoRelease(); });
}

void HttpClientConnection::PostEvent(std::function<void()> fn) {
  // Exceptions from fn go to OnException through Guard, and the engine's AfterHandler runs
  // afterwards as it does for other handlers.
  Enqueue([this, fn = std::move(fn)] {
    FEngine->Guard(fn);
    FEngine->AfterHandler();
  });
}

void HttpClientConnection::PostRequest(HttpDataRequest* request) {
  {
    std::lock_guard guard(FLock);
    if (FStopping) return;
    // A request already waiting is not queued twice; one that is running now may be queued again.
    for (HttpDataRequest* queued : FRequests)
      if (queued == request) return;  // already waiting for its turn
    FRequests.push_back(request);
  }
  FWake.notify_all();
}

bool HttpClientConnection::WaitForCompletion(std::chrono::milliseconds timeout) {
  // Waiting here would block the only thread that can make the connection idle.
  if (InsideThread()) return false;
  std::unique_lock lock(FLock);
  return FIdle.wait_for(lock, timeout, [&] {
    return FStopping || (!FBusy && FCommands.empty() && FRequests.empty() && !FEngine->Current);
  });
}

void HttpClientConnection::ThreadMain() {
  std::unique_lock lock(FLock);
  for (;;) {
    FWake.wait(lock, [&] {
      return FStopping || !FCommands.empty() || (!FRequests.empty() && !FEngine->Current);
    });
    if (FStopping) break;
    std::function<void()> work;
    // Commands go first, so a Disconnect or Cancel queued later still runs before requests that
    // were already waiting.
    if (!FCommands.empty()) {
      work = std::move(FCommands.front());
      FCommands.pop_front();
    } else {
      HttpDataRequest* rq = FRequests.front();
      FRequests.pop_front();
      work = [this, rq] { FEngine->BeginRequest(*rq); };
    }
    FBusy = true;
    // The lock is released while work runs, so other threads, and handlers themselves, can queue
    // without deadlocking.
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
    FBusy = false;
    // Idle is signalled only when nothing remains, matching the predicate WaitForCompletion waits
    // on.
    if (FCommands.empty() && FRequests.empty() && !FEngine->Current) FIdle.notify_all();
  }
  FIdle.notify_all();
}

}  // namespace vq
