// The downloader: connection, state machine, watchdog and event delivery.
#include "vqHttpDownloader.h"

#include <thread>

namespace {

constexpr int kConnectTicks = 30;  // connect time-out (30 s) counted in 100 ms ticks, as the watchdog does
// Ticks a working connection may go without data before TimerTick reports it lost and lets its
// item go.
constexpr int kReceiveTicks = 30;
// Ticks without any status change, while the queue holds items, before TimerTick treats the
// connection as stalled and reconnects.
constexpr int kResolveTicks = 30;
// Ticks after the last connection try before a failed status leads TimerTick to reconnect.
constexpr int kRetryTicks = 3;

// The statuses after which TimerTick reconnects once kRetryTicks have passed since the last try.
bool IsFailure(TvqHttpConnectionStatus s) {
  return s == httpConn_ConectionLost || s == httpConn_Error404 || s == httpConn_ErrorCode ||
         s == httpConn_ErrorConnection;
}

}  // namespace


// The queue reports item events back into ItemEvent and waits through Wait, so it is bound to this
// object; the worker and the connection exist before any Download can post work to them.
TvqHttpDownloader::TvqHttpDownloader(std::shared_ptr<vq::UiDispatcher> dispatcher)
    : FDispatcher(std::move(dispatcher)), FLife(std::make_shared<TvqHttpDownloaderLife>()) {
  FItems = std::make_unique<TvqHttpDownloadItems>(
      [this](void* sender, TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
        ItemEvent(sender, item, action);
      },
      [this](const std::function<bool()>& condition, int timeoutMs) { return Wait(condition, timeoutMs); });
  Job_Start = std::make_unique<vq::JobWorker>("download start");
  CreateConnection();
}

TvqHttpDownloader::~TvqHttpDownloader() {
  // Set first: SetStatus, the GUI jobs and the public methods all stop doing work from here on.
  FisDestroying = true;
  if (FTimer) FTimer->Stop();
  FTimer.reset();
  // Passing true keeps waiting for the posted GUI jobs although destruction has begun; otherwise
  // the wait would end at once.
  WaitForPostedJobs(true);
  // From here on a GUI job that comes late waits for the end and then does nothing.
  std::lock_guard life(FLife->Lock);
  // Stop the transfer before the queue goes: no connection event may touch a freed item.
  FItems->FisDestroying = true;
  // The transfer is cancelled and its callbacks are given up to 30 s to finish, then the start
  // worker is stopped, so neither a connection callback nor RunStart reaches the queue after it is
  // freed.
  Conn->CancelRequests();
  Conn->WaitForCompletion(std::chrono::seconds(30));
  Job_Start->Stop(std::chrono::seconds(30));
  {
    std::lock_guard guard(FCS);
    FWorkingItem.reset();
  }
  // Freeing the queue abandons every item, which deletes the temporary file of each unfinished
  // one.
  FItems.reset();
  CloseConnection();
  DataRq.reset();
  Conn.reset();
  Job_Start.reset();
  // A GUI job still queued takes the life lock after this and finds Alive false, so it skips its
  // body.
  FLife->Alive = false;
}

void TvqHttpDownloader::CreateConnection() {
  // The connection starts on the async transport; OpenConnection rotates it after repeated errors.
  // Every connection callback ends in SetStatus, which drives the item states.
  Conn = std::make_unique<vq::HttpClientConnection>();
  // Raw pointer kept for Transport and SetTimeouts.
  FConn = Conn.get();
  Conn->SetTransport(vq::HttpTransport::Async);
  Conn->SetTimeouts(vq::HttpTimeouts{30000, 30000, 30000, 30000, 30000});
  Conn->OnConnect = [this](vq::HttpClientConnection&) { SetStatus(httpConn_Ready); };
  Conn->OnConnectFail = [this](vq::HttpClientConnection&) { SetStatus(httpConn_ErrorConnection); };
  Conn->OnConnectError = [this](vq::HttpClientConnection&) { SetStatus(httpConn_ErrorConnection); };
  Conn->OnConnectLost = [this](vq::HttpClientConnection&) { SetStatus(httpConn_ConectionLost); };
  Conn->OnDisconnect = [this](vq::HttpClientConnection&) { SetStatus(httpConn_Disconnected); };
  // The message is stored before the status changes, so a status handler that calls ErrorMsg
  // already reads it.
  Conn->OnException = [this](vq::HttpClientConnection&, const std::string& message) {
    {
      std::lock_guard guard(FCS);
      FErrorMsg = message;
    }
    SetStatus(httpConn_ErrorCode);
  };

  DataRq = std::make_unique<vq::HttpDataRequest>(*Conn);
  // At the start of each request the working item drops what an earlier attempt received, so a
  // retry writes its file again from offset 0.
  DataRq->OnBeginRequest = [this](vq::HttpDataRequest& rq) {
    if (auto item = WorkingItem()) item->Reset();
    if (!rq.Write(nullptr, 0)) Conn->CancelRequests();
  };
  DataRq->OnDataReceived = [this](vq::HttpDataRequest&) { DataReceived(); };
  // Aborted responses, closed sessions and lost connections all count as connection errors, each
  // raising FErrorCount.
  auto failed = [this](vq::HttpDataRequest&) { SetStatus(httpConn_ErrorConnection); };
  DataRq->OnResponseAbort = failed;
  DataRq->OnSessionClose = failed;
  DataRq->OnConnectLost = failed;
}

// ---- status --------------------------------------------------------------------------------

void TvqHttpDownloader::SetStatus(TvqHttpConnectionStatus s) {
  // Counted even when the status is unchanged or the downloader is being destroyed, so repeated
  // failures reach the even counts at which OpenConnection switches transports.
  if (s == httpConn_ConectionLost || s == httpConn_ErrorConnection) ++FErrorCount;
  if (FisDestroying || s == FStatus) return;
  // The tick of the last status change, which TimerTick compares against kResolveTicks.
  LastStatus = FRunningTime.load();
  // With an empty queue every status is stored as closed; for example, a disconnect after the last
  // file was removed is stored and shown as httpConn_Closed.
  const TvqHttpConnectionStatus stored = !FItems || FItems->Count() == 0 ? httpConn_Closed : s;
  const TvqHttpConnectionStatus previous = FStatus.exchange(stored);
  // Leaving the connecting, ready and working statuses clears FisStarting, so StartQueue may post
  // RunStart again after a failure or a finished file.
  if (stored != httpConn_Connecting && stored != httpConn_Ready && stored != httpConn_Working) FisStarting = false;

  auto item = WorkingItem();
  // A completed item never changes state again, so it is skipped here.
  if (item && item->State() != download_Completed) {
    switch (stored) {
      case httpConn_Ready:
        GUIConnected = true;
        item->SetState(download_Waiting);
        // In httpConn_Ready StartQueue posts RunStart without changing the status, and RunStart
        // then sends the GET for the working item.
        StartQueue();
        break;
      case httpConn_Working: item->SetState(download_Progress); break;
      case httpConn_ConectionLost:
      case httpConn_Error404:
      case httpConn_ErrorCode:
      case httpConn_ErrorConnection: item->SetState(download_Error); break;
      case httpConn_Closed:
      case httpConn_Connecting:
      case httpConn_Disconnecting:
      case httpConn_Disconnected: item->SetState(download_WaitingForConnection); break;
      default: break;
    }
  }
  // The mapped status can equal the previous one even though s differed, for example any status
  // stored as closed while the queue was already closed; nothing is reported then.
  if (stored != previous) {
    // Until a connection got ready, closing it is part of connecting, as the user sees it.
    const bool hide = !GUIConnected && (stored == httpConn_Disconnecting || stored == httpConn_Disconnected);
    PostStatus(hide ? httpConn_Connecting : stored, stored);
  }
  // The next file starts from the worker at once (never from the connection's own thread,
  // which a reconnect would have to wait for).
  if (stored == httpConn_Done) Job_Start->Post([this] { TimerTick(); });
}

void TvqHttpDownloader::PostStatus(TvqHttpConnectionStatus shown, TvqHttpConnectionStatus real) {
  // The GUI handler gets the shown status on the UI thread, and OnStatus gets the real one on the
  // calling thread. PostedJobCount rises before posting and falls in the job, so WaitForPostedJobs
  // can wait for it. Exceptions from either handler are swallowed.
  if (OnStatusGUI && FDispatcher) {
    ++PostedJobCount;
    PostGui([this, shown] {
      if (!FisDestroying) {
        try {
          OnStatusGUI(this, shown);
        } catch (...) {
        }
      }
      --PostedJobCount;
    });
  }
  if (OnStatus) {
    try {
      OnStatus(this, real);
    } catch (...) {
    }
  }
}

// ---- starting the queue -----------------------------------------------------------------------

void TvqHttpDownloader::StartQueue() {
  const auto st = FStatus.load();
  // Nothing to do while a start is pending, a connection is being made or a file is being
  // received.
  if (FisDestroying || st == httpConn_Starting || st == httpConn_Connecting || st == httpConn_Working) return;
  if (FItems->Count() == 0) {
    SetStatus(httpConn_Closed);
    return;
  }
  // Set once RunStart has posted the GET and cleared by SetStatus, so only one request starts per
  // connection.
  if (FisStarting) return;
  // From closed or any status after httpConn_Working (lost, disconnected, done or an error), the
  // queue passes through httpConn_Starting, which tells RunStart to open a connection; from ready,
  // RunStart sends the request instead.
  if (st == httpConn_Closed || st > httpConn_Working) SetStatus(httpConn_Starting);
  Job_Start->Post([this] { RunStart(); });
}

// Runs on the start worker. It first lets pending GUI jobs finish, then picks the working item and
// either closes, opens or uses the connection, depending on the status read after the choice.
void TvqHttpDownloader::RunStart() {
  auto st = FStatus.load();
  if (FisDestroying || (st != httpConn_Starting && st != httpConn_Ready)) return;
  WaitForPostedJobs();
  if (!HasGui()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (FisDestroying) return;

  TvqHttpDownloadItemPtr item;
  std::vector<TvqHttpDownloadItemPtr> retry;
  {
    std::lock_guard guard(FCS);
    // An item that failed, finished or is being removed is let go, so that another can be chosen.
    if (FWorkingItem &&
        (FWorkingItem->State() == download_Error || FWorkingItem->State() == download_Completed ||
         FWorkingItem->isRemoving()))
      FWorkingItem.reset();
    if (!FWorkingItem) {
      const auto items = FItems->Snapshot();
      // The first waiting item in queue order wins.
      for (const auto& candidate : items) {
        const auto state = candidate->State();
        if (!candidate->isRemoving() && (state == download_Waiting || state == download_WaitingForConnection)) {
          FWorkingItem = candidate;
          break;
        }
      }
      // Only when no item is waiting are all failed items set back to waiting, and the first of
      // them is taken.
      if (!FWorkingItem) {
        for (const auto& candidate : items)
          if (!candidate->isRemoving() && candidate->State() == download_Error) retry.push_back(candidate);
        if (!retry.empty()) FWorkingItem = retry.front();  // failed files are retried without limit
      }
    }
    item = FWorkingItem;
  }
  for (const auto& failed : retry) failed->SetState(download_Waiting);  // handlers run outside the lock

  // Read again because the state changes above run handlers and the status can have moved
  // meanwhile.
  st = FStatus.load();
  if (!item) {
    CloseConnection();
  } else if (st == httpConn_Starting) {
    OpenConnection();
  } else if (st == httpConn_Ready && item->State() != download_Progress) {
    FisStarting = true;
    const std::string addr = item->ServerAddr();
    DataRq->Method = "GET";
    DataRq->Host = addr;
    DataRq->Referer = "Referer: " + addr;
    DataRq->FileName = item->ServerFileName();
    DataRq->ReadLimit = 0;
    DataRq->Post();
  }
}

// ---- the connection -------------------------------------------------------------------------

void TvqHttpDownloader::OpenConnection() {
  // FConnLock keeps an open from overlapping a close made by another thread.
  std::lock_guard connGuard(FConnLock);
  // Recorded even on an early return, so the watchdog's retry and connect time-outs count from
  // this try.
  LastConnectionTry = FRunningTime.load();
  if (FisDestroying) return;
  CloseConnectionLocked();
  {
    std::lock_guard guard(FCS);
    FErrorMsg.clear();
  }
  LastDataIn = 0;
  // Until the new connection reports ready, SetStatus shows its disconnects as connecting.
  GUIConnected = false;
  auto item = WorkingItem();
  if (!item) return;  // nothing to fetch: the connection stays closed
  SetStatus(httpConn_Connecting);
  Conn->SetServerAddr(item->ServerAddr());
  Conn->SetServerPort(item->ServerPort());
  // Odd counts keep the transport. With FErrorCount at 2 the async transport becomes blocking, at
  // 4 the system proxy, at 6 the alternate proxy, and at 8 it is back to async; a 200 response
  // resets the count to 0.
  if (FErrorCount > 0 && FErrorCount % 2 == 0) {
    // Every second failure tries the next way out.
    switch (Conn->Transport()) {
      case vq::HttpTransport::Async: Conn->SetTransport(vq::HttpTransport::Blocking); break;
      case vq::HttpTransport::Blocking: Conn->SetTransport(vq::HttpTransport::SystemProxy); break;
      case vq::HttpTransport::SystemProxy: Conn->SetTransport(vq::HttpTransport::SystemProxyAlt); break;
      case vq::HttpTransport::SystemProxyAlt: Conn->SetTransport(vq::HttpTransport::Async); break;
    }
  }
  Conn->Connect();
}

void TvqHttpDownloader::CloseConnection() {
  std::lock_guard connGuard(FConnLock);
  CloseConnectionLocked();
}

void TvqHttpDownloader::CloseConnectionLocked() {
  const auto st = FStatus.load();
  // A connection already closing or closed is left alone, which also keeps this from running
  // twice.
  if (!Conn || st == httpConn_Disconnecting || st == httpConn_Disconnected) return;
  SetStatus(httpConn_Disconnecting);
  // Each wait for the connection's work is bounded at 30 s, so a hung provider delays closing but
  // cannot block it for ever.
  Conn->Disconnect();
  Conn->WaitForCompletion(std::chrono::seconds(30));
  Conn->SkipRequests();
  Conn->ReleaseProvider();
  Conn->WaitForCompletion(std::chrono::seconds(30));
  SetStatus(httpConn_Disconnected);
  // Waits until the GUI jobs posted by these status changes have run.
  WaitForPostedJobs();
}

// Runs on the connection's thread for each chunk. Every exception, including the two thrown below,
// ends as httpConn_ErrorConnection with its message kept, and the watchdog retries later.
void TvqHttpDownloader::DataReceived() {
  if (FisDestroying) return;
  try {
    LastDataIn = FRunningTime.load();
    const int code = DataRq->StatusCode();
    if (code == 200) {
      // A good response resets the error count, so the transport rotation starts over.
      FErrorCount = 0;
      SetStatus(httpConn_Working);
      auto item = WorkingItem();
      // The item is gone or is being removed: the transfer stops instead of writing into it.
      if (!item || item->isRemoving()) {
        if (item) DropWorkingItem();
        Conn->Disconnect();
        return;
      }
      // Without a Content-Length the total is 0, so the item completes only when the response is
      // done.
      item->FTotalSize = DataRq->HasContentLength() ? static_cast<int64_t>(DataRq->ResponseContentLength()) : 0;
      const RtcByteArray data = DataRq->Read();
      if (!item->AddReceivedData(data)) {
        Conn->CancelRequests();  // stop receiving into a file that cannot take it
        throw std::runtime_error("the received data could not be written");
      }
      if (DataRq->Done()) {
        // A response of unknown length finishes when it ends; one with a length has finished
        // inside AddReceivedData once the sizes matched.
        if (item->TotalSize() == 0 && item->State() != download_Completed) item->Finish();
        if (item->State() != download_Completed) {
          // Done before the announced length arrived: a failed attempt, retried from the start.
          throw std::runtime_error("the response ended before its announced length");
        }
        // Removed only while it still has a queue index; removal runs the dia_Remove path.
        if (const int index = item->Index(); index >= 0 && !item->isRemoving()) FItems->Remove(index);
        DropWorkingItem();
        // httpConn_Done makes SetStatus post a TimerTick to the worker, which starts the next
        // file.
        SetStatus(httpConn_Done);
      }
    } else if (code == 404) {
      // Any other status code is ignored here.
      SetStatus(httpConn_Error404);
    }
  } catch (const std::exception& e) {
    {
      std::lock_guard guard(FCS);
      FErrorMsg = e.what();
    }
    SetStatus(httpConn_ErrorConnection);
  } catch (...) {
    SetStatus(httpConn_ErrorConnection);
  }
}

// ---- the watchdog -------------------------------------------------------------------------------

void TvqHttpDownloader::TimerTick() {
  // Every call advances the clock, including the extra call posted after httpConn_Done.
  const uint32_t t = ++FRunningTime;
  if (FisDestroying || !Conn) return;
  const auto st = FStatus.load();
  // Restarts an idle queue that still holds items, for example after a failure or after the
  // previous file was done.
  if (!WorkingItem() && FItems->Count() > 0 && (st == httpConn_Closed || st > httpConn_Working)) StartQueue();
  if (st == httpConn_Working) {
    // For example, with LastDataIn at 100 the connection counts as lost at tick 131; LastDataIn
    // then moves to that tick, so the same stall is not reported on every following tick.
    if (t > LastDataIn + kReceiveTicks) {
      LastDataIn = t;
      SetStatus(httpConn_ConectionLost);
      DropWorkingItem();
    }
  } else if (st == httpConn_Connecting && LastConnectionTry != 0 && t > LastConnectionTry + kConnectTicks) {
    SetStatus(httpConn_ConectionLost);
    DropWorkingItem();
    OpenConnection();
  } else if (IsFailure(st) && LastConnectionTry != 0 && t > LastConnectionTry + kRetryTicks) {
    DropWorkingItem();
    OpenConnection();
  } else if (LastStatus != 0 && t > LastStatus + kResolveTicks && FItems->Count() > 0) {
    // An idle, empty queue has nothing to watch.
    SetStatus(httpConn_ConectionLost);
    DropWorkingItem();
    OpenConnection();
  }
}

void TvqHttpDownloader::EnableTimer() {
  if (FisDestroying) return;
  // The lock makes concurrent callers create exactly one timer.
  std::lock_guard guard(FCS);
  if (FTimer) return;  // runs from the first use until destruction
  FTimer = std::make_unique<vq::PeriodicTimer>();
  // Tick values start at 1 because 0 in the Last... fields means never.
  FRunningTime = 1;
  FTimer->Start(std::chrono::milliseconds(100), [this] {
    if (!FisDestroying) TimerTick();
  });
}

// ---- items ----------------------------------------------------------------------------------------

TvqHttpDownloadItemPtr TvqHttpDownloader::WorkingItem() const {
  // Returns a copy taken under the lock, so the caller keeps the item alive even if it is dropped
  // meanwhile.
  std::lock_guard guard(FCS);
  return FWorkingItem;
}

void TvqHttpDownloader::DropWorkingItem() {
  std::lock_guard guard(FCS);
  FWorkingItem.reset();
}

TvqHttpDownloadItemPtr TvqHttpDownloader::Download(TvqHttpDownloadItemEvent aEventProcedure,
                                                   const std::string& aTagName, const std::string& aURL,
                                                   const std::string& aFileName) {
  if (FisDestroying) return nullptr;
  try {
    // A tag already in the queue returns its existing item. Any exception while adding results in
    // nullptr.
    auto item = FItems->Add(std::move(aEventProcedure), aTagName, aURL, aFileName);
    EnableTimer();
    return item;
  } catch (...) {
    return nullptr;
  }
}

void TvqHttpDownloader::Cancel(const TvqHttpDownloadItemPtr& aItem) {
  if (!aItem || FisDestroying) return;
  // The index check ignores an item that was already removed (index -1) or one held at another
  // position or by another queue.
  const int index = aItem->Index();
  if (index >= 0 && FItems->pItems(index) == aItem) FItems->Remove(index);
}

TvqHttpDownloadItemPtr TvqHttpDownloader::GetFromTagName(const std::string& aTagName) const {
  return FisDestroying ? nullptr : FItems->Get(aTagName);
}

void TvqHttpDownloader::Clear() {
  if (FisDestroying) return;
  // The working item is dropped first, so no new data is written into it while the items are
  // removed.
  DropWorkingItem();
  FItems->Clear();
}

int TvqHttpDownloader::Count() const { return FisDestroying ? 0 : FItems->Count(); }

std::string TvqHttpDownloader::ErrorMsg() const {
  std::lock_guard guard(FCS);
  return FErrorMsg;
}
