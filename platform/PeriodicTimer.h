#pragma once
// Runs a job on its own background thread every interval, until stopped. The interval counts
// from the end of one run to the start of the next, so a slow job never piles up runs.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vq {

class PeriodicTimer {
 public:
  using Job = std::function<void()>;

  PeriodicTimer() = default;
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // (Re)starts the timer: first run after one interval.
  void Start(std::chrono::milliseconds interval, Job job);
  // Stops at once; waits for a run in progress unless called from the job itself.
  void Stop();
  bool Running() const;
  bool IsTimerThread() const;

 private:
  // One started run; a run stopped from inside its own job ends on its own, holding this.
  struct TRun {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stop = false;
  };
  static void ThreadMain(std::shared_ptr<TRun> run, std::chrono::milliseconds interval, Job job);

  mutable std::mutex FLock;
  std::shared_ptr<TRun> FRun;
  std::thread FThread;
};

}  // namespace vq
