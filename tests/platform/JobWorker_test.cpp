/*
 * Checks the job worker, which runs posted jobs one at a time in posting order on its own thread,
 * and the periodic timer. The tests cover waiting for idle, stopping with and without draining,
 * refusing posts after a stop, surviving jobs that throw or delete the worker, and a timer that
 * stops promptly, including from its own tick.
 */
#include "platform/JobWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "platform/PeriodicTimer.h"
#include "VqTestSupport.h"

using namespace std::chrono_literals;

TEST(JobWorker, RunsJobsInOrderOnItsThreadAndWaitsIdle) {
  vq::JobWorker worker("test");
  std::vector<int> order;
  std::atomic<bool> onWorker{true};
  for (int i = 0; i < 200; ++i)
    worker.Post([&, i] {
      if (!worker.IsWorkerThread()) onWorker = false;
      order.push_back(i);
    });
  ASSERT_TRUE(worker.WaitIdle(5s));
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(onWorker);
  EXPECT_FALSE(worker.IsWorkerThread());
}

TEST(JobWorker, StopDropsOrDrainsQueuedJobsAndRefusesNewOnes) {
  // In both modes a blocking job holds the worker while ten more are queued. Once the job is
  // released, a draining stop runs all ten queued jobs and a plain stop drops them. In both modes
  // the post made after the stop request is refused.
  for (bool drain : {false, true}) {
    vq::JobWorker worker;
    std::promise<void> release, started;
    auto released = release.get_future().share();
    std::atomic<int> ran{0};
    worker.Post([released, &started] {
      started.set_value();
      released.wait();
    });
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    for (int i = 0; i < 10; ++i) worker.Post([&] { ++ran; });
    // A running job blocks the stop until it ends: the bound is reported, not ignored.
    EXPECT_FALSE(worker.Stop(20ms, drain));
    EXPECT_FALSE(worker.Post([&] { ++ran; }));
    release.set_value();
    EXPECT_TRUE(worker.Stop(5s, drain));
    EXPECT_EQ(ran.load(), drain ? 10 : 0) << "drain=" << drain;
  }
}

TEST(JobWorker, SurvivesThrowingJobsAndBeingDestroyedByItsOwnJob) {
  std::atomic<int> errors{0}, after{0};
  {
    vq::JobWorker worker;
    // The handler receives the throw from the first job, and the next job still runs.
    worker.SetExceptionHandler([&](std::exception_ptr) { ++errors; });
    worker.Post([] { throw 1; });
    worker.Post([&] { ++after; });
    ASSERT_TRUE(worker.WaitIdle(5s));
  }
  EXPECT_EQ(errors.load(), 1);
  EXPECT_EQ(after.load(), 1);

  // A job deletes its own worker; the test only needs that job to finish within the bound.
  auto* self = new vq::JobWorker;
  std::promise<void> done;
  self->Post([self, &done] {
    delete self;
    done.set_value();
  });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(PeriodicTimer, TicksUntilStoppedAndStopsPromptly) {
  vq::PeriodicTimer timer;
  std::atomic<int> ticks{0};
  timer.Start(5ms, [&] { ++ticks; });
  EXPECT_TRUE(timer.Running());
  EXPECT_TRUE(vqtest::WaitFor([&] { return ticks >= 3; }, 5s));

  // A long interval must not delay Stop.
  timer.Start(1h, [&] { ++ticks; });
  // The restart replaced the fast tick with an hour interval, yet Stop must return within a
  // second.
  const auto start = std::chrono::steady_clock::now();
  timer.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(timer.Running());
  // No tick may arrive once Stop has returned.
  const int frozen = ticks;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks.load(), frozen);
}

TEST(PeriodicTimer, CanBeStoppedFromItsOwnJob) {
  vq::PeriodicTimer timer;
  std::atomic<int> ticks{0};
  // The job stops the timer on its second tick. Stop from inside the job must return, and no third
  // tick follows.
  timer.Start(1ms, [&] {
    if (++ticks == 2) timer.Stop();
  });
  EXPECT_TRUE(vqtest::WaitFor([&] { return !timer.Running(); }, 5s));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks.load(), 2);
}
