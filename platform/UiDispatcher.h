#pragma once
// The way core code reaches the UI thread. The program installs one process-wide dispatcher
// (the Qt program its Qt event loop; tests and console programs an EventLoopDispatcher); core
// callbacks never touch the UI directly but post or invoke through it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vq {

class UiDispatcher {
 public:
  using Job = std::function<void()>;
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  virtual ~UiDispatcher() = default;

  // Queues fn to run on the UI thread, after everything posted before it. Returns false when
  // the dispatcher no longer runs jobs (fn is then dropped). A job that is dropped unrun is
  // destroyed, which releases what it captured.
  virtual bool Post(Job fn) = 0;
  // True on the UI thread.
  virtual bool IsMainThread() const = 0;
  // Waits until condition() holds or the timeout passes, keeping UI events going while it
  // waits on the UI thread. Returns the last value of condition().
  virtual bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) = 0;

  // Runs fn on the UI thread and waits for it; inline when called on the UI thread. An
  // exception thrown by fn is rethrown here. Returns false when fn did not run: the dispatcher
  // dropped it, or the timeout passed first (fn may then still run later).
  bool Invoke(const Job& fn, std::chrono::milliseconds timeout = kNoLimit);
};

// The process-wide dispatcher; null until the program sets one.
void SetUiDispatcher(std::shared_ptr<UiDispatcher> dispatcher);
std::shared_ptr<UiDispatcher> CurrentUiDispatcher();

// A plain event loop: the thread that runs it is the UI thread. By default that is the thread
// that created it, until Run/RunFor/ProcessPending is called from another one.
class EventLoopDispatcher : public UiDispatcher {
 public:
  EventLoopDispatcher();
  // Drops the jobs still queued.
  ~EventLoopDispatcher() override;

  bool Post(Job fn) override;
  bool IsMainThread() const override;
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) override;

  // Runs jobs until Stop is called.
  void Run();
  // Runs jobs until the time passes or Stop is called.
  void RunFor(std::chrono::milliseconds duration);
  // Runs the jobs queued now (not those they post); returns how many ran.
  size_t ProcessPending();
  // Makes Run/RunFor return; from any thread. Jobs posted later stay queued for the next run.
  void Stop();
  // Makes the loop refuse new jobs and drops the queued ones (for shutting down).
  void Close();
  size_t PendingCount() const;

  // Where an exception escaping a job goes (default: written to stderr).
  void SetExceptionHandler(std::function<void(std::exception_ptr)> handler);

 private:
  void RunJob(Job& job);
  // Runs queued jobs until the deadline, Stop, or (when untilCondition is set) the condition.
  bool Loop(std::chrono::steady_clock::time_point deadline, const std::function<bool()>* condition);

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<Job> FJobs;
  std::thread::id FOwner;
  bool FStop = false;
  bool FClosed = false;
  std::function<void(std::exception_ptr)> FOnException;
};

}  // namespace vq
