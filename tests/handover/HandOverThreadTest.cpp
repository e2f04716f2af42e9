/*
 * Checks the singleton queue that runs steps handed over from worker threads on the thread
 * registered by MarkUiThread. In these tests a worker's Synchronize call ends after its step has
 * run on that thread, rethrows the step's exception, and returns false without running the step
 * when the passed flag is already set. The main thread stays in WaitUntil, which is expected to
 * run posted steps until the predicate holds. Workers call Notify after setting their flag so that
 * the predicate is checked again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "raster/HandOver.h"

namespace {

using tw::THandOverQueue;

TEST(HandOverThread, StepsRunOnUiThreadInOrderAndSkipWhenCancelled) {
  THandOverQueue& queue = THandOverQueue::Instance();
  queue.MarkUiThread();
  const auto ui = std::this_thread::get_id();
  std::vector<int> ran;  // touched only by the user-interface thread
  std::atomic<bool> cancelled{false};
  std::atomic<bool> workerDone{false};
  bool sawSkip = false, sawFailure = false;

  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      queue.Synchronize([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        ran.push_back(i);
      });
    try {
      queue.Synchronize([] { throw std::runtime_error("step failed"); });
    } catch (const std::runtime_error& e) {
      sawFailure = std::string(e.what()) == "step failed";
    }
    cancelled = true;
    // The flag is set first, so the step must be skipped: a false result records the skip, and the
    // missing 99 in ran confirms that it never ran.
    sawSkip = !queue.Synchronize([&] { ran.push_back(99); }, &cancelled);
    workerDone = true;
    queue.Notify();
  });
  queue.WaitUntil([&] { return workerDone.load(); });
  worker.join();

  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(sawSkip);
}

TEST(HandOverThread, OnUiThreadRunsAtOnceAndWakeHandlerIsCalled) {
  THandOverQueue& queue = THandOverQueue::Instance();
  queue.MarkUiThread();
  int direct = 0;
  // On the marked thread the step runs inside the call itself, so direct is already 1 when
  // Synchronize returns true.
  EXPECT_TRUE(queue.Synchronize([&] { ++direct; }));
  EXPECT_EQ(direct, 1);

  std::atomic<int> wakes{0};
  queue.SetWakeHandler([&] { ++wakes; });
  std::atomic<bool> posted{false};
  int value = 0;
  std::thread worker([&] {
    queue.Synchronize([&] { value = 7; });
    posted = true;
    queue.Notify();
  });
  queue.WaitUntil([&] { return posted.load(); });
  worker.join();
  queue.SetWakeHandler(nullptr);
  EXPECT_EQ(value, 7);
  // The single hand-over from the worker is expected to call the wake handler exactly once.
  EXPECT_EQ(wakes.load(), 1);
}

}  // namespace
