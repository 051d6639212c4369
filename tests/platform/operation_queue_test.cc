/*
 * Tests Operation, BlockOperation and OperationQueue. An operation's work runs once, and its
 * completion block runs afterwards, off the main thread. Cancelling an operation makes it ready
 * and skips its work. Dependencies order operations even across queues. A queue starts ready
 * operations by priority, then in the order added, without exceeding its concurrency limit.
 * ManualFinishOperation, an asynchronous operation that finishes only on request, shows that a
 * queue slot stays taken until the operation reports finished, and that a running operation keeps
 * its queue alive.
 */
#include "lum/platform/operation_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "lum/platform/dispatch.h"
#include "lum/platform/main_queue.h"

namespace lum {
namespace {

// An asynchronous operation that finishes only when the test says so.
class ManualFinishOperation : public Operation {
 public:
  // Sets executing under the lock, signals the waiting test, then reports the change so the queue
  // re-reads isExecuting and isFinished.
  void start() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      executing_ = true;
    }
    started.signal();
    didChangeState();
  }
  // Being asynchronous, returning from start() does not finish it; the queue must wait for
  // finishNow to make isFinished true.
  bool isAsynchronous() const override { return true; }
  bool isExecuting() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return executing_;
  }
  bool isFinished() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return finished_;
  }
  // Both flags change in one locked step before didChangeState, so any read triggered by that call
  // already sees the finished state.
  void finishNow() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      executing_ = false;
      finished_ = true;
    }
    didChangeState();
  }
  DispatchSemaphore started;

 private:
  // mutable so the const state accessors can take the lock.
  mutable std::mutex mu_;
  bool executing_ = false;
  bool finished_ = false;
};

TEST(OperationTest, PlainOperationRunsOnceAndCompletionFollowsOnABackgroundThread) {
  std::atomic<int> ran{0};
  auto op = std::make_shared<BlockOperation>([&] { ran++; });
  DispatchSemaphore completed;
  std::atomic<bool> completionOnMain{true};
  std::atomic<bool> finishedSeenByCompletion{false};
  // The block captures a raw pointer rather than op itself, so the completion block stored in op
  // does not hold op alive.
  op->setCompletionBlock([&, raw = op.get()] {
    completionOnMain = MainQueue::isMainThread();
    finishedSeenByCompletion = raw->isFinished();
    completed.signal();
  });
  EXPECT_TRUE(op->isReady());
  op->start();
  op->start();  // a second start does nothing
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->isExecuting());
  EXPECT_EQ(ran.load(), 1);
  // The completion block runs on another thread after start returns, so the test waits for it with
  // a bounded timeout.
  ASSERT_TRUE(completed.wait(std::chrono::seconds(10)));
  EXPECT_FALSE(completionOnMain.load());
  EXPECT_TRUE(finishedSeenByCompletion.load());
  // The block is cleared once taken, so completionBlock() is empty after it ran.
  EXPECT_FALSE(op->completionBlock());  // taken, so it runs once
  op->waitUntilFinished();              // returns at once
}

TEST(OperationTest, CancelledOperationIsReadyDespiteDependenciesAndSkipsMain) {
  auto dep = std::make_shared<BlockOperation>([] {});
  bool ran = false;
  auto op = std::make_shared<BlockOperation>([&] { ran = true; });
  op->addDependency(dep);
  op->addDependency(dep);  // duplicates ignored
  op->addDependency(op);   // and the operation itself
  // The duplicate and the self-dependency were both dropped, leaving only dep.
  EXPECT_EQ(op->dependencies().size(), 1u);
  EXPECT_FALSE(op->isReady());
  op->cancel();
  EXPECT_TRUE(op->isCancelled());
  // Cancelling makes it ready although dep never ran; start then finishes it without running its
  // block.
  EXPECT_TRUE(op->isReady());
  op->start();
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(ran);
  op->removeDependency(dep);
  EXPECT_TRUE(op->dependencies().empty());
}

TEST(OperationTest, ChainedCompletionBlocksRunInOrder) {
  auto op = std::make_shared<BlockOperation>([] {});
  std::mutex mu;
  std::vector<int> order;
  DispatchSemaphore done;
  op->setCompletionBlock([&] {
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(1);
  });
  // Chaining adds this block after the one already set instead of replacing it, hence the order 1
  // then 2.
  op->chainCompletionBlock([&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(2);
    }
    done.signal();
  });
  op->start();
  ASSERT_TRUE(done.wait(std::chrono::seconds(10)));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(OperationTest, PriorityIsRoundedToTheNamedLevels) {
  auto op = std::make_shared<Operation>();
  // A raw value of 3 is expected to come back as High, and -100, below every named level, as
  // VeryLow.
  op->setQueuePriority(static_cast<Operation::QueuePriority>(3));
  EXPECT_EQ(op->queuePriority(), Operation::QueuePriority::High);
  op->setQueuePriority(static_cast<Operation::QueuePriority>(-100));
  EXPECT_EQ(op->queuePriority(), Operation::QueuePriority::VeryLow);
  EXPECT_EQ(op->qualityOfService(), Operation::QualityOfService::Default);
}

TEST(OperationQueueTest, DependantsRunAfterTheirDependenciesAcrossQueues) {
  auto q1 = std::make_shared<OperationQueue>();
  auto q2 = std::make_shared<OperationQueue>();
  std::mutex mu;
  std::vector<std::string> order;
  auto record = [&](std::string s) {
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(std::move(s));
  };
  auto a = std::make_shared<BlockOperation>([&] { record("a"); });
  auto b = std::make_shared<BlockOperation>([&] { record("b"); });
  auto c = std::make_shared<BlockOperation>([&] { record("c"); });
  c->addDependency(b);
  b->addDependency(a);
  q2->addOperation(c);
  q1->addOperation(b);
  // b waits on a, which is not queued yet, so neither b nor c can start, but both count as queued.
  EXPECT_EQ(q1->operationCount() + q2->operationCount(), 2u);
  q1->addOperation(a);
  q1->addOperation(a);  // already queued: ignored
  // Waiting on q2 first still ends: c can finish only after b, which needs a, both on q1.
  q2->waitUntilAllOperationsAreFinished();
  q1->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(q1->operationCount(), 0u);
  EXPECT_TRUE(q1->operations().empty());
}

TEST(OperationQueueTest, StartsReadyOperationsByPriorityThenInOrderAdded) {
  auto q = std::make_shared<OperationQueue>();
  q->setMaxConcurrentOperationCount(1);
  q->setSuspended(true);
  std::vector<int> order;  // written by one operation at a time
  const std::vector<Operation::QueuePriority> priorities = {
      Operation::QueuePriority::Normal, Operation::QueuePriority::Low,  Operation::QueuePriority::High,
      Operation::QueuePriority::Normal, Operation::QueuePriority::VeryHigh, Operation::QueuePriority::High};
  for (size_t i = 0; i < priorities.size(); ++i) {
    auto op = std::make_shared<BlockOperation>([&order, i] { order.push_back(static_cast<int>(i)); });
    op->setQueuePriority(priorities[i]);
    q->addOperation(op);
  }
  auto ops = q->operations();
  ASSERT_EQ(ops.size(), priorities.size());
  EXPECT_EQ(ops[2]->queuePriority(), Operation::QueuePriority::High);  // snapshot in the order added
  EXPECT_TRUE(q->isSuspended());
  q->setSuspended(false);
  q->waitUntilAllOperationsAreFinished();
  // Traced: VeryHigh (index 4) starts first, then the two High in the order added (2, 5), the two
  // Normal (0, 3), and Low (1) last. Suspension holds all six until every one is queued, and one
  // slot keeps them serial.
  EXPECT_EQ(order, (std::vector<int>{4, 2, 5, 0, 3, 1}));
}

// Each finishing operation hands its slot to the next one on the same
// thread; a long run must neither recurse nor lose the order.
TEST(OperationQueueTest, SerialQueueRunsALongBacklogInOrder) {
  auto q = std::make_shared<OperationQueue>();
  q->setMaxConcurrentOperationCount(1);
  constexpr int kCount = 20000;
  std::vector<int> order;
  order.reserve(kCount);
  std::vector<std::shared_ptr<Operation>> ops;
  for (int i = 0; i < kCount; ++i) ops.push_back(std::make_shared<BlockOperation>([&order, i] { order.push_back(i); }));
  // false returns at once; the wait below does the blocking.
  q->addOperations(ops, false);
  q->waitUntilAllOperationsAreFinished();
  ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(OperationQueueTest, NeverRunsMoreThanTheMaximumAtOnce) {
  auto q = std::make_shared<OperationQueue>();
  q->setMaxConcurrentOperationCount(2);
  EXPECT_EQ(q->maxConcurrentOperationCount(), 2);
  std::atomic<int> inside{0}, peak{0}, ran{0};
  std::vector<std::shared_ptr<Operation>> ops;
  for (int i = 0; i < 200; ++i) {
    ops.push_back(std::make_shared<BlockOperation>([&] {
      // Counts this block as inside, then raises peak to that count. compare_exchange_weak reloads
      // seen on failure, and the loop stops once another thread has already stored a value at
      // least as high.
      const int now = inside.fetch_add(1) + 1;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // Yielding while counted as inside widens the overlap, so a breach of the limit would show
      // in peak.
      std::this_thread::yield();
      inside.fetch_sub(1);
      ran++;
    }));
  }
  // true makes addOperations wait for all 200, so ran and peak can be checked right away.
  q->addOperations(ops, true);
  EXPECT_EQ(ran.load(), 200);
  EXPECT_LE(peak.load(), 2);
}

TEST(OperationQueueTest, AsynchronousOperationKeepsItsSlotUntilItReportsFinished) {
  auto q = std::make_shared<OperationQueue>();
  q->setMaxConcurrentOperationCount(1);
  auto slow = std::make_shared<ManualFinishOperation>();
  std::atomic<bool> nextRan{false};
  auto next = std::make_shared<BlockOperation>([&] { nextRan = true; });
  q->addOperation(slow);
  q->addOperation(next);
  ASSERT_TRUE(slow->started.wait(std::chrono::seconds(10)));
  // The pool is idle now, yet the slot is taken.
  DispatchQueue::create("com.lumio.test.probe")->sync([] {});
  EXPECT_FALSE(nextRan.load());
  // Both still count: slow is executing and next is waiting.
  EXPECT_EQ(q->operationCount(), 2u);
  slow->finishNow();
  next->waitUntilFinished();
  EXPECT_TRUE(nextRan.load());
  q->waitUntilAllOperationsAreFinished();
}

TEST(OperationQueueTest, CancelAllReleasesOperationsBlockedOnDependencies) {
  auto q = std::make_shared<OperationQueue>();
  // never is not on any queue, so its dependants can only become ready by being cancelled.
  auto never = std::make_shared<Operation>();  // never queued, never finishes
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) {
    auto op = std::make_shared<BlockOperation>([&] { ran++; });
    op->addDependency(never);
    q->addOperation(op);
  }
  EXPECT_EQ(q->operationCount(), 5u);
  // Cancelling makes each operation ready despite the unfinished dependency, so each starts and
  // finishes without running its block; without this the wait would never return.
  q->cancelAllOperations();
  q->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 0);
}

TEST(OperationQueueTest, QueueStaysAliveWhileAnOperationRuns) {
  auto slow = std::make_shared<ManualFinishOperation>();
  std::weak_ptr<OperationQueue> weak;
  {
    auto q = std::make_shared<OperationQueue>();
    q->setName("com.lumio.test.ops");
    EXPECT_EQ(q->name(), "com.lumio.test.ops");
    weak = q;
    q->addOperation(slow);
    ASSERT_TRUE(slow->started.wait(std::chrono::seconds(10)));
  }
  EXPECT_FALSE(weak.expired());
  slow->finishNow();
  // Reporting finished releases that hold, and the queue is destroyed.
  EXPECT_TRUE(weak.expired());
}

TEST(OperationQueueTest, BlockOperationRunsEveryExecutionBlock) {
  std::atomic<int> ran{0};
  auto op = std::make_shared<BlockOperation>([&] { ran++; });
  for (int i = 0; i < 4; ++i) op->addExecutionBlock([&] { ran++; });
  // The block given to the constructor plus the four added.
  EXPECT_EQ(op->executionBlocks().size(), 5u);
  auto q = std::make_shared<OperationQueue>();
  q->addOperations({op}, true);
  EXPECT_EQ(ran.load(), 5);
  op->addExecutionBlock([&] { ran++; });  // too late: ignored
  EXPECT_EQ(op->executionBlocks().size(), 5u);
}

}  // namespace
}  // namespace lum
