// Observers, conditions and operations that tests of the operations
// framework control step by step.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lum/operations/conditions/lm_operation_condition.h"
#include "lum/operations/observers/lm_operation_observer.h"
#include "lum/operations/operations/lm_operation.h"
#include "lum/platform/dispatch.h"

namespace lum::testing {

// Default timeout for every wait here. It is long, so that a wait fails only when something is
// actually stuck.
inline constexpr auto kWait = std::chrono::seconds(10);

// Records every callback; finished() waits for the finish callback.
class RecordingObserver : public LMOperationObserver {
 public:
  void operationDidStart(const std::shared_ptr<LMOperation>&) override { starts++; }
  void operation(const std::shared_ptr<LMOperation>&, const std::shared_ptr<Operation>& produced) override {
    std::lock_guard<std::mutex> lock(mu_);
    produced_.push_back(produced);
  }
  // Keeps only the latest finish's errors and the state seen at that moment, recording Initialized
  // for a null op. The signal is raised after the lock is released, so a woken waiter can read
  // errors() straight away.
  void operationDidFinishe(const std::shared_ptr<LMOperation>& op, const ErrorList& errors) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      errors_ = errors;
      stateAtFinish_ = op ? op->state() : LMOperationState::Initialized;
    }
    finishes++;
    finishedSignal_.signal();
  }

  bool waitFinished(Duration timeout = kWait) { return finishedSignal_.wait(timeout); }
  ErrorList errors() const {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  LMOperationState stateAtFinish() const {
    std::lock_guard<std::mutex> lock(mu_);
    return stateAtFinish_;
  }
  std::vector<std::shared_ptr<Operation>> produced() const {
    std::lock_guard<std::mutex> lock(mu_);
    return produced_;
  }

  // Atomic because callbacks arrive on queue threads while the test reads the counts.
  std::atomic<int> starts{0};
  std::atomic<int> finishes{0};

 private:
  mutable std::mutex mu_;
  ErrorList errors_;
  LMOperationState stateAtFinish_ = LMOperationState::Initialized;
  std::vector<std::shared_ptr<Operation>> produced_;
  DispatchSemaphore finishedSignal_;
};

// A condition that answers when the test says so (or at once, when given a
// result up front).
class ManualCondition : public LMOperationCondition {
 public:
  ManualCondition() = default;
  // Given a result, every evaluation answers synchronously with it and never signals asked_.
  explicit ManualCondition(LMOperationConditionResult immediate) : immediate_(std::move(immediate)), answersAtOnce_(true) {}

  bool isMutuallyExclusive() const override { return exclusive; }
  std::shared_ptr<Operation> dependencyForOperation(const std::shared_ptr<LMOperation>&) override { return dependency; }
  void evaluateForOperation(const std::shared_ptr<LMOperation>&, Completion completion) override {
    evaluations++;
    if (answersAtOnce_) {
      completion(immediate_);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The completion is held until answer() is called, and asked_ is signalled for each
      // evaluation.
      pending_.push_back(std::move(completion));
    }
    asked_.signal();
  }

  bool waitAsked(Duration timeout = kWait) { return asked_.wait(timeout); }
  // Answers every evaluation asked so far.
  void answer(const LMOperationConditionResult& result) {
    std::vector<Completion> pending;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Taking the list under the lock and calling the completions outside it answers only the
      // evaluations asked so far. It also means that a completion leading back into this condition
      // does not wait on mu_.
      pending.swap(pending_);
    }
    for (auto& completion : pending) completion(result);
  }

  bool exclusive = false;
  std::shared_ptr<Operation> dependency;
  std::atomic<int> evaluations{0};

 private:
  LMOperationConditionResult immediate_;
  bool answersAtOnce_ = false;
  std::mutex mu_;
  std::vector<Completion> pending_;
  DispatchSemaphore asked_;
};

// An operation whose execute() returns without finishing. It finishes when
// the test calls finishNow(), or by itself when cancelled while executing.
class ParkedOperation : public LMOperation {
 public:
  void execute() override {
    executions++;
    started.signal();
    // Handles a cancel that arrived before execute(): finish at once instead of parking.
    if (finishOnCancel && isCancelled()) finish();
  }
  void cancel() override {
    LMOperation::cancel();
    // A cancel during Executing finishes here. An earlier cancel is left to LMOperation::cancel,
    // with the check in execute() covering the case where it ran.
    if (finishOnCancel && state() == LMOperationState::Executing) finish();
  }
  void finishNow(const ErrorList& errors = {}) { finish(errors); }

  // When this is cleared, a cancelled operation stays parked until finishNow().
  std::atomic<bool> finishOnCancel{true};
  std::atomic<int> executions{0};
  DispatchSemaphore started;
};

// Waits (really) until `done()` holds; false after `timeout`.
template <typename Predicate>
bool eventually(Predicate done, Duration timeout = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every millisecond and returns false once the deadline has passed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Errors in a test domain, which expectations compare by code.
inline Error testError(int64_t code, const std::string& domain = "com.lumio.test") { return Error(domain, code); }

}  // namespace lum::testing
