/*
 * Exercises the main-thread queue. Blocks posted from another thread run in posting order when the
 * main thread drains or runs the queue, and runOrAsync runs inline only on the main thread. A
 * stop() queued from elsewhere ends run(). Timers driven by a manual clock fire exactly at their
 * deadline, stay silent once cancelled even if already due, and repeat once per interval. The
 * fixture installs the manual clock as the shared clock for each test and clears it afterwards, so
 * only these tests depend on advancing it by hand.
 */
#include "lum/platform/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lum/platform/dispatch.h"

namespace lum {
namespace {

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setShared(clock_); }
  void TearDown() override { Clock::setShared(nullptr); }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST(MainQueueTest, BlocksFromOtherThreadsRunOnTheMainThreadInOrder) {
  auto main = MainQueue::shared();
  EXPECT_TRUE(MainQueue::isMainThread());
  std::vector<int> order;
  std::thread poster([&] {
    EXPECT_FALSE(MainQueue::isMainThread());
    for (int i = 0; i < 100; ++i) main->async([&order, i] { order.push_back(i); });
  });
  poster.join();
  // drain reports how many blocks it ran; all 100 were queued before the poster was joined, so it
  // runs exactly 100.
  EXPECT_EQ(main->drain(), 100u);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainQueueTest, RunOrAsyncRunsAtOnceOnlyOnTheMainThread) {
  auto main = MainQueue::shared();
  bool ranInline = false;
  main->runOrAsync([&] { ranInline = true; });
  EXPECT_TRUE(ranInline);

  std::atomic<bool> ranFromWorker{false};
  // sync waits for the worker's block to return, so the check below shows that runOrAsync queued
  // its block instead of running it on the worker.
  DispatchQueue::create("com.lumio.test.worker")->sync([&] {
    main->runOrAsync([&] { ranFromWorker = MainQueue::isMainThread(); });
  });
  EXPECT_FALSE(ranFromWorker);
  // runUntil serves the main queue until the predicate holds; it is expected to return true once
  // the queued block has run on the main thread.
  EXPECT_TRUE(main->runUntil([&] { return ranFromWorker.load(); }));
}

TEST(MainQueueTest, RunStopsWhenAskedFromAnotherThread) {
  auto main = MainQueue::shared();
  int ran = 0;
  main->async([&] { ++ran; });
  // The stop is itself a queued block, so run() first serves the earlier ++ran block and only then
  // stops.
  std::thread stopper([&] { main->async([&] { main->stop(); }); });
  main->run();
  stopper.join();
  EXPECT_EQ(ran, 1);
}

TEST_F(ManualClockTest, AsyncAfterFiresOnlyWhenTheClockReachesTheDeadline) {
  auto main = MainQueue::shared();
  int fired = 0;
  main->asyncAfter(std::chrono::seconds(5), [&] { ++fired; });
  // 4999 ms is one short of the 5 s deadline, so nothing is due yet; the further 1 ms reaches the
  // deadline exactly.
  clock_->advance(std::chrono::milliseconds(4999));
  main->drain();
  EXPECT_EQ(fired, 0);
  clock_->advance(std::chrono::milliseconds(1));
  main->drain();
  EXPECT_EQ(fired, 1);
  clock_->advance(std::chrono::hours(1));
  main->drain();
  EXPECT_EQ(fired, 1);
}

TEST_F(ManualClockTest, CancelledTimerNeverRunsEvenWhenAlreadyDue) {
  auto main = MainQueue::shared();
  int fired = 0;
  TimerHandle h = main->asyncAfter(std::chrono::seconds(1), [&] { ++fired; });
  clock_->advance(std::chrono::seconds(1));  // queued on the main queue
  // Cancelling after the timer's block is already on the main queue must still keep it from
  // running.
  h.cancel();
  main->drain();
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(h.isCancelled());
}

TEST_F(ManualClockTest, RepeatingTimerFiresEachIntervalUntilCancelled) {
  auto main = MainQueue::shared();
  int fired = 0;
  TimerHandle h = Timer::repeating(main, std::chrono::seconds(300), [&] { ++fired; });
  for (int i = 0; i < 3; ++i) {
    // Each 300 s step makes exactly one interval due, so three steps give three firings; the 600 s
    // after the cancel would otherwise have added two more.
    clock_->advance(std::chrono::seconds(300));
    main->drain();
  }
  EXPECT_EQ(fired, 3);
  h.cancel();
  clock_->advance(std::chrono::seconds(600));
  main->drain();
  EXPECT_EQ(fired, 3);
}

TEST(TimerTest, RealClockTimerFiresOnADispatchQueue) {
  auto q = DispatchQueue::create("com.lumio.test.timer");
  DispatchSemaphore fired;
  q->asyncAfter(std::chrono::milliseconds(1), [&] { fired.signal(); });
  EXPECT_TRUE(fired.wait(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace lum
