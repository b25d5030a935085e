/*
 * Runs posted jobs one at a time, in posting order, on a thread that shares a TState with the
 * JobWorker through a shared_ptr. Post appends under Lock and signals Wake. ThreadMain takes one
 * job, marks Running, runs it unlocked and signals Idle once the queue is empty. Stop sets
 * Stopping, drops or keeps the queue, and waits on Idle for Ended.
 */
#include "platform/JobWorker.h"

#include <iostream>

namespace vq {

JobWorker::JobWorker(std::string name) : FState(std::make_shared<TState>()) {
  FState->Name = std::move(name);
  FThread = std::thread(&JobWorker::ThreadMain, FState);
}

JobWorker::~JobWorker() {
  // A zero timeout only flags the stop and drops queued jobs; the join below then waits for a
  // running job.
  Stop(std::chrono::milliseconds(0));
  if (IsWorkerThread())
    FThread.detach();  // destroyed by its own job: the thread ends after the job, holding FState
  else
    FThread.join();
}

bool JobWorker::Post(Job job) {
  {
    std::lock_guard guard(FState->Lock);
    if (FState->Stopping) return false;
    FState->Jobs.push_back(std::move(job));
    // Under the lock: once it is released the job may run and even destroy this worker.
    FState->Wake.notify_one();
  }
  return true;
}

bool JobWorker::WaitIdle(std::chrono::milliseconds timeout) {
  if (IsWorkerThread()) return false;
  std::unique_lock lock(FState->Lock);
  return FState->Idle.wait_for(lock, timeout,
                               [&] { return FState->Ended || (FState->Jobs.empty() && !FState->Running); });
}

bool JobWorker::Stop(std::chrono::milliseconds timeout, bool drain) {
  std::deque<Job> dropped;
  {
    std::lock_guard guard(FState->Lock);
    if (!FState->Stopping) {
      FState->Stopping = true;
      FState->Drain = drain;
      if (!drain) dropped.swap(FState->Jobs);
    }
  }
  FState->Wake.notify_all();
  // Dropped jobs are destroyed outside the lock because their captures may run any code, including
  // calls back into this worker.
  dropped.clear();  // captures released outside the lock
  if (IsWorkerThread()) return false;
  std::unique_lock lock(FState->Lock);
  return FState->Idle.wait_for(lock, timeout, [&] { return FState->Ended; });
}

size_t JobWorker::PendingCount() const {
  std::lock_guard guard(FState->Lock);
  return FState->Jobs.size();
}

bool JobWorker::Busy() const {
  std::lock_guard guard(FState->Lock);
  return FState->Running || !FState->Jobs.empty();
}

void JobWorker::SetExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard guard(FState->Lock);
  FState->OnException = std::move(handler);
}

void JobWorker::ThreadMain(std::shared_ptr<TState> state) {
  std::unique_lock lock(state->Lock);
  for (;;) {
    state->Wake.wait(lock, [&] { return state->Stopping || !state->Jobs.empty(); });
    // Only a stop wakes the thread with an empty queue; with Drain set, queued jobs still run
    // until the queue is empty.
    if (state->Jobs.empty() || (state->Stopping && !state->Drain)) break;
    Job job = std::move(state->Jobs.front());
    state->Jobs.pop_front();
    state->Running = true;
    // The handler is copied under the lock, so SetExceptionHandler may replace it while a job
    // runs.
    auto handler = state->OnException;
    lock.unlock();
    try {
      job();
    } catch (...) {
      if (handler)
        handler(std::current_exception());
      else
        std::cerr << "job of worker '" << state->Name << "' failed\n";
    }
    // The job and its captures are destroyed before relocking, for the same reason as in Stop.
    job = nullptr;
    lock.lock();
    state->Running = false;
    if (state->Jobs.empty()) state->Idle.notify_all();
  }
  std::deque<Job> rest;
  rest.swap(state->Jobs);
  state->Ended = true;
  state->Idle.notify_all();
  lock.unlock();
}

}  // namespace vq
