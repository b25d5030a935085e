/*
 * Each Start makes a fresh TRun and thread. Stop takes both out under FLock, sets the run's Stop
 * flag, wakes it, and then joins the thread, or detaches it when called from the job. ThreadMain
 * waits one interval on Wake, returns as soon as Stop is set, and runs the job with the run's lock
 * released.
 */
#include "platform/PeriodicTimer.h"

#include <iostream>

namespace vq {

PeriodicTimer::~PeriodicTimer() { Stop(); }

void PeriodicTimer::Start(std::chrono::milliseconds interval, Job job) {
  Stop();
  // Intervals below 1 ms become 1 ms, so a zero interval cannot spin.
  if (interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
  auto run = std::make_shared<TRun>();
  std::lock_guard guard(FLock);
  FRun = run;
  FThread = std::thread(&PeriodicTimer::ThreadMain, run, interval, std::move(job));
}

void PeriodicTimer::Stop() {
  std::shared_ptr<TRun> run;
  std::thread thread;
  {
    std::lock_guard guard(FLock);
    run = std::move(FRun);
    thread = std::move(FThread);
  }
  if (!run) return;
  {
    std::lock_guard guard(run->Lock);
    run->Stop = true;
  }
  run->Wake.notify_all();
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // stopped from its own job: the thread ends when the job returns
  else if (thread.joinable())
    thread.join();
}

bool PeriodicTimer::Running() const {
  std::lock_guard guard(FLock);
  return FRun != nullptr;
}

bool PeriodicTimer::IsTimerThread() const {
  std::lock_guard guard(FLock);
  return FThread.get_id() == std::this_thread::get_id();
}

void PeriodicTimer::ThreadMain(std::shared_ptr<TRun> run, std::chrono::milliseconds interval, Job job) {
  std::unique_lock lock(run->Lock);
  for (;;) {
    if (run->Wake.wait_for(lock, interval, [&] { return run->Stop; })) return;
    lock.unlock();
    // A failed run is logged and the timer keeps going.
    try {
      job();
    } catch (const std::exception& e) {
      std::cerr << "timer job failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "timer job failed\n";
    }
    lock.lock();
  }
}

}  // namespace vq
