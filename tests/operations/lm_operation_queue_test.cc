/*
 * Checks the operation queue and the helpers built around it. The tests cover the delegate's add
 * and finish callbacks, including the dependencies that conditions bring in. They also cover the
 * rule that waiting in addOperations skips LMOperations, and mutual exclusion through the shared
 * exclusivity controller. Timeout observers run against a manual clock, and there are
 * plain-operation extension helpers. Each test waits for observers or semaphores with kWait before
 * it reads results, then drains the queue so nothing outlives the test.
 */
#include "lum/operations/queues/lm_operation_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "lum/operations/extensions/operation_extensions.h"
#include "lum/operations/observers/lm_operation_block_observer.h"
#include "lum/operations/observers/lm_operation_timeout_observer.h"
#include "lum/operations/operations/lm_block_operation.h"
#include "lum/operations/operations/lm_operation_errors.h"
#include "lum/operations/queues/lm_exclusivity_controller.h"
#include "lum/platform/clock.h"
#include "lum/platform/settings.h"
#include "operations/test_operations.h"

namespace lum {
namespace {

using testing::kWait;
using testing::ManualCondition;
using testing::ParkedOperation;
using testing::RecordingObserver;
using testing::testError;

// Records every operation the queue reports as added or finished, under mu. finishedSignal is
// signalled once per finish, so a test waits once for each operation it expects to finish.
class RecordingDelegate : public LMOperationQueueDelegate {
 public:
  void operationQueue(LMOperationQueue&, const std::shared_ptr<Operation>& op) override {
    std::lock_guard<std::mutex> lock(mu);
    added.push_back(op);
  }
  void operationQueue(LMOperationQueue&, const std::shared_ptr<Operation>& op, const ErrorList& errors) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      finished.emplace_back(op, errors);
    }
    finishedSignal.signal();
  }
  std::mutex mu;
  std::vector<std::shared_ptr<Operation>> added;
  std::vector<std::pair<std::shared_ptr<Operation>, ErrorList>> finished;
  DispatchSemaphore finishedSignal;
};

TEST(LMOperationQueueTest, DelegateHearsDependenciesFirstAndEveryFinishWithItsErrors) {
  auto queue = std::make_shared<LMOperationQueue>();
  auto delegate = std::make_shared<RecordingDelegate>();
  queue->setDelegate(delegate);
  std::atomic<bool> dependencyRan{false};
  auto dependency = std::make_shared<BlockOperation>([&] { dependencyRan = true; });
  // The condition fails with testError(5) and brings in its own dependency operation, which the
  // queue must add and run first.
  auto condition = std::make_shared<ManualCondition>(LMOperationConditionResult::failed(testError(5)));
  condition->dependency = dependency;
  auto op = std::make_shared<LMOperation>();
  op->addCondition(condition);
  std::atomic<bool> dependencyDoneFirst{false};
  // Runs when op finishes and records whether the condition's dependency had already finished by
  // then.
  op->addObserver(std::make_shared<LMOperationBlockObserver>(nullptr, nullptr, [&](const auto&, const auto&) {
    dependencyDoneFirst = dependency->isFinished();
  }));
  queue->addOperation(op);
  ASSERT_TRUE(delegate->finishedSignal.wait(kWait));
  // Two waits, one for the dependency's finish and one for op's finish.
  ASSERT_TRUE(delegate->finishedSignal.wait(kWait));
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(dependencyRan.load());
  EXPECT_TRUE(dependencyDoneFirst.load());
  std::lock_guard<std::mutex> lock(delegate->mu);
  // Adds are reported in order, the condition's dependency before the operation that needs it.
  ASSERT_EQ(delegate->added.size(), 2u);
  EXPECT_EQ(delegate->added[0], dependency);
  EXPECT_EQ(delegate->added[1], op);
  ASSERT_EQ(delegate->finished.size(), 2u);
  // Finish order is not asserted, so each recorded finish is matched by identity.
  for (const auto& [finished, errors] : delegate->finished) {
    if (finished == op) {
      EXPECT_EQ(errors, (ErrorList{testError(5)}));
    } else {
      EXPECT_EQ(finished, dependency);
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST(LMOperationQueueTest, DelegateIsHeldWeakly) {
  auto queue = std::make_shared<LMOperationQueue>();
  auto delegate = std::make_shared<RecordingDelegate>();
  queue->setDelegate(delegate);
  delegate.reset();
  // Dropping the only strong reference empties delegate(). The queue keeps running operations
  // without a delegate.
  EXPECT_EQ(queue->delegate(), nullptr);
  auto op = std::make_shared<LMBlockOperation>([] {});
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue->addOperation(op);
  ASSERT_TRUE(observer->waitFinished());
  queue->waitUntilAllOperationsAreFinished();
}

// Waiting on every operation would block forever here: the LMOperation
// cannot run before the test answers its condition, after the call returns.
TEST(LMOperationQueueTest, AddOperationsWaitingDoesNotBlockOnLMOperations) {
  auto queue = std::make_shared<LMOperationQueue>();
  auto condition = std::make_shared<ManualCondition>();
  auto op = std::make_shared<LMBlockOperation>([] {});
  op->addCondition(condition);
  std::atomic<bool> plainRan{false};
  auto plain = std::make_shared<BlockOperation>([&] { plainRan = true; });
  // The call runs on its own thread, so a blocking wait shows up as a ten-second timeout rather
  // than a hung test.
  auto call = std::async(std::launch::async, [&] { queue->addOperations({op, plain}, true); });
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(plainRan.load());  // plain operations are waited for
  EXPECT_FALSE(op->isFinished());
  // op is still waiting on its condition after the call returned, and is only allowed to run once
  // the condition is answered here.
  ASSERT_TRUE(condition->waitAsked());
  condition->answer(LMOperationConditionResult::satisfied());
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(op->isFinished());
}

// Satisfied at once and marked exclusive, so every instance of this class falls into one shared
// category.
class ExclusiveCondition : public ManualCondition {
 public:
  ExclusiveCondition() : ManualCondition(LMOperationConditionResult::satisfied()) { exclusive = true; }
};

TEST(LMOperationQueueTest, MutuallyExclusiveOperationsRunOneAtATime) {
  // Clears the shared exclusivity controller, so categories left over from other tests do not add
  // dependencies here.
  resetSingletons();
  auto queue = std::make_shared<LMOperationQueue>();
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::shared_ptr<RecordingObserver>> observers;
  std::vector<std::shared_ptr<LMOperation>> ops;
  for (int i = 0; i < 6; ++i) {
    // inside counts how many blocks are running at once. Any entry that finds it non-zero sets
    // overlapped.
    auto op = std::make_shared<LMBlockOperation>([&] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      std::this_thread::yield();
      inside.fetch_sub(1);
    });
    op->addCondition(std::make_shared<ExclusiveCondition>());
    observers.push_back(std::make_shared<RecordingObserver>());
    op->addObserver(observers.back());
    ops.push_back(op);
  }
  // The category is the condition's name, which contains the class name.
  const std::string category = ExclusiveCondition().name();
  EXPECT_NE(category.find("ExclusiveCondition"), std::string::npos);
  for (auto& op : ops) queue->addOperation(op);
  // Each queued operation gains a dependency on the one queued just before it in the same
  // category.
  for (size_t i = 1; i < ops.size(); ++i) {
    const auto deps = ops[i]->dependencies();
    EXPECT_NE(std::find(deps.begin(), deps.end(), ops[i - 1]), deps.end()) << i;
  }
  for (auto& o : observers) ASSERT_TRUE(o->waitFinished());
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(overlapped.load());
  // Once every operation has finished, the controller holds nothing for the category.
  EXPECT_TRUE(LMExclusivityController::shareExclusivityController().operationsInCategory(category).empty());
}

// Two conditions of one exclusive class name the category twice: the
// operation must not be made to wait for itself.
TEST(LMOperationQueueTest, RepeatedCategoryDoesNotMakeAnOperationDependOnItself) {
  resetSingletons();
  auto queue = std::make_shared<LMOperationQueue>();
  auto first = std::make_shared<ParkedOperation>();
  first->addCondition(std::make_shared<ExclusiveCondition>());
  auto op = std::make_shared<LMBlockOperation>([] {});
  op->addCondition(std::make_shared<ExclusiveCondition>());
  op->addCondition(std::make_shared<ExclusiveCondition>());
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue->addOperation(first);
  queue->addOperation(op);
  const auto deps = op->dependencies();
  // first is op's only dependency, even though op named the category twice.
  EXPECT_EQ(deps.size(), 1u);
  EXPECT_EQ(std::count(deps.begin(), deps.end(), op), 0);
  // The controller lists the category's two operations, first and op, each once.
  EXPECT_EQ(LMExclusivityController::shareExclusivityController()
                .operationsInCategory(ExclusiveCondition().name())
                .size(),
            2u);
  ASSERT_TRUE(first->started.wait(kWait));
  // Releasing first lets op, which depends on it, run and finish.
  first->finishNow();
  ASSERT_TRUE(observer->waitFinished());
  queue->waitUntilAllOperationsAreFinished();
}

// Installs a manual clock for each test and removes it in TearDown, so timeouts move only when a
// test advances the clock.
class TimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setShared(clock_); }
  void TearDown() override { Clock::setShared(nullptr); }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<LMOperationQueue> queue_ = std::make_shared<LMOperationQueue>();
};

TEST_F(TimeoutTest, CancelsAnOperationStillRunningWhenTheTimeoutPasses) {
  auto op = std::make_shared<ParkedOperation>();
  auto timeout = std::make_shared<LMOperationTimeoutObserver>(2.5);
  EXPECT_EQ(timeout->timeout(), 2.5);
  op->addObserver(timeout);
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  ASSERT_TRUE(op->started.wait(kWait));
  // 2499 ms is 1 ms short of the 2.5 s timeout, so the operation must still be running.
  clock_->advance(std::chrono::milliseconds(2499));
  // This wait uses real time and only gives a wrong early cancel a chance to show.
  EXPECT_FALSE(observer->waitFinished(std::chrono::milliseconds(100)));
  EXPECT_FALSE(op->isCancelled());
  // The total is now 2500 ms, which reaches the timeout and cancels the parked operation.
  clock_->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(observer->waitFinished());
  ASSERT_EQ(observer->errors().size(), 1u);
  const Error e = observer->errors().front();
  EXPECT_EQ(e.domain, "LMOperationErrors");
  EXPECT_EQ(e.code, 2);
  // The timeout error carries its seconds under the LMOperationTimeout key.
  EXPECT_EQ(e.userInfo, (Json{{"LMOperationTimeout", 2.5}}));
  queue_->waitUntilAllOperationsAreFinished();
}

TEST_F(TimeoutTest, ZeroTimeoutCancelsShortlyAfterStart) {
  auto op = std::make_shared<ParkedOperation>();
  // A zero timeout cancels without the clock ever being advanced.
  op->addObserver(std::make_shared<LMOperationTimeoutObserver>(0));
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  ASSERT_TRUE(observer->waitFinished());
  EXPECT_TRUE(op->isCancelled());
  ASSERT_EQ(observer->errors().size(), 1u);
  EXPECT_EQ(observer->errors().front().code, 2);
  queue_->waitUntilAllOperationsAreFinished();
}

TEST_F(TimeoutTest, AFinishedOperationIsLeftAlone) {
  auto op = std::make_shared<LMBlockOperation>([] {});
  op->addObserver(std::make_shared<LMOperationTimeoutObserver>(1));
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  ASSERT_TRUE(observer->waitFinished());
  queue_->waitUntilAllOperationsAreFinished();
  // The check runs later on the global queue and, done right, changes
  // nothing; give a wrong one a moment to show.
  DispatchSemaphore changed;
  // The listener is added after the finish, so only a later state change can signal it.
  op->addStateListener([&](Operation&) { changed.signal(); });
  // Moves the clock past the 1 s timeout of an operation that has already finished.
  clock_->advance(std::chrono::seconds(1));
  EXPECT_FALSE(changed.wait(std::chrono::milliseconds(200)));
  EXPECT_FALSE(op->isCancelled());
  EXPECT_TRUE(op->errors().empty());
}

TEST(OperationExtensionsTest, AddCompletionBlockChainsAndAddDependenciesAddsEach) {
  auto op = std::make_shared<BlockOperation>([] {});
  std::mutex mu;
  std::vector<int> order;
  DispatchSemaphore done;
  // Two blocks are chained on one operation. The second must run after the first, and it signals
  // done.
  addCompletionBlock(*op, [&] {
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(1);
  });
  addCompletionBlock(*op, [&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(2);
    }
    done.signal();
  });
  auto a = std::make_shared<BlockOperation>([] {});
  auto b = std::make_shared<BlockOperation>([] {});
  // a appears twice but is added once, and first-seen order is kept.
  addDenpendencies(*op, {a, b, a});
  EXPECT_EQ(op->dependencies(), (std::vector<std::shared_ptr<Operation>>{a, b}));
  auto queue = std::make_shared<OperationQueue>();
  // Adding op ahead of its dependencies does not matter, since op waits for a and b.
  queue->addOperations({op, b, a}, false);
  ASSERT_TRUE(done.wait(kWait));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace lum
