// Item events: direct handlers, GUI jobs on the UI thread, and the bounded waits between them.
#include <thread>

#include "vqHttpDownloader.h"

void TvqHttpDownloader::CallHandler(const TvqHttpDownloadItemEvent& handler, TvqHttpDownloadItem* item,
                                    TvqHttpDownloadItemAction action) {
  if (!handler) return;
  try {
    handler(this, item, action);
  } catch (...) {
  }
}

void TvqHttpDownloader::CallItem(TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
  // Calls a copy of the item's own handler, taken under the item's lock.
  CallHandler(item->EventProcedure(), item, action);
}

bool TvqHttpDownloader::PostGui(std::function<void()> job) {
  // The job keeps the life token: after destruction it does nothing at all.
  auto life = FLife;
  // The life token keeps this check valid after the downloader is freed.
  const bool posted = FDispatcher && FDispatcher->Post([life, job] {
    std::lock_guard guard(life->Lock);
    if (life->Alive) job();
  });
  if (!posted) job();  // no UI loop to run it: run it here so that no counter stays up
  return posted;
}

// On the main thread the dispatcher's WaitFor keeps UI events running, so GUI jobs posted from
// other threads can still finish. Elsewhere the condition is polled every 16 ms. Returns false
// when the time runs out.
bool TvqHttpDownloader::Wait(const std::function<bool()>& condition, int timeoutMs) {
  if (FDispatcher && FDispatcher->IsMainThread())
    return FDispatcher->WaitFor(condition, std::chrono::milliseconds(timeoutMs));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  return true;
}

void TvqHttpDownloader::WaitForPostedJobs(bool evenWhileDestroying) {
  auto stop = [this, evenWhileDestroying] { return FisDestroying && !evenWhileDestroying; };
  // Add and change jobs get up to 10 s, then all posted jobs up to 30 s.
  Wait([this, stop] { return (PostedOnAdd <= 0 && PostedOnChange <= 0) || stop(); }, 10000);
  Wait([this, stop] { return PostedJobCount <= 0 || stop(); }, 30000);
}

void TvqHttpDownloader::ItemEvent(void*, TvqHttpDownloadItem* item, TvqHttpDownloadItemAction action) {
  switch (action) {
    case dia_Add: ItemAdded(item); break;
    case dia_Remove: ItemRemoved(item); break;
    default: ItemChangedEvent(item); break;
  }
}

void TvqHttpDownloader::ItemAdded(TvqHttpDownloadItem* item) {
  CallHandler(OnItemEvent, item, dia_Add);
  if (HasGui()) {
    ++PostedJobCount;
    ++PostedOnAdd;
    // The shared pointer keeps the item alive while the job waits in the UI queue.
    auto keep = FItems->Find(item);
    PostGui([this, keep, item] {
      if (!FisDestroying) {
        CallHandler(OnItemEventGUI, item, dia_Add);
        CallItem(item, dia_Add);
      }
      --PostedOnAdd;
      --PostedJobCount;
      // The timer starts once the GUI has seen the add.
      EnableTimer();
    });
  } else {
    CallItem(item, dia_Add);
    EnableTimer();
  }
}

void TvqHttpDownloader::ItemChangedEvent(TvqHttpDownloadItem* item) {
  // One change job at a time: it reports the item's state when it runs, so changes that come
  // while it waits are not lost, only merged.
  if (HasGui() && !FChangeJobPending.exchange(true)) {
    ++PostedJobCount;
    ++PostedOnChange;
    auto keep = FItems->Find(item);
    PostGui([this, keep, item] {
      // Cleared before the handlers run, so a change made during them posts a new job.
      FChangeJobPending = false;
      if (!FisDestroying && keep) {
        const auto action = ActionForState(item->State());
        CallHandler(OnItemEventGUI, item, action);
        CallItem(item, action);
      }
      --PostedOnChange;
      --PostedJobCount;
    });
  } else {
    CallItem(item, ActionForState(item->State()));
  }
  // OnItemEvent is called directly for every change, with only two actions: completed or
  // downloading.
  CallHandler(OnItemEvent, item, item->State() == download_Completed ? dia_Completed : dia_Downloading);
}

void TvqHttpDownloader::ItemRemoved(TvqHttpDownloadItem* item) {
  // Holds the item so it outlives the GUI job even after the queue has erased it.
  auto keep = FItems->Find(item);
  if (FisDestroying) {
    FItems->DeleteItem(item);
    return;
  }
  // Pending add and change jobs get up to 30 s, so the removal is not reported before them.
  Wait([this] { return (PostedOnAdd <= 0 && PostedOnChange <= 0) || FisDestroying; }, 30000);
  {
    std::lock_guard guard(FCS);
    // RunStart must not pick up an item that is being removed.
    if (FWorkingItem.get() == item) FWorkingItem.reset();
  }
  if (HasGui()) {
    ++PostedJobCount;
    PostGui([this, keep, item] {
      if (FisDestroying) {
        if (FItems) FItems->DeleteItem(item);
        --PostedJobCount;
        return;
      }
      // In the GUI path OnItemEventGUI is called first, then OnItemEvent, then the item's own
      // handler, and only after that is the item deleted.
      CallHandler(OnItemEventGUI, item, dia_Remove);
      CallHandler(OnItemEvent, item, dia_Remove);
      CallItem(item, dia_Remove);
      FItems->DeleteItem(item);
      --PostedJobCount;
      EnableTimer();
    });
  } else {
    CallItem(item, dia_Remove);
    CallHandler(OnItemEvent, item, dia_Remove);
    FItems->DeleteItem(item);
    // Without a GUI the next file starts at once; the GUI path enables the timer instead, and its
    // watchdog restarts the queue.
    StartQueue();
  }
}
