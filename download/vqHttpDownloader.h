#pragma once
// A download queue: files queued by tag, URL and target name are fetched one after the other
// over one HTTP connection, written chunk by chunk into "<target>.dwn" and renamed when
// complete. Failed files are retried for as long as the downloader lives; a 100 ms watchdog
// reconnects stalled connections and rotates the transport after repeated failures.
//
// Threads: the UI thread (Download, Cancel, Clear, the GUI events), one background worker
// (starting the next file), the connection's thread (data, writing the file) and the timer's
// thread (the watchdog). Items are shared: an item stays valid for whoever holds it, also after
// the queue let it go.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/JobWorker.h"
#include "platform/PeriodicTimer.h"
#include "platform/RtcTypes.h"
#include "platform/UiDispatcher.h"

enum TvqHttpDownloadItemState {
  download_Waiting,
  download_WaitingForConnection,
  download_Progress,
  download_Paused,
  download_Error,
  download_Completed
};

enum TvqHttpDownloadItemAction { dia_Add, dia_Changed, dia_Downloading, dia_Error, dia_Completed, dia_Remove };

enum TvqHttpConnectionStatus {
  httpConn_Closed,
  httpConn_Starting,
  httpConn_Connecting,
  httpConn_Ready,
  httpConn_Working,
  httpConn_ConectionLost,
  httpConn_Disconnecting,
  httpConn_Disconnected,
  httpConn_Done,
  httpConn_Error404,
  httpConn_ErrorCode,
  httpConn_ErrorConnection
};

class TvqHttpDownloadItem;
class TvqHttpDownloadItems;
class TvqHttpDownloader;

// Lets a GUI job that runs after its downloader is gone do nothing.
struct TvqHttpDownloaderLife {
  std::recursive_mutex Lock;
  bool Alive = true;
};

// Sender is the downloader (or the queue for its internal handler).
using TvqHttpDownloadItemEvent =
    std::function<void(void* Sender, TvqHttpDownloadItem* Item, TvqHttpDownloadItemAction Action)>;
using TvqHttpConnectionStatusEvent = std::function<void(void* Sender, TvqHttpConnectionStatus Status)>;
using TvqHttpDownloadItemPtr = std::shared_ptr<TvqHttpDownloadItem>;

// The action that reports an item's state.
TvqHttpDownloadItemAction ActionForState(TvqHttpDownloadItemState state);

class TvqHttpDownloadItem {
 public:
  TvqHttpDownloadItem(TvqHttpDownloadItems* aOwner, TvqHttpDownloadItemEvent aEventProcedure,
                      const std::string& aTagName, const std::string& aURL, const std::string& aFileName);
  ~TvqHttpDownloadItem();

  TvqHttpDownloadItemEvent EventProcedure() const;
  void SetEventProcedure(TvqHttpDownloadItemEvent value);
  std::string FileName() const;
  void SetFileName(const std::string& value);
  const std::string& TagName() const { return FTagName; }
  TvqHttpDownloadItems* Owner() const { return FOwner; }
  int Index() const { return FIndex; }
  bool isRemoving() const { return FisRemoving; }
  int ErrorCount() const { return FErrorCount; }
  RtcByteArray ReceivedData() const;
  int64_t ReceivedSize() const { return FReceivedSize; }
  int64_t TotalSize() const { return FTotalSize; }
  const std::string& URL() const { return FURL; }
  TvqHttpDownloadItemState State() const { return FState; }

  // Parts of an "http://host[:port]/path" URL; empty for any other URL.
  std::string ServerAddr() const;
  std::string ServerPort() const;
  std::string ServerFileName() const;
  // The temporary file the body is written to.
  std::string TempFileName() const;

  void Reset();
  // Stores received bytes (into the temporary file when there is a file name). Returns false
  // when they could not be written: the attempt has failed and the bytes are dropped, so a
  // disk that keeps failing never makes the item hold the download in memory.
  bool AddReceivedData(const RtcByteArray& aData);

 private:
  friend class TvqHttpDownloadItems;
  friend class TvqHttpDownloader;
  void SetState(TvqHttpDownloadItemState state);
  bool WriteChunk(const std::string& fileName, const RtcByteArray& data);
  // Moves the temporary file onto the target and marks the item complete.
  void Finish();
  // The queue let the item go: close and delete its unfinished temporary file.
  void Abandon();
  void CloseFile();

  std::atomic<TvqHttpDownloadItems*> FOwner;  // cleared when the queue lets the item go
  std::atomic<bool> FisRemoving{false};
  std::atomic<int> FErrorCount{0};
  mutable std::mutex FDataLock;  // FReceivedData, FFileName, FEventProcedure, the open file
  RtcByteArray FReceivedData;
  std::atomic<int64_t> FReceivedSize{0};
  std::atomic<int64_t> FTotalSize{0};
  const std::string FURL;
  std::atomic<TvqHttpDownloadItemState> FState{download_Waiting};
  std::atomic<int> FIndex{-1};
  TvqHttpDownloadItemEvent FEventProcedure;
  std::string FFileName;
  const std::string FTagName;
  int FFile = -1;  // the temporary file while a download writes it
};

class TvqHttpDownloadItems {
 public:
  // aWait: a bounded wait that keeps UI events going on the UI thread.
  using WaitFunc = std::function<bool(const std::function<bool()>& condition, int timeoutMs)>;
  TvqHttpDownloadItems(TvqHttpDownloadItemEvent aOnItemEvent, WaitFunc aWait);
  // Marks itself destroying and frees every item without waiting.
  ~TvqHttpDownloadItems();

  int Count() const;
  TvqHttpDownloadItemPtr pItems(int index) const;
  std::vector<TvqHttpDownloadItemPtr> Snapshot() const;

  TvqHttpDownloadItemPtr Add(TvqHttpDownloadItemEvent aEventProcedure, const std::string& aTagName,
                             const std::string& aURL, const std::string& aFileName);
  TvqHttpDownloadItemPtr Get(const std::string& aTagName) const;
  // Throws std::out_of_range for an index outside the list.
  void Remove(int aIndex);
  void Clear();
  bool isDestroying() const { return FisDestroying; }

  std::atomic<int> PostedRemoveCount{0};

 private:
  friend class TvqHttpDownloadItem;
  friend class TvqHttpDownloader;
  void DeleteItem(TvqHttpDownloadItem* item);
  void ItemChanged(TvqHttpDownloadItem* item);
  void Report(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action);
  TvqHttpDownloadItemPtr Find(TvqHttpDownloadItem* item) const;

  mutable std::recursive_mutex FCS;
  std::atomic<bool> FisDestroying{false};
  std::vector<TvqHttpDownloadItemPtr> FItems;
  TvqHttpDownloadItemEvent FOnItemEvent;
  WaitFunc FWait;
};

class TvqHttpDownloader {
 public:
  // GUI events go through the dispatcher (default: the process-wide one).
  explicit TvqHttpDownloader(std::shared_ptr<vq::UiDispatcher> dispatcher = vq::CurrentUiDispatcher());
  ~TvqHttpDownloader();  // Destroy
  TvqHttpDownloader(const TvqHttpDownloader&) = delete;
  TvqHttpDownloader& operator=(const TvqHttpDownloader&) = delete;

  TvqHttpDownloadItemPtr Download(TvqHttpDownloadItemEvent aEventProcedure, const std::string& aTagName,
                                  const std::string& aURL, const std::string& aFileName);
  void Cancel(const TvqHttpDownloadItemPtr& aItem);
  TvqHttpDownloadItemPtr GetFromTagName(const std::string& aTagName) const;
  void Clear();

  // Set the handlers before the first Download.
  TvqHttpDownloadItemEvent OnItemEvent;
  TvqHttpDownloadItemEvent OnItemEventGUI;
  TvqHttpConnectionStatusEvent OnStatus;
  TvqHttpConnectionStatusEvent OnStatusGUI;

  int Count() const;
  int ErrorCount() const { return FErrorCount; }
  std::string ErrorMsg() const;
  TvqHttpConnectionStatus Status() const { return FStatus; }
  // The transport the next connection uses (rotates after repeated failures).
  vq::HttpTransport Transport() const { return FConn->Transport(); }
  // Time-outs of the connection (the watchdog counts its own ticks).
  void SetTimeouts(const vq::HttpTimeouts& timeouts) { FConn->SetTimeouts(timeouts); }

 private:
  struct TTimerJob;
  void CreateConnection();
  void SetStatus(TvqHttpConnectionStatus s);
  void PostStatus(TvqHttpConnectionStatus shown, TvqHttpConnectionStatus real);
  void StartQueue();
  void RunStart();
  void OpenConnection();
  void CloseConnection();
  void CloseConnectionLocked();
  void DataReceived();
  void TimerTick();
  void EnableTimer();
  void DropWorkingItem();
  TvqHttpDownloadItemPtr WorkingItem() const;
  void ItemEvent(void* sender, TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action);
  void ItemAdded(TvqHttpDownloadItem* item);
  void ItemChangedEvent(TvqHttpDownloadItem* item);
  void ItemRemoved(TvqHttpDownloadItem* item);
  void CallItem(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action);
  void CallHandler(const TvqHttpDownloadItemEvent& handler, TvqHttpDownloadItem* item,
                   TvqHttpDownloadItemAction action);
  bool PostGui(std::function<void()> job);
  bool Wait(const std::function<bool()>& condition, int timeoutMs);
  // Waits for the GUI jobs posted so far; other than in destruction it ends when that begins.
  void WaitForPostedJobs(bool evenWhileDestroying = false);
  bool HasGui() const { return OnItemEventGUI && FDispatcher; }

  mutable std::recursive_mutex FCS;
  std::recursive_mutex FConnLock;  // one open/close of the connection at a time
  std::atomic<bool> FisDestroying{false};
  std::atomic<bool> FisStarting{false};
  std::unique_ptr<TvqHttpDownloadItems> FItems;
  std::atomic<uint32_t> FRunningTime{1};
  std::unique_ptr<vq::HttpClientConnection> Conn;
  std::unique_ptr<vq::HttpDataRequest> DataRq;
  vq::HttpClientConnection* FConn = nullptr;
  std::atomic<uint32_t> LastConnectionTry{0}, LastDataIn{0}, LastStatus{0};
  std::unique_ptr<vq::PeriodicTimer> FTimer;
  std::atomic<int> PostedOnAdd{0}, PostedOnChange{0}, PostedJobCount{0};
  std::atomic<bool> FChangeJobPending{false};
  std::unique_ptr<vq::JobWorker> Job_Start;
  std::atomic<bool> GUIConnected{false};
  std::atomic<int> FErrorCount{0};
  std::string FErrorMsg;
  std::atomic<TvqHttpConnectionStatus> FStatus{httpConn_Closed};
  TvqHttpDownloadItemPtr FWorkingItem;
  std::shared_ptr<vq::UiDispatcher> FDispatcher;
  std::shared_ptr<TvqHttpDownloaderLife> FLife;
};
