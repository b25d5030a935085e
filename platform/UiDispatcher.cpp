/*
 * Holds the process-wide dispatcher slot and builds a blocking Invoke on top of any Post. Also
 * provides EventLoopDispatcher, a queue guarded by FLock and drained by Loop or ProcessPending,
 * with jobs always run with the lock released. Invoke shares a TInvokeState with the job it posts.
 * The job finishes that state when it runs, and a guard the job carries finishes it when the job
 * is destroyed unrun, so the waiting caller always wakes, at the latest at its timeout.
 */
#include "platform/UiDispatcher.h"

#include <atomic>
#include <iostream>

namespace vq {
namespace {

// Guards the slot read and written by SetUiDispatcher and CurrentUiDispatcher.
std::mutex GDispatcherLock;
std::shared_ptr<UiDispatcher> GDispatcher;

// Shared between Invoke and the job it posts. The job's destructor tells Invoke when the job
// was dropped without running, so Invoke never waits on a dispatcher that is gone.
struct TInvokeState {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  bool Ran = false;
  std::exception_ptr Error;

  // The first call wins; later ones return at once. So the guard's call after a job has run cannot
  // overwrite Ran = true or the error.
  void Finish(bool ran, std::exception_ptr error) {
    std::lock_guard guard(Lock);
    if (Finished) return;
    Finished = true;
    Ran = ran;
    Error = error;
    Done.notify_all();
  }
};

// Owned only through the job's captures. Its destructor runs when the last copy of the job is
// destroyed; after a run that is a no-op, and for a dropped job it records Ran = false.
struct TInvokeGuard {
  std::shared_ptr<TInvokeState> State;
  ~TInvokeGuard() {
    if (State) State->Finish(false, nullptr);
  }
};

// Waits on an internal condition variable in slices so a condition that changes without a
// notification is still seen promptly, without spinning.
constexpr auto kWaitSlice = std::chrono::milliseconds(5);

// Clamps so that now + timeout cannot overflow; kNoLimit therefore maps to time_point::max(), an
// unbounded wait.
std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::time_point::max() - now))
    return std::chrono::steady_clock::time_point::max();
  return now + timeout;
}

}  // namespace

// On the UI thread fn runs inline and its exceptions propagate directly. Elsewhere, fn is copied
// into the job because a timed-out Invoke may return before the job runs.
bool UiDispatcher::Invoke(const Job& fn, std::chrono::milliseconds timeout) {
  if (IsMainThread()) {
    fn();
    return true;
  }
  auto state = std::make_shared<TInvokeState>();
  auto guard = std::make_shared<TInvokeGuard>();
  guard->State = state;
  const bool posted = Post([fn, state, guard]() mutable {
    std::exception_ptr error;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    state->Finish(true, error);
  });
  guard.reset();  // the queued job now holds the only reference
  if (!posted) return false;
  std::unique_lock lock(state->Lock);
  // Timing out returns false; the job stays queued and may still run later.
  if (!state->Done.wait_until(lock, DeadlineAfter(timeout), [&] { return state->Finished; })) return false;
  if (state->Error) std::rethrow_exception(state->Error);
  return state->Ran;
}

void SetUiDispatcher(std::shared_ptr<UiDispatcher> dispatcher) {
  std::lock_guard guard(GDispatcherLock);
  GDispatcher = std::move(dispatcher);
}

std::shared_ptr<UiDispatcher> CurrentUiDispatcher() {
  std::lock_guard guard(GDispatcherLock);
  return GDispatcher;
}

// Until Loop or ProcessPending runs on another thread, the creating thread counts as the UI
// thread.
EventLoopDispatcher::EventLoopDispatcher() : FOwner(std::this_thread::get_id()) {}

EventLoopDispatcher::~EventLoopDispatcher() { Close(); }

// After Close this returns false and fn is destroyed when Post returns; for an Invoke job, that
// finishes its state with Ran = false.
bool EventLoopDispatcher::Post(Job fn) {
  {
    std::lock_guard guard(FLock);
    if (FClosed) return false;
    FJobs.push_back(std::move(fn));
    FWake.notify_all();  // under the lock: the job may destroy the loop once it runs
  }
  return true;
}

bool EventLoopDispatcher::IsMainThread() const {
  std::lock_guard guard(FLock);
  return FOwner == std::this_thread::get_id();
}

void EventLoopDispatcher::SetExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard guard(FLock);
  FOnException = std::move(handler);
}

// The handler is copied under the lock and called outside it, so a handler may call
// SetExceptionHandler or Post without deadlock.
void EventLoopDispatcher::RunJob(Job& job) {
  try {
    job();
  } catch (...) {
    std::function<void(std::exception_ptr)> handler;
    {
      std::lock_guard guard(FLock);
      handler = FOnException;
    }
    if (handler) {
      handler(std::current_exception());
    } else {
      try {
        throw;
      } catch (const std::exception& e) {
        std::cerr << "UI job failed: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "UI job failed\n";
      }
    }
  }
}

// Claims the calling thread as owner. With a condition, the condition is tested before each job
// and each wake, without the lock held so it may call Post. Stop does not end a condition wait and
// stays set for the next Run. The deadline is checked only when the queue is empty. When waiting
// on a condition, waits last at most one 5 ms slice.
bool EventLoopDispatcher::Loop(std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>* condition) {
  std::unique_lock lock(FLock);
  FOwner = std::this_thread::get_id();
  for (;;) {
    if (condition) {
      lock.unlock();
      const bool met = (*condition)();
      lock.lock();
      if (met) return true;
    }
    if (FStop && !condition) {
      FStop = false;
      return false;
    }
    if (!FJobs.empty()) {
      Job job = std::move(FJobs.front());
      FJobs.pop_front();
      lock.unlock();
      RunJob(job);
      job = nullptr;  // release captures outside the lock
      lock.lock();
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto until = deadline;
    if (condition && deadline - now > kWaitSlice) until = now + kWaitSlice;
    FWake.wait_until(lock, until);
  }
}

// Returns on Stop or Close, since Close also sets FStop.
void EventLoopDispatcher::Run() { Loop(std::chrono::steady_clock::time_point::max(), nullptr); }

void EventLoopDispatcher::RunFor(std::chrono::milliseconds duration) { Loop(DeadlineAfter(duration), nullptr); }

// Swapping the queue out means jobs posted while the batch runs wait for the next call. The count
// includes jobs that threw.
size_t EventLoopDispatcher::ProcessPending() {
  std::deque<Job> batch;
  {
    std::lock_guard guard(FLock);
    FOwner = std::this_thread::get_id();
    batch.swap(FJobs);
  }
  const size_t count = batch.size();
  for (Job& job : batch) {
    RunJob(job);
    job = nullptr;
  }
  return count;
}

// On the owner thread, queued jobs keep running while waiting; the trailing condition() reports
// the last value when the deadline ends the loop. Other threads poll in 5 ms sleeps.
bool EventLoopDispatcher::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  if (IsMainThread()) return Loop(deadline, &condition) || condition();
  while (!condition()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitSlice, deadline - now));
  }
  return true;
}

void EventLoopDispatcher::Stop() {
  {
    std::lock_guard guard(FLock);
    FStop = true;
  }
  FWake.notify_all();
}

// Also sets FStop, so a running Run returns. Dropped Invoke jobs, when destroyed, finish their
// state with Ran = false.
void EventLoopDispatcher::Close() {
  std::deque<Job> dropped;
  {
    std::lock_guard guard(FLock);
    FClosed = true;
    FStop = true;
    dropped.swap(FJobs);
  }
  FWake.notify_all();
  // Jobs are destroyed outside the lock: their captures may post or invoke again.
}

size_t EventLoopDispatcher::PendingCount() const {
  std::lock_guard guard(FLock);
  return FJobs.size();
}

}  // namespace vq
