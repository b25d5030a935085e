#pragma once
// A worker thread with a queue of jobs run one after another in posting order.
// Post/WaitIdle/Stop may be called from any thread; the jobs run on the worker thread only.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vq {

class JobWorker {
 public:
  using Job = std::function<void()>;

  explicit JobWorker(std::string name = {});
  // Stops (dropping queued jobs) and joins: a running job is waited for, so jobs must end
  // promptly once their owner asks them to.
  ~JobWorker();
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

  // Queues a job; false (job dropped) once the worker is stopping.
  bool Post(Job job);
  // Waits until the queue is empty and no job runs. On the worker thread itself it returns
  // false at once (waiting there would deadlock).
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Refuses new jobs, drops the queued ones (or runs them first when drain is set) and waits up
  // to timeout for the thread to end. True when it ended; false leaves it to the destructor.
  bool Stop(std::chrono::milliseconds timeout, bool drain = false);

  bool IsWorkerThread() const { return std::this_thread::get_id() == FThread.get_id(); }
  size_t PendingCount() const;
  bool Busy() const;
  const std::string& Name() const { return FState->Name; }

  // Where an exception escaping a job goes (default: written to stderr); runs on the worker.
  void SetExceptionHandler(std::function<void(std::exception_ptr)> handler);

 private:
  // Shared with the thread, so a worker destroyed by its own job stays sound until it ends.
  struct TState {
    std::string Name;
    std::mutex Lock;
    std::condition_variable Wake;  // to the worker: a job or a stop
    std::condition_variable Idle;  // from the worker: idle or ended
    std::deque<Job> Jobs;
    bool Running = false;          // a job is running now
    bool Stopping = false;
    bool Drain = false;
    bool Ended = false;
    std::function<void(std::exception_ptr)> OnException;
  };
  static void ThreadMain(std::shared_ptr<TState> state);

  std::shared_ptr<TState> FState;
  std::thread FThread;
};

}  // namespace vq
