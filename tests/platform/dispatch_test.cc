#include "lum/platform/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "lum/platform/main_queue.h"

namespace lum {
namespace {

TEST(DispatchQueueTest, SerialQueueRunsInOrderOneAtATime) {
  auto q = DispatchQueue::create("com.lumio.test.serial");
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  DispatchGroup group;
  for (int i = 0; i < 500; ++i) {
    group.async(q, [&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      inside.fetch_sub(1);
    });
  }
  ASSERT_TRUE(group.wait(std::chrono::seconds(10)));
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

TEST(DispatchQueueTest, SyncRunsOnTheQueueAndReportsCurrent) {
  auto q = DispatchQueue::create("com.lumio.test.sync");
  bool onQueue = false;
  q->sync([&] { onQueue = q->isCurrent() && DispatchQueue::current() == q.get(); });
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(q->isCurrent());
  EXPECT_EQ(q->label(), "com.lumio.test.sync");
}

TEST(DispatchQueueTest, GlobalBlocksReportTheGlobalQueueAsCurrent) {
  auto serial = DispatchQueue::create("com.lumio.test.inner");
  DispatchSemaphore done;
  std::atomic<bool> onGlobal{false}, innerSeesSerial{false}, backOnGlobal{false};
  DispatchQueue::global()->async([&] {
    onGlobal = DispatchQueue::global()->isCurrent() && DispatchQueue::current() == DispatchQueue::global().get();
    serial->sync([&] { innerSeesSerial = serial->isCurrent() && !DispatchQueue::global()->isCurrent(); });
    backOnGlobal = DispatchQueue::global()->isCurrent();
    done.signal();
  });
  ASSERT_TRUE(done.wait(std::chrono::seconds(10)));
  EXPECT_TRUE(onGlobal.load());
  EXPECT_TRUE(innerSeesSerial.load());
  EXPECT_TRUE(backOnGlobal.load());
  EXPECT_EQ(DispatchQueue::current(), nullptr);
}

TEST(DispatchQueueTest, BarrierRunsAloneOnConcurrentQueue) {
  auto q = DispatchQueue::create("com.lumio.test.concurrent", DispatchQueue::Kind::Concurrent);
  std::atomic<int> before{0}, after{0};
  std::atomic<int> seenBefore{-1}, seenAfterAtBarrier{-1};
  for (int i = 0; i < 50; ++i) q->async([&] { before.fetch_add(1); });
  q->barrierAsync([&] {
    seenBefore = before.load();
    seenAfterAtBarrier = after.load();
  });
  for (int i = 0; i < 50; ++i) q->async([&] { after.fetch_add(1); });
  q->barrierSync([] {});
  EXPECT_EQ(seenBefore.load(), 50);
  EXPECT_EQ(seenAfterAtBarrier.load(), 0);
  EXPECT_EQ(after.load(), 50);
}

// Every worker blocks until the last task runs: only a pool that grows when
// its workers stall can finish this.
TEST(DispatchQueueTest, GlobalQueueDoesNotDeadlockWhenTasksBlock) {
  constexpr int kBlocked = 12;
  DispatchSemaphore release;
  DispatchGroup group;
  for (int i = 0; i < kBlocked; ++i) {
    group.async(DispatchQueue::global(), [&] { release.wait(); });
  }
  group.async(DispatchQueue::global(), [&] {
    for (int i = 0; i < kBlocked; ++i) release.signal();
  });
  EXPECT_TRUE(group.wait(std::chrono::seconds(20)));
}

TEST(DispatchQueueTest, SuspendHoldsBlocksUntilResume) {
  auto q = DispatchQueue::create("com.lumio.test.suspend");
  std::atomic<int> ran{0};
  q->suspend();
  q->async([&] { ran++; });
  DispatchSemaphore probe;
  // A second queue proves time passed without the suspended block running.
  DispatchQueue::create("com.lumio.test.other")->sync([] {});
  EXPECT_EQ(ran.load(), 0);
  q->resume();
  q->sync([] {});
  EXPECT_EQ(ran.load(), 1);
}

TEST(DispatchGroupTest, NotifyRunsOnceAfterLastLeaveOnTargetQueue) {
  DispatchGroup group;
  int notified = 0;
  group.enter();
  group.enter();
  group.notify(MainQueue::shared(), [&] {
    EXPECT_TRUE(MainQueue::isMainThread());
    ++notified;
  });
  group.leave();
  MainQueue::shared()->drain();
  EXPECT_EQ(notified, 0);
  group.leave();
  group.leave();  // an extra leave is ignored
  MainQueue::shared()->drain();
  EXPECT_EQ(notified, 1);
  // Notify on an empty group runs at once (asynchronously).
  group.notify(MainQueue::shared(), [&] { ++notified; });
  MainQueue::shared()->drain();
  EXPECT_EQ(notified, 2);
}

}  // namespace
}  // namespace lum

namespace lum {
namespace {

// The last idle worker takes a task that blocks until a task queued right
// behind it runs. The pool stalls only after that worker took its task, so
// the pool must notice a stall that develops after the last submission. (Each
// test runs in a fresh process: the pool has exactly one worker per core.)
TEST(DispatchQueueTest, GlobalQueueGrowsWhenTheLastIdleWorkerBlocks) {
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  {
    // Let the pool start up and settle, so nothing from start-up is pending.
    DispatchGroup warmUp;
    for (unsigned i = 0; i < cores; ++i) warmUp.async(DispatchQueue::global(), [] {});
    ASSERT_TRUE(warmUp.wait(std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  DispatchSemaphore releaseBusy;
  DispatchSemaphore busyRunning;
  DispatchGroup group;
  for (unsigned i = 0; i + 1 < cores; ++i) {
    group.async(DispatchQueue::global(), [&] {
      busyRunning.signal();
      releaseBusy.wait();
    });
  }
  for (unsigned i = 0; i + 1 < cores; ++i) ASSERT_TRUE(busyRunning.wait(std::chrono::seconds(10)));
  DispatchSemaphore secondRan;
  std::atomic<bool> firstDone{false};
  group.async(DispatchQueue::global(), [&] { firstDone = secondRan.wait(std::chrono::seconds(5)); });
  group.async(DispatchQueue::global(), [&] { secondRan.signal(); });
  for (int i = 0; i < 600 && !firstDone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool pairFinished = firstDone.load();
  for (unsigned i = 0; i + 1 < cores; ++i) releaseBusy.signal();
  ASSERT_TRUE(group.wait(std::chrono::seconds(20)));
  EXPECT_TRUE(pairFinished);
}

}  // namespace
}  // namespace lum
