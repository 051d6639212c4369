/*
 * Checks how a group operation runs its children on an internal queue and reports back. Children's
 * errors are gathered in the order the children finish and handed to the group's observers when
 * the group itself finishes. The operationDidFinish hook fires for children only. Operations a
 * child produces join the group, and a cancelled group still drives every child to its end. The
 * tests build small operation subclasses and watch results through RecordingObserver, then wait on
 * both the outer queue and the group's internalQueue() before returning, so nothing is still
 * running when the test ends.
 */
#include "lum/operations/operations/lm_group_operation.h"

#include <gtest/gtest.h>

#include <mutex>

#include "lum/operations/observers/lm_operation_block_observer.h"
#include "lum/operations/operations/lm_block_operation.h"
#include "operations/test_operations.h"

namespace lum {
namespace {

using testing::kWait;
using testing::ParkedOperation;
using testing::RecordingObserver;
using testing::testError;

// Fails with its own error once its dependencies (if any) finished.
class FailingOperation : public LMOperation {
 public:
  // The code is kept and only turned into testError(code) at execute time, so each child's error
  // can be told apart by its code.
  explicit FailingOperation(int64_t code) : code_(code) {}
  // Finishes during execute itself, so the error reaches the group as soon as the operation is
  // started.
  void execute() override { finishWithError(testError(code_)); }

 private:
  int64_t code_;
};

// Records every hook call the group makes. Children finish on queue threads, so each append
// happens under mu.
class HookRecordingGroup : public LMGroupOperation {
 public:
  using LMGroupOperation::LMGroupOperation;
  // Takes the lock so that concurrent child finishes do not race on the vector.
  void operationDidFinish(const std::shared_ptr<Operation>& op, const ErrorList& errors) override {
    std::lock_guard<std::mutex> lock(mu);
    hooked.emplace_back(op, errors);
  }
  std::mutex mu;
  std::vector<std::pair<std::shared_ptr<Operation>, ErrorList>> hooked;
};

TEST(LMGroupOperationTest, ChildrenThatAllFailFinishTheGroupOnceWithErrorsInReportOrder) {
  // Children are added 0..3 but chained to finish 3, 2, 1, 0.
  std::vector<std::shared_ptr<Operation>> children;
  for (int i = 0; i < 4; ++i) children.push_back(std::make_shared<FailingOperation>(i));
  // Child i depends on child i+1, so child 3 runs first and child 0 runs last. That is why the
  // expected errors below run 3, 2, 1, 0.
  for (int i = 0; i < 3; ++i) children[static_cast<size_t>(i)]->addDependency(children[static_cast<size_t>(i) + 1]);
  auto group = std::make_shared<HookRecordingGroup>(children);
  auto observer = std::make_shared<RecordingObserver>();
  group->addObserver(observer);
  auto queue = std::make_shared<LMOperationQueue>();
  queue->addOperation(group);
  ASSERT_TRUE(observer->waitFinished());
  // Draining the outer queue as well keeps the group from still being in flight when its fields
  // are read below.
  queue->waitUntilAllOperationsAreFinished();
  const ErrorList expected = {testError(3), testError(2), testError(1), testError(0)};
  EXPECT_EQ(observer->errors(), expected);
  EXPECT_EQ(group->aggregatedErrors(), expected);
  // Four failing children must still produce exactly one finish and one start of the group.
  EXPECT_EQ(observer->finishes.load(), 1);
  EXPECT_EQ(observer->starts.load(), 1);
  std::lock_guard<std::mutex> lock(group->mu);
  ASSERT_EQ(group->hooked.size(), 4u);  // children only, not the internal operations
  // The first hook entry is the first child to finish (child 3), carrying only its own error.
  EXPECT_EQ(group->hooked.front().first, children[3]);
  EXPECT_EQ(group->hooked.front().second, (ErrorList{testError(3)}));
}

// Many children failing side by side all land in the aggregated list.
TEST(LMGroupOperationTest, ConcurrentChildFailuresAreAllKept) {
  // These children have no dependencies, so they can fail at the same time and test the group's
  // error aggregation under concurrency.
  constexpr int kChildren = 64;
  auto group = std::make_shared<LMGroupOperation>();
  std::mutex mu;
  ErrorList reported;
  for (int i = 0; i < kChildren; ++i) {
    auto child = std::make_shared<FailingOperation>(i);
    // Added before the group's own observer, so it hears each finish first.
    child->addObserver(std::make_shared<LMOperationBlockObserver>(nullptr, nullptr, [&](const auto&, const ErrorList& e) {
      std::lock_guard<std::mutex> lock(mu);
      reported.insert(reported.end(), e.begin(), e.end());
    }));
    group->addOperation(child);
  }
  auto observer = std::make_shared<RecordingObserver>();
  group->addObserver(observer);
  auto queue = std::make_shared<LMOperationQueue>();
  queue->addOperation(group);
  ASSERT_TRUE(observer->waitFinished());
  queue->waitUntilAllOperationsAreFinished();
  auto errors = observer->errors();
  ASSERT_EQ(errors.size(), static_cast<size_t>(kChildren));
  std::vector<int64_t> codes;
  for (const auto& e : errors) codes.push_back(e.code);
  // Finish order is not fixed here, so the codes are sorted. A lost or doubled error would break
  // the 0..63 run checked below.
  std::sort(codes.begin(), codes.end());
  for (int i = 0; i < kChildren; ++i) EXPECT_EQ(codes[static_cast<size_t>(i)], i);
}

TEST(LMGroupOperationTest, ProducedChildrenJoinTheGroup) {
  std::atomic<bool> grandchildRan{false};
  auto grandchild = std::make_shared<LMBlockOperation>([&] { grandchildRan = true; });
  class Producer : public LMOperation {
   public:
    std::shared_ptr<Operation> product;
    // produceOperation is called before finish(), so the product is handed to the group while the
    // producer is still running.
    void execute() override {
      produceOperation(product);
      finish();
    }
  };
  auto producer = std::make_shared<Producer>();
  producer->product = grandchild;
  auto group = std::make_shared<LMGroupOperation>(std::vector<std::shared_ptr<Operation>>{producer});
  auto observer = std::make_shared<RecordingObserver>();
  group->addObserver(observer);
  auto queue = std::make_shared<LMOperationQueue>();
  queue->addOperation(group);
  // Once the group has finished, the produced grandchild must already have run, so the group also
  // waits for operations its children produce.
  ASSERT_TRUE(observer->waitFinished());
  EXPECT_TRUE(grandchildRan.load());
  EXPECT_TRUE(grandchild->isFinished());
  queue->waitUntilAllOperationsAreFinished();
}

TEST(LMGroupOperationTest, CancelledBeforeItRunsItsChildrenStillFinish) {
  auto child = std::make_shared<ParkedOperation>();
  auto childObserver = std::make_shared<RecordingObserver>();
  child->addObserver(childObserver);
  auto plainRan = std::make_shared<std::atomic<bool>>(false);
  auto plain = std::make_shared<BlockOperation>([plainRan] { *plainRan = true; });
  auto group = std::make_shared<LMGroupOperation>(std::vector<std::shared_ptr<Operation>>{child, plain});
  auto observer = std::make_shared<RecordingObserver>();
  group->addObserver(observer);
  // The group is cancelled before it is ever queued. Its children are still driven to a finish on
  // the internal queue.
  group->cancel();
  ASSERT_TRUE(childObserver->waitFinished());
  // The parked child never executed, yet its observer saw it finish.
  EXPECT_EQ(child->executions.load(), 0);
  group->internalQueue()->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(plain->isFinished());
  // The plain BlockOperation also ends as finished, but its block was never called.
  EXPECT_FALSE(plainRan->load());
  auto queue = std::make_shared<LMOperationQueue>();
  // Queuing the cancelled group afterwards still finishes it, and observer->starts stays at 0.
  queue->addOperation(group);
  ASSERT_TRUE(observer->waitFinished());
  EXPECT_EQ(observer->starts.load(), 0);
  queue->waitUntilAllOperationsAreFinished();
}

// The finishing operation, once cancelled, is ready at once and may end the
// group while a child is still evaluating its conditions. That child becomes
// ready only afterwards and must still be started, so the internal queue may
// not be suspended then.
TEST(LMGroupOperationTest, CancelledWhileRunningFinishesAndSoDoItsChildren) {
  auto running = std::make_shared<ParkedOperation>();
  auto evaluating = std::make_shared<ParkedOperation>();
  auto condition = std::make_shared<testing::ManualCondition>();
  evaluating->addCondition(condition);
  auto runningObserver = std::make_shared<RecordingObserver>();
  auto evaluatingObserver = std::make_shared<RecordingObserver>();
  running->addObserver(runningObserver);
  evaluating->addObserver(evaluatingObserver);
  auto group = std::make_shared<LMGroupOperation>(std::vector<std::shared_ptr<Operation>>{running, evaluating});
  auto observer = std::make_shared<RecordingObserver>();
  group->addObserver(observer);
  auto queue = std::make_shared<LMOperationQueue>();
  queue->addOperation(group);
  ASSERT_TRUE(running->started.wait(kWait));
  // At this point one child is inside execute and the other is waiting on an unanswered condition.
  ASSERT_TRUE(condition->waitAsked());
  group->cancelWithError(testError(77));
  ASSERT_TRUE(observer->waitFinished());
  ASSERT_TRUE(runningObserver->waitFinished());
  EXPECT_TRUE(group->isCancelled());
  // The error passed to cancelWithError comes first in the group's reported errors.
  EXPECT_EQ(observer->errors().front(), testError(77));
  queue->waitUntilAllOperationsAreFinished();
  // The condition is answered only after the group has finished, so the internal queue must still
  // start this child.
  condition->answer(LMOperationConditionResult::satisfied());
  ASSERT_TRUE(evaluatingObserver->waitFinished());
  EXPECT_EQ(evaluating->executions.load(), 0);
  ASSERT_EQ(evaluatingObserver->errors().size(), 1u);
  // Started after the cancel, the child skips execute and ends with a single error whose code is
  // 1.
  EXPECT_EQ(evaluatingObserver->errors().front().code, 1);
  group->internalQueue()->waitUntilAllOperationsAreFinished();
}

TEST(LMGroupOperationTest, EmptyGroupFinishesAndAggregateErrorIsReported) {
  auto group = std::make_shared<LMGroupOperation>();
  // An error added before the group runs is reported with the finish even though there are no
  // children.
  group->aggregateError(testError(11));
  auto observer = std::make_shared<RecordingObserver>();
  group->addObserver(observer);
  auto queue = std::make_shared<LMOperationQueue>();
  queue->addOperation(group);
  ASSERT_TRUE(observer->waitFinished());
  EXPECT_EQ(observer->errors(), (ErrorList{testError(11)}));
  queue->waitUntilAllOperationsAreFinished();
  // Once an empty group has finished, its internal queue is left suspended.
  EXPECT_TRUE(group->internalQueue()->isSuspended());
}

// A cancelled group may finish and go away while a child is still inside
// execute(); that child's finish must not reach the group.
TEST(LMGroupOperationTest, GroupGoneBeforeChildrenFinishIsNotCalled) {
  class Blocking : public LMOperation {
   public:
    void execute() override {
      // Signals the test that execute has been entered, then blocks until the test releases it.
      started.signal();
      release.wait();
    }  // returns cancelled, so start() finishes it
    DispatchSemaphore started, release;
  };
  auto child = std::make_shared<Blocking>();
  auto childObserver = std::make_shared<RecordingObserver>();
  child->addObserver(childObserver);
  std::weak_ptr<LMGroupOperation> weakGroup;
  std::shared_ptr<LMOperationQueue> internal;
  {
    auto group = std::make_shared<LMGroupOperation>(std::vector<std::shared_ptr<Operation>>{child});
    weakGroup = group;
    // Holding the internal queue past the group's lifetime lets the test wait for the child after
    // the group is gone.
    internal = group->internalQueue();
    auto queue = std::make_shared<LMOperationQueue>();
    queue->addOperation(group);
    ASSERT_TRUE(child->started.wait(kWait));
    group->cancel();  // the group finishes early; its child is still running
    queue->waitUntilAllOperationsAreFinished();
  }
  ASSERT_TRUE(testing::eventually([&] { return weakGroup.expired(); }));
  EXPECT_FALSE(child->isFinished());
  // The child is released only after the group has been destroyed. Its finish then has no group to
  // reach.
  child->release.signal();
  ASSERT_TRUE(childObserver->waitFinished());
  internal->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(child->isFinished());
}

}  // namespace
}  // namespace lum
