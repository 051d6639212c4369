/*
 * Tests the LMOperation lifecycle as an LMOperationQueue drives it: the states from Initialized
 * through Finished, how conditions are evaluated and how their errors are ordered, cancellation at
 * each stage, and that a finish takes effect only once. RecordingObserver and state listeners
 * watch each operation. ParkedOperation and ManualCondition hold it part-way, so the test thread
 * can step it forward and wait on semaphores with the kWait timeout. The last two tests cover the
 * condition evaluator on its own and the operation error helpers. Each test gets its own queue
 * from the fixture.
 */
#include "lum/operations/operations/lm_operation.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lum/operations/conditions/lm_operation_condition_evaluator.h"
#include "lum/operations/operations/lm_block_operation.h"
#include "lum/operations/operations/lm_operation_errors.h"
#include "lum/operations/queues/lm_operation_queue.h"
#include "operations/test_operations.h"

namespace lum {
namespace {

using testing::kWait;
using testing::ManualCondition;
using testing::ParkedOperation;
using testing::RecordingObserver;
using testing::testError;
using S = LMOperationState;

class LMOperationTest : public ::testing::Test {
 protected:
  std::shared_ptr<LMOperationQueue> queue_ = std::make_shared<LMOperationQueue>();
};

TEST_F(LMOperationTest, RunsThroughEveryStateInOrderWithoutConditions) {
  std::atomic<int> ran{0};
  auto op = std::make_shared<LMBlockOperation>([&] { ran++; });
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  op->addObserver(observer);  // no duplicates
  std::mutex mu;
  std::vector<S> states;
  // The listener runs on whichever thread changes the state, so the vector is guarded by mu. The
  // cast holds because this listener is attached only to op.
  op->addStateListener([&](Operation& o) {
    std::lock_guard<std::mutex> lock(mu);
    states.push_back(static_cast<LMOperation&>(o).state());
  });
  EXPECT_EQ(op->state(), S::Initialized);
  EXPECT_FALSE(op->isReady());
  queue_->addOperation(op);
  // The observer hears the finish while the state is still Finishing (checked below), so the test
  // also waits for the queue before it reads the last recorded state.
  ASSERT_TRUE(observer->waitFinished());
  queue_->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 1);
  // The same observer was added twice yet hears each event once.
  EXPECT_EQ(observer->starts.load(), 1);
  EXPECT_EQ(observer->finishes.load(), 1);
  EXPECT_EQ(observer->stateAtFinish(), S::Finishing);
  EXPECT_TRUE(observer->errors().empty());
  EXPECT_TRUE(op->isFinished());
  std::lock_guard<std::mutex> lock(mu);
  // Six notices, one per transition after Initialized. Initialized itself is never reported.
  EXPECT_EQ(states, (std::vector<S>{S::Pending, S::EvaluatingConditions, S::Ready, S::Executing, S::Finishing,
                                    S::Finished}));
}

// Whoever hears of a state change calls straight back into the operation
// (as queues and dependants do). If the notice went out under the
// operation's lock, another thread could not read the state until the
// listener returned.
TEST_F(LMOperationTest, StateNoticesGoOutAfterTheLockIsReleased) {
  auto op = std::make_shared<LMBlockOperation>([] {});
  std::atomic<int> notices{0};
  std::atomic<int> blocked{0};
  op->addStateListener([&](Operation& o) {
    notices++;
    auto* lm = static_cast<LMOperation*>(&o);
    // The probe reads errors() and state() from another thread. If either had to wait for a lock
    // held by the notifying thread, the five-second wait would time out and be counted as blocked.
    auto probe = std::async(std::launch::async, [lm] {
      (void)lm->errors();
      return lm->state();
    });
    if (probe.wait_for(std::chrono::seconds(5)) != std::future_status::ready) blocked++;
  });
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  // Longer than kWait, since each of the six notices may wait on its probe.
  ASSERT_TRUE(observer->waitFinished(std::chrono::seconds(60)));
  queue_->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(notices.load(), 6);
  EXPECT_EQ(blocked.load(), 0);
}

TEST_F(LMOperationTest, FailedConditionFinishesWithoutExecutingAndKeepsItsError) {
  auto failing = std::make_shared<ManualCondition>(LMOperationConditionResult::failed(testError(7)));
  auto passing = std::make_shared<ManualCondition>(LMOperationConditionResult::satisfied());
  auto op = std::make_shared<ParkedOperation>();
  // The passing condition is added first, yet only the failing one's error is reported, because a
  // satisfied condition adds no errors.
  op->addCondition(passing);
  op->addCondition(failing);
  op->addCondition(failing);  // no duplicates
  EXPECT_EQ(op->conditions().size(), 2u);
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  ASSERT_TRUE(observer->waitFinished());
  queue_->waitUntilAllOperationsAreFinished();
  // A failed condition skips execute() and no start is reported, but the operation still finishes
  // with the condition's error.
  EXPECT_EQ(op->executions.load(), 0);
  EXPECT_EQ(observer->starts.load(), 0);
  EXPECT_EQ(observer->errors(), (ErrorList{testError(7)}));
  EXPECT_EQ(op->errors(), (ErrorList{testError(7)}));
  // Both distinct conditions are asked once each. The duplicate add did not cause a second
  // evaluation.
  EXPECT_EQ(failing->evaluations.load(), 1);
  EXPECT_EQ(passing->evaluations.load(), 1);
}

TEST_F(LMOperationTest, ErrorsOfConditionsAnsweringOutOfOrderFollowTheConditionOrder) {
  std::vector<std::shared_ptr<ManualCondition>> conditions;
  auto op = std::make_shared<ParkedOperation>();
  for (int i = 0; i < 4; ++i) {
    conditions.push_back(std::make_shared<ManualCondition>());
    op->addCondition(conditions.back());
  }
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  // All four are asked before any has answered, so evaluation does not wait for one answer before
  // asking the next condition.
  for (auto& c : conditions) ASSERT_TRUE(c->waitAsked());
  EXPECT_EQ(op->state(), S::EvaluatingConditions);
  // Answer the last first, from different threads; one condition passes.
  std::vector<std::thread> threads;
  // Answers go 3, 2, 1, 0. Each thread is joined before the next starts, so the answers really
  // arrive in reverse order.
  for (int i = 3; i >= 0; --i) {
    auto result = i == 2 ? LMOperationConditionResult::satisfied() : LMOperationConditionResult::failed(testError(i));
    threads.emplace_back([c = conditions[static_cast<size_t>(i)], result] { c->answer(result); });
    threads.back().join();
  }
  ASSERT_TRUE(observer->waitFinished());
  // Errors follow the order in which the conditions were added (0, 1, 3), not the order of the
  // answers. Condition 2 passed and contributes nothing.
  EXPECT_EQ(observer->errors(), (ErrorList{testError(0), testError(1), testError(3)}));
  EXPECT_EQ(op->executions.load(), 0);
}

// Many threads ask a pending operation whether it is ready at the same
// moment; only one may move it to condition evaluation.
TEST_F(LMOperationTest, ConditionsAreEvaluatedOnceWhenReadinessIsAskedConcurrently) {
  // Fifty rounds give the race many chances to show a second evaluation.
  for (int round = 0; round < 50; ++round) {
    auto condition = std::make_shared<ManualCondition>();
    auto op = std::make_shared<ParkedOperation>();
    op->addCondition(condition);
    // willEnqueue() moves the operation to Pending without a queue, so the threads' isReady()
    // calls are the only thing that can start evaluation.
    op->willEnqueue();
    ASSERT_EQ(op->state(), S::Pending);
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&] {
        go++;
        while (go.load() < 6) std::this_thread::yield();
        // False in every thread, since the condition has not answered yet.
        EXPECT_FALSE(op->isReady());
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(condition->waitAsked());
    EXPECT_EQ(condition->evaluations.load(), 1) << "round " << round;
    // Release the held completion before the next round makes a new operation.
    condition->answer(LMOperationConditionResult::satisfied());
  }
}

TEST_F(LMOperationTest, CancelledBeforeReadyStillFinishesAndReleasesDependants) {
  // No queue ever runs this dependency, so op stays Pending until it is cancelled.
  auto never = std::make_shared<BlockOperation>([] {});  // never queued
  auto op = std::make_shared<ParkedOperation>();
  op->addDependency(never);
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  std::atomic<bool> dependantRan{false};
  auto dependant = std::make_shared<LMBlockOperation>([&] { dependantRan = true; });
  dependant->addDependency(op);
  auto dependantObserver = std::make_shared<RecordingObserver>();
  dependant->addObserver(dependantObserver);
  queue_->setMaxConcurrentOperationCount(1);
  queue_->addOperation(op);
  queue_->addOperation(dependant);
  EXPECT_EQ(op->state(), S::Pending);
  // Cancelling lets op finish without executing, even though its dependency never finished, and
  // that finish releases the dependant.
  op->cancel();
  ASSERT_TRUE(observer->waitFinished());
  ASSERT_TRUE(dependantObserver->waitFinished());
  queue_->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(op->state(), S::Finished);
  EXPECT_EQ(op->executions.load(), 0);
  EXPECT_EQ(observer->starts.load(), 0);
  // The dependant is not cancelled along with op and still runs its block.
  EXPECT_TRUE(dependantRan.load());
}

TEST_F(LMOperationTest, CancelledWhileEvaluatingFinishesAfterEvaluationWithCodeOne) {
  auto condition = std::make_shared<ManualCondition>();
  auto op = std::make_shared<ParkedOperation>();
  op->addCondition(condition);
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  ASSERT_TRUE(condition->waitAsked());
  // The cancel lands while the single condition is still unanswered.
  op->cancel();
  // Cancelling does not cut evaluation short. The state stays EvaluatingConditions and the
  // operation is not ready.
  EXPECT_EQ(op->state(), S::EvaluatingConditions);
  EXPECT_FALSE(op->isReady());
  // Even a satisfied answer now leads to a finish instead of execution, because the cancel was
  // recorded first.
  condition->answer(LMOperationConditionResult::satisfied());
  ASSERT_TRUE(observer->waitFinished());
  queue_->waitUntilAllOperationsAreFinished();
  ASSERT_EQ(observer->errors().size(), 1u);
  const Error e = observer->errors().front();
  // The cancellation error is code 1 in the LMOperationErrors domain, with no userInfo.
  EXPECT_EQ(e.domain, "LMOperationErrors");
  EXPECT_EQ(e.code, 1);
  EXPECT_TRUE(e.userInfo.empty());
  EXPECT_EQ(op->executions.load(), 0);
  EXPECT_EQ(op->state(), S::Finished);
}

TEST_F(LMOperationTest, CancelWithErrorWhileExecutingReachesObservers) {
  auto op = std::make_shared<ParkedOperation>();
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  // started is signalled from execute(), so by now the operation is Executing.
  ASSERT_TRUE(op->started.wait(kWait));
  EXPECT_TRUE(op->isExecuting());
  // ParkedOperation's cancel() finishes the operation while it is Executing, so observers receive
  // exactly the error passed here.
  op->cancelWithError(testError(42));
  ASSERT_TRUE(observer->waitFinished());
  EXPECT_EQ(observer->errors(), (ErrorList{testError(42)}));
  EXPECT_EQ(observer->starts.load(), 1);
  queue_->waitUntilAllOperationsAreFinished();
}

// An operation cancelled during a synchronous execute() that returns without
// finishing is finished by start().
TEST_F(LMOperationTest, StartFinishesAnOperationCancelledDuringExecute) {
  class CancelsItself : public LMOperation {
    // Nothing here calls finish(), so the operation can only finish if start() does it after
    // execute() returns cancelled.
    void execute() override { cancel(); }
  };
  auto op = std::make_shared<CancelsItself>();
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  ASSERT_TRUE(observer->waitFinished());
  // execute() ran, so a start was reported before the finish.
  EXPECT_EQ(observer->starts.load(), 1);
  queue_->waitUntilAllOperationsAreFinished();
}

TEST_F(LMOperationTest, SecondFinishIsIgnored) {
  auto op = std::make_shared<ParkedOperation>();
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  op->finishNow({testError(1)});  // not started: ignored, not consumed
  queue_->addOperation(op);
  ASSERT_TRUE(op->started.wait(kWait));
  // The first finish while executing wins. The later finishNow and finishWithError calls neither
  // add errors nor notify again.
  op->finishNow({testError(2)});
  op->finishNow({testError(3)});
  op->finishWithError(testError(4));
  ASSERT_TRUE(observer->waitFinished());
  queue_->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(observer->finishes.load(), 1);
  EXPECT_EQ(op->errors(), (ErrorList{testError(2)}));
}

// The subclass hook sees the whole error list once, before any observer
// hears of the finish, however many times finishing is asked for.
TEST_F(LMOperationTest, FinishedHookRunsOnceBeforeTheObservers) {
  struct Hooked : ParkedOperation {
    void finished(const ErrorList& errors) override {
      std::lock_guard<std::mutex> lock(mu);
      events.push_back("hook " + std::to_string(errors.size()));
    }
    std::mutex mu;
    std::vector<std::string> events;
  };
  struct OrderObserver : RecordingObserver {
    explicit OrderObserver(Hooked& op) : op_(op) {}
    // Records this observer's turn in the operation's shared event list, then passes the call on
    // so waitFinished() still works.
    void operationDidFinishe(const std::shared_ptr<LMOperation>& op, const ErrorList& errors) override {
      {
        std::lock_guard<std::mutex> lock(op_.mu);
        op_.events.push_back("observer");
      }
      RecordingObserver::operationDidFinishe(op, errors);
    }
    Hooked& op_;
  };
  auto op = std::make_shared<Hooked>();
  auto first = std::make_shared<OrderObserver>(*op);
  auto second = std::make_shared<OrderObserver>(*op);
  op->addObserver(first);
  op->addObserver(second);
  queue_->addOperation(op);
  ASSERT_TRUE(op->started.wait(kWait));
  // Two errors, so the hook should log "hook 2".
  op->finishNow({testError(1), testError(2)});
  // A second finish and a cancel after finishing must not run the hook again or call the observers
  // again.
  op->finishNow({testError(3)});
  op->cancel();
  ASSERT_TRUE(first->waitFinished());
  ASSERT_TRUE(second->waitFinished());
  queue_->waitUntilAllOperationsAreFinished();
  std::lock_guard<std::mutex> lock(op->mu);
  EXPECT_EQ(op->events, (std::vector<std::string>{"hook 2", "observer", "observer"}));
}

TEST_F(LMOperationTest, LateConditionsObserversAndDependenciesChangeNothing) {
  auto condition = std::make_shared<ManualCondition>();
  auto op = std::make_shared<ParkedOperation>();
  op->addCondition(condition);
  queue_->addOperation(op);
  ASSERT_TRUE(condition->waitAsked());
  // Added after evaluation has begun, so it is refused and its failure cannot affect the result.
  op->addCondition(std::make_shared<ManualCondition>(LMOperationConditionResult::failed(testError(9))));
  EXPECT_EQ(op->conditions().size(), 1u);
  condition->answer(LMOperationConditionResult::satisfied());
  ASSERT_TRUE(op->started.wait(kWait));
  const size_t observersBefore = op->observers().size();
  op->addObserver(std::make_shared<RecordingObserver>());
  // Once the operation has started, new observers and dependencies are refused too.
  op->addDependency(std::make_shared<BlockOperation>([] {}));
  EXPECT_EQ(op->observers().size(), observersBefore);
  EXPECT_TRUE(op->dependencies().empty());
  op->setUserInitiated(true);  // too late
  EXPECT_FALSE(op->userInitiated());
  op->finishNow();
  queue_->waitUntilAllOperationsAreFinished();
  // No errors, because the late failing condition was never added.
  EXPECT_TRUE(op->errors().empty());
}

TEST_F(LMOperationTest, UserInitiatedMapsToQualityOfService) {
  auto op = std::make_shared<LMOperation>();
  EXPECT_FALSE(op->userInitiated());
  op->setUserInitiated(true);
  EXPECT_TRUE(op->userInitiated());
  // true maps to UserInitiated, and false maps back to Default.
  EXPECT_EQ(op->qualityOfService(), Operation::QualityOfService::UserInitiated);
  op->setUserInitiated(false);
  EXPECT_EQ(op->qualityOfService(), Operation::QualityOfService::Default);
}

TEST_F(LMOperationTest, OutsideAnLMOperationQueueItStaysInitializedUntilCancelled) {
  // On a plain OperationQueue instead of an LMOperationQueue, the operation never leaves
  // Initialized and never reports ready, so it cannot run.
  auto plain = std::make_shared<OperationQueue>();
  auto op = std::make_shared<ParkedOperation>();
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  plain->addOperation(op);
  EXPECT_EQ(op->state(), S::Initialized);
  EXPECT_FALSE(op->isReady());
  // Cancelling finishes it without ever executing.
  op->cancel();
  ASSERT_TRUE(observer->waitFinished());
  plain->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(op->state(), S::Finished);
  EXPECT_EQ(op->executions.load(), 0);
}

TEST_F(LMOperationTest, ProducedOperationsReachObserversAndTheQueue) {
  std::atomic<bool> childRan{false};
  auto child = std::make_shared<LMBlockOperation>([&] { childRan = true; });
  auto childObserver = std::make_shared<RecordingObserver>();
  child->addObserver(childObserver);
  class Producer : public LMOperation {
   public:
    std::shared_ptr<Operation> child;
    void execute() override {
      // The produced child is reported to observers through operation(...) and is also run, as the
      // wait on childObserver shows.
      produceOperation(child);
      finish();
    }
  };
  auto op = std::make_shared<Producer>();
  op->child = child;
  auto observer = std::make_shared<RecordingObserver>();
  op->addObserver(observer);
  queue_->addOperation(op);
  ASSERT_TRUE(observer->waitFinished());
  ASSERT_TRUE(childObserver->waitFinished());
  EXPECT_TRUE(childRan.load());
  ASSERT_EQ(observer->produced().size(), 1u);
  EXPECT_EQ(observer->produced().front(), child);
  queue_->waitUntilAllOperationsAreFinished();
}

TEST(LMOperationConditionEvaluatorTest, AnswersAsynchronouslyAndHearsEachConditionOnce) {
  DispatchSemaphore done;
  std::atomic<bool> onCaller{true};
  std::atomic<bool> onGlobal{false};
  const auto caller = std::this_thread::get_id();
  ErrorList got;
  // With no conditions the completion still runs, with an empty list, but asynchronously on the
  // global dispatch queue and not on the calling thread.
  LMOperationConditionEvaluator::evaluateConditions({}, nullptr, [&](ErrorList errors) {
    onCaller = std::this_thread::get_id() == caller;
    onGlobal = DispatchQueue::current() == DispatchQueue::global().get();
    got = std::move(errors);
    done.signal();
  });
  ASSERT_TRUE(done.wait(kWait));
  EXPECT_FALSE(onCaller.load());
  EXPECT_TRUE(onGlobal.load());
  EXPECT_TRUE(got.empty());

  // A condition calling its completion twice must not stand in for another.
  class Twice : public LMOperationCondition {
   public:
    bool isMutuallyExclusive() const override { return false; }
    std::shared_ptr<Operation> dependencyForOperation(const std::shared_ptr<LMOperation>&) override { return nullptr; }
    // Calls its completion twice, and only the first result may count.
    void evaluateForOperation(const std::shared_ptr<LMOperation>&, Completion completion) override {
      completion(LMOperationConditionResult::failed(testError(1)));
      completion(LMOperationConditionResult::failed(testError(2)));
    }
  };
  auto slow = std::make_shared<ManualCondition>();
  std::atomic<int> calls{0};
  LMOperationConditionEvaluator::evaluateConditions({std::make_shared<Twice>(), slow}, nullptr, [&](ErrorList errors) {
    calls++;
    got = std::move(errors);
    done.signal();
  });
  ASSERT_TRUE(slow->waitAsked());
  // Twice has already answered twice, but the evaluator must keep waiting for slow. If the second
  // call were taken as slow's answer, done would fire within these 50 ms.
  EXPECT_FALSE(done.wait(std::chrono::milliseconds(50)));
  slow->answer(LMOperationConditionResult::failed(testError(3)));
  ASSERT_TRUE(done.wait(kWait));
  EXPECT_EQ(calls.load(), 1);
  // One completion call, with errors in condition order: Twice's first error, then slow's.
  EXPECT_EQ(got, (ErrorList{testError(1), testError(3)}));
}

TEST(LMOperationErrorsTest, SameErrorAndEqualResults) {
  // Code 2 with userInfo attached. The checks below show that isTheSameError matches on domain and
  // code and ignores userInfo.
  const Error a = operationErrorWithCode(2, Json{{"LMOperationTimeout", 1.5}});
  EXPECT_EQ(a.domain, LMOperationErroDomain);
  EXPECT_TRUE(isTheSameError(a, operationErrorWithCode(2)));
  EXPECT_FALSE(isTheSameError(a, operationErrorWithCode(1)));
  EXPECT_FALSE(isTheSameError(a, Error("other", 2)));

  using R = LMOperationConditionResult;
  struct Case {
    R left, right;
    bool equal;
  };
  // A failure built with no errors is unequal even to an identical one, and two failures with the
  // same error but a different second argument to failed() are unequal.
  const std::vector<Case> cases = {
      {R::satisfied(), R::satisfied(), true},
      {R::failed(a), R::failed(operationErrorWithCode(2)), true},
      {R::failed(a), R::failed(operationErrorWithCode(1)), false},
      {R::failed(a), R::satisfied(), false},
      {R{1, std::nullopt}, R{1, std::nullopt}, false},  // failed without errors
      {R::failed(a, 1), R::failed(a, 3), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].left.isEqualToResult(cases[i].right), cases[i].equal) << i;
}

}  // namespace
}  // namespace lum
