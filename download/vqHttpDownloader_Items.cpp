// The queue and its items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/vqUtils.h"
#include "vqHttpDownloader.h"

namespace fs = std::filesystem;

namespace {

std::string AsciiLower(std::string s) {
  // Only A to Z are changed, so the result does not depend on the locale.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

constexpr std::string_view kHttp = "http://";

// The text after "http://", or nullopt for any other URL.
std::optional<std::string> AfterScheme(const std::string& url) {
  if (AsciiLower(url.substr(0, kHttp.size())) != kHttp) return std::nullopt;
  return url.substr(kHttp.size());
}

}  // namespace

TvqHttpDownloadItemAction ActionForState(TvqHttpDownloadItemState state) {
  switch (state) {
    case download_Progress: return dia_Downloading;
    case download_Error: return dia_Error;
    case download_Completed: return dia_Completed;
    // Waiting, WaitingForConnection and Paused all report as dia_Changed.
    default: return dia_Changed;
  }
}

// ---- TvqHttpDownloadItem ---------------------------------------------------------------------

TvqHttpDownloadItem::TvqHttpDownloadItem(TvqHttpDownloadItems* aOwner, TvqHttpDownloadItemEvent aEventProcedure,
                                         const std::string& aTagName, const std::string& aURL,
                                         const std::string& aFileName)
    : FOwner(aOwner), FURL(aURL), FEventProcedure(std::move(aEventProcedure)), FFileName(aFileName),
      FTagName(aTagName) {
  if (FFileName.empty()) {
    const std::string path = ServerFileName();
    if (path.find('?') == std::string::npos) FFileName = path.substr(path.rfind('/') + 1);
  }
}

// Only closes the file; deleting an unfinished temporary file is left to Abandon.
TvqHttpDownloadItem::~TvqHttpDownloadItem() { CloseFile(); }

TvqHttpDownloadItemEvent TvqHttpDownloadItem::EventProcedure() const {
  std::lock_guard guard(FDataLock);
  return FEventProcedure;
}

void TvqHttpDownloadItem::SetEventProcedure(TvqHttpDownloadItemEvent value) {
  std::lock_guard guard(FDataLock);
  FEventProcedure = std::move(value);
}

std::string TvqHttpDownloadItem::FileName() const {
  std::lock_guard guard(FDataLock);
  return FFileName;
}

void TvqHttpDownloadItem::SetFileName(const std::string& value) {
  {
    std::lock_guard guard(FDataLock);
    if (value == FFileName) return;
    FFileName = value;
  }
  // Reported outside the lock and only when the name really changed.
  if (auto* owner = FOwner.load()) owner->ItemChanged(this);
}

RtcByteArray TvqHttpDownloadItem::ReceivedData() const {
  std::lock_guard guard(FDataLock);
  return FReceivedData;
}

std::string TvqHttpDownloadItem::ServerAddr() const {
  const auto rest = AfterScheme(FURL);
  if (!rest) return {};
  const size_t colon = rest->find(':');
  return rest->substr(0, colon != std::string::npos ? colon : rest->find('/'));
}

std::string TvqHttpDownloadItem::ServerPort() const {
  const auto rest = AfterScheme(FURL);
  if (!rest) return {};
  const size_t colon = rest->find(':');
  if (colon == std::string::npos) return "80";
  const size_t slash = rest->find('/', colon);
  return rest->substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
}

std::string TvqHttpDownloadItem::ServerFileName() const {
  const auto rest = AfterScheme(FURL);
  if (!rest) return {};
  const size_t slash = rest->find('/');
  return slash == std::string::npos ? *rest : rest->substr(slash);
}

std::string TvqHttpDownloadItem::TempFileName() const { return FileName() + ".dwn"; }

void TvqHttpDownloadItem::Reset() {
  std::lock_guard guard(FDataLock);
  FReceivedData.clear();
  FReceivedData.shrink_to_fit();
  FReceivedSize = 0;
  FTotalSize = 0;
  // With the size at 0 and the file closed, the next write deletes the old temporary file and
  // starts it afresh.
  CloseFile();
}

void TvqHttpDownloadItem::CloseFile() {
  if (FFile >= 0) ::close(FFile);
  FFile = -1;
}

// The caller holds FDataLock. Each chunk is written at offset FReceivedSize, so chunks land in
// order; a chunk written at size 0 begins a new file.
bool TvqHttpDownloadItem::WriteChunk(const std::string& fileName, const RtcByteArray& data) {
  const std::string temp = fileName + ".dwn";
  if (FReceivedSize == 0) {
    CloseFile();
    ::unlink(temp.c_str());  // a stale file of an earlier attempt
  }
  if (FFile < 0) {
    const fs::path parent = fs::path(fileName).parent_path();
    if (!parent.empty()) CreateFolders(parent.string());
    FFile = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (FFile < 0) return false;
  }
  size_t done = 0;
  // Short writes continue from where they stopped: if 6 of 10 bytes go out, the next pwrite writes
  // the other 4 at offset + 6. Interrupted writes are retried.
  while (done < data.size()) {
    const ssize_t n = ::pwrite(FFile, data.data() + done, data.size() - done,
                               static_cast<off_t>(FReceivedSize + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TvqHttpDownloadItem::AddReceivedData(const RtcByteArray& aData) {
  bool complete = false;
  {
    std::lock_guard guard(FDataLock);
    // A cleared owner means Abandon ran, so nothing more may be written for this item.
    if (FOwner.load() == nullptr) return false;  // removed: nothing may be written any more
    if (!FFileName.empty()) {
      // Bytes kept from before go out first; otherwise the new ones are written as they are.
      // Bytes held in memory (kept before a file name was set) start at offset 0.
      if (!FReceivedData.empty()) {
        FReceivedSize = 0;
        FReceivedData.insert(FReceivedData.end(), aData.begin(), aData.end());
      }
      const RtcByteArray& pending = FReceivedData.empty() ? aData : FReceivedData;
      const size_t length = pending.size();
      if (!WriteChunk(FFileName, pending)) {
        // Keeping the bytes for a later try would let a failing disk fill the memory with the
        // whole download; the attempt fails and starts over instead.
        FReceivedData.clear();
        FReceivedData.shrink_to_fit();
        CloseFile();
        return false;
      }
      // The size grows only after the whole chunk is on disk, so it is always the next write
      // offset.
      FReceivedSize += static_cast<int64_t>(length);
      FReceivedData.clear();
    } else {
      FReceivedData.insert(FReceivedData.end(), aData.begin(), aData.end());
      FReceivedSize = static_cast<int64_t>(FReceivedData.size());
    }
    // For example, a total of 1000 completes once 1000 bytes are stored; a total of 0 never
    // completes here.
    complete = FTotalSize > 0 && FReceivedSize == FTotalSize;
  }
  // Finish and ItemChanged run handlers, so they are called after the lock is released.
  if (complete)
    Finish();
  else if (auto* owner = FOwner.load())
    owner->ItemChanged(this);
  return true;
}

void TvqHttpDownloadItem::Finish() {
  {
    std::lock_guard guard(FDataLock);
    CloseFile();
    if (!FFileName.empty()) {
      std::error_code ec;
      // symlink_status makes a dangling link at the target count as present, so it is removed too.
      if (fs::exists(fs::symlink_status(FFileName, ec))) DeleteFileForced(FFileName);
      fs::rename(FFileName + ".dwn", FFileName, ec);  // errors ignored: the state machine goes on
    }
  }
  // Set outside the lock because SetState reports to the queue.
  SetState(download_Completed);
}

void TvqHttpDownloadItem::Abandon() {
  std::lock_guard guard(FDataLock);
  // Cleared first, so AddReceivedData refuses further bytes and no more changes are reported. A
  // completed item keeps its file.
  FOwner = nullptr;
  CloseFile();
  if (!FFileName.empty() && FState != download_Completed) ::unlink((FFileName + ".dwn").c_str());
}

void TvqHttpDownloadItem::SetState(TvqHttpDownloadItemState state) {
  TvqHttpDownloadItemState old = FState;
  // compare_exchange_weak reloads old on failure, so the checks run again against the current
  // state.
  do {
    if (old == state || old == download_Completed) return;  // completion is final
  } while (!FState.compare_exchange_weak(old, state));
  // Counted once for each move into the error state.
  if (state == download_Error) ++FErrorCount;
  if (auto* owner = FOwner.load()) owner->ItemChanged(this);
}

// ---- TvqHttpDownloadItems --------------------------------------------------------------------

TvqHttpDownloadItems::TvqHttpDownloadItems(TvqHttpDownloadItemEvent aOnItemEvent, WaitFunc aWait)
    : FOnItemEvent(std::move(aOnItemEvent)), FWait(std::move(aWait)) {}

TvqHttpDownloadItems::~TvqHttpDownloadItems() {
  // The items are swapped out under the lock and abandoned outside it; no events are reported for
  // them.
  FisDestroying = true;
  std::vector<TvqHttpDownloadItemPtr> items;
  {
    std::lock_guard guard(FCS);
    items.swap(FItems);
  }
  for (auto& item : items) {
    item->FisRemoving = true;
    item->Abandon();
  }
}

int TvqHttpDownloadItems::Count() const {
  std::lock_guard guard(FCS);
  return static_cast<int>(FItems.size());
}

TvqHttpDownloadItemPtr TvqHttpDownloadItems::pItems(int index) const {
  std::lock_guard guard(FCS);
  // An index outside the list gives nullptr instead of throwing.
  if (index < 0 || index >= static_cast<int>(FItems.size())) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

std::vector<TvqHttpDownloadItemPtr> TvqHttpDownloadItems::Snapshot() const {
  std::lock_guard guard(FCS);
  return FItems;
}

TvqHttpDownloadItemPtr TvqHttpDownloadItems::Find(TvqHttpDownloadItem* item) const {
  std::lock_guard guard(FCS);
  for (const auto& p : FItems)
    if (p.get() == item) return p;
  return nullptr;
}

TvqHttpDownloadItemPtr TvqHttpDownloadItems::Get(const std::string& aTagName) const {
  // Tags match trimmed and ignoring case, searching from the end, so the latest item with a tag
  // wins; an empty tag matches nothing.
  const std::string tag = AsciiLower(Trim(aTagName));
  if (tag.empty()) return nullptr;
  std::lock_guard guard(FCS);
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    if (AsciiLower((*it)->TagName()) == tag) return *it;
  return nullptr;
}

TvqHttpDownloadItemPtr TvqHttpDownloadItems::Add(TvqHttpDownloadItemEvent aEventProcedure,
                                                 const std::string& aTagName, const std::string& aURL,
                                                 const std::string& aFileName) {
  TvqHttpDownloadItemPtr item;
  {
    std::lock_guard guard(FCS);
    // The recursive mutex lets Get lock again here. A duplicate tag returns the existing item and
    // reports no event.
    if (auto existing = Get(aTagName)) return existing;
    item = std::make_shared<TvqHttpDownloadItem>(this, std::move(aEventProcedure), aTagName, aURL, aFileName);
    // An item's index is its position in the list; DeleteItem keeps the indices in step.
    item->FIndex = static_cast<int>(FItems.size());
    FItems.push_back(item);
  }
  Report(item.get(), dia_Add);
  return item;
}

void TvqHttpDownloadItems::Remove(int aIndex) {
  TvqHttpDownloadItemPtr item;
  {
    std::lock_guard guard(FCS);
    if (aIndex < 0 || aIndex >= static_cast<int>(FItems.size()))
      throw std::out_of_range("TvqHttpDownloadItems.Remove: index out of range");
    item = FItems[static_cast<size_t>(aIndex)];
    // A second Remove of the same item returns quietly.
    if (item->FisRemoving) return;
    // Raised here and lowered in DeleteItem, so the wait below lasts until a deferred deletion has
    // run, or up to 10 s.
    ++PostedRemoveCount;
    item->FisRemoving = true;
  }
  if (FOnItemEvent)
    Report(item.get(), dia_Remove);
  else
    DeleteItem(item.get());
  if (FWait) FWait([this] { return PostedRemoveCount <= 0 || FisDestroying; }, 10000);
}

void TvqHttpDownloadItems::Clear() {
  if (FWait) FWait([this] { return PostedRemoveCount <= 0 || FisDestroying; }, 10000);
  // Removes from the end so the lower indices stay valid. The count is checked again because the
  // list may shrink meanwhile, and any exception is ignored.
  for (int i = Count() - 1; i >= 0; --i) {
    try {
      if (i < Count()) Remove(i);
    } catch (...) {
    }
  }
}

void TvqHttpDownloadItems::DeleteItem(TvqHttpDownloadItem* item) {
  TvqHttpDownloadItemPtr keep;
  {
    std::lock_guard guard(FCS);
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& p) { return p.get() == item; });
    if (it != FItems.end()) {
      keep = *it;
      it = FItems.erase(it);
      // Later items move down by one: removing index 1 of 4 turns indices 2 and 3 into 1 and 2.
      for (; it != FItems.end(); ++it) (*it)->FIndex = (*it)->FIndex - 1;
    }
  }
  // Lowered even when the item was no longer listed.
  --PostedRemoveCount;
  if (keep) {
    keep->FIndex = -1;
    // Abandoned outside the lock, which closes the file and deletes an unfinished temporary file.
    keep->Abandon();
  }
}

void TvqHttpDownloadItems::ItemChanged(TvqHttpDownloadItem* item) { Report(item, ActionForState(item->State())); }

void TvqHttpDownloadItems::Report(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
  // Exceptions from the handler are swallowed, so item code never sees them.
  if (!FOnItemEvent) return;
  try {
    FOnItemEvent(this, item, action);
  } catch (...) {
  }
}
