/*
 * Exercises EventLoopDispatcher, whose Run loop executes posted jobs on the thread that created it
 * until Stop is called. The tests cover job order and thread, and a blocking Invoke from other
 * threads: inline on the loop thread, with exceptions carried back, after Close and on timeout.
 * They also check that WaitFor runs queued jobs while it waits, and that a throwing job goes to
 * the exception handler. The last test swaps the process-wide dispatcher and puts the previous one
 * back.
 */
#include "platform/UiDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(EventLoopDispatcher, RunsPostedJobsInOrderOnItsThread) {
  vq::EventLoopDispatcher loop;
  std::vector<int> order;
  std::atomic<bool> allOnMain{true};
  std::vector<std::thread> posters;
  // Jobs from one poster keep their order; all run on the loop thread.
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      loop.Post([&, i] {
        if (!loop.IsMainThread()) allOnMain = false;
        order.push_back(i);
      });
    // Stop is queued behind the 100 jobs from the same poster, so Run returns only after all of
    // them ran.
    loop.Post([&] { loop.Stop(); });
  });
  loop.Run();
  poster.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(allOnMain);
}

TEST(EventLoopDispatcher, InvokeWaitsRunsInlineOnTheUiThreadAndCarriesExceptions) {
  vq::EventLoopDispatcher loop;
  int value = 0;
  EXPECT_TRUE(loop.Invoke([&] { value = 1; }));  // inline: we are the UI thread
  EXPECT_EQ(value, 1);

  std::atomic<int> stage{0};
  std::thread worker([&] {
    EXPECT_FALSE(loop.IsMainThread());
    EXPECT_TRUE(loop.Invoke([&] { value = 2; }));
    stage = 1;
    // The job throws on the loop thread and Invoke rethrows the same exception type in the worker.
    EXPECT_THROW(loop.Invoke([] { throw std::runtime_error("x"); }), std::runtime_error);
    stage = 2;
    // Stop is called directly from the worker thread, not posted.
    loop.Stop();
  });
  loop.Run();
  worker.join();
  EXPECT_EQ(value, 2);
  EXPECT_EQ(stage.load(), 2);
}

TEST(EventLoopDispatcher, InvokeReturnsWhenTheLoopIsClosedOrTooSlow) {
  auto loop = std::make_unique<vq::EventLoopDispatcher>();
  std::atomic<int> result{-1};
  std::thread worker([&] { result = loop->Invoke([] {}) ? 1 : 0; });
  // A throwaway dispatcher is used only for its WaitFor on this thread. A count of 1 means the
  // worker's Invoke has queued its job and is blocked.
  ASSERT_TRUE(vq::EventLoopDispatcher().WaitFor([&] { return loop->PendingCount() == 1; }, 5s));
  loop->Close();  // drops the queued job: the waiting Invoke must wake up
  worker.join();
  EXPECT_EQ(result.load(), 0);
  // After Close, Post refuses new jobs and returns false.
  EXPECT_FALSE(loop->Post([] {}));

  vq::EventLoopDispatcher idle;  // nobody runs it
  // Nobody runs this loop, so Invoke gives up after 20 ms and returns false.
  std::thread slow([&] { EXPECT_FALSE(idle.Invoke([] {}, 20ms)); });
  slow.join();
}

TEST(EventLoopDispatcher, WaitForKeepsEventsGoingOnTheUiThread) {
  vq::EventLoopDispatcher loop;
  bool flag = false;
  loop.Post([&] { flag = true; });
  // The flag only turns true if WaitFor runs the posted job while it waits.
  EXPECT_TRUE(loop.WaitFor([&] { return flag; }, 5s));

  std::atomic<bool> fromThread{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    fromThread = true;
  });
  EXPECT_TRUE(loop.WaitFor([&] { return fromThread.load(); }, 5s));
  setter.join();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.WaitFor([] { return false; }, 30ms));
  // WaitFor returns false only after the full timeout has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(EventLoopDispatcher, ExceptionsInJobsGoToTheHandlerAndTheLoopGoesOn) {
  vq::EventLoopDispatcher loop;
  int handled = 0, after = 0;
  loop.SetExceptionHandler([&](std::exception_ptr) { ++handled; });
  loop.Post([] { throw std::runtime_error("boom"); });
  loop.Post([&] { ++after; });
  // ProcessPending runs queued jobs without Run and counts the throwing job as well.
  EXPECT_EQ(loop.ProcessPending(), 2u);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(after, 1);
}

TEST(UiDispatcher, ProcessWideDispatcherIsSetByTheProgram) {
  auto previous = vq::CurrentUiDispatcher();
  auto loop = std::make_shared<vq::EventLoopDispatcher>();
  vq::SetUiDispatcher(loop);
  EXPECT_EQ(vq::CurrentUiDispatcher(), loop);
  vq::SetUiDispatcher(previous);
}
