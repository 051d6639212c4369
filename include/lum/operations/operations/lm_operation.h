// An operation with an explicit seven-state life cycle, conditions that are
// evaluated before it may run, observers that hear it start, produce
// operations and finish, and an error list handed to the observers when it
// finishes.
//
//   Initialized -(queued)-> Pending -(dependencies finished)-> Evaluating
//   conditions -> Ready -> Executing -> Finishing -> Finished
//
// or Ready -> Finishing -> Finished when a condition failed or the operation
// was cancelled. Only an LMOperationQueue moves an operation to Pending. An
// operation cancelled before its conditions were evaluated is ready at once
// and, when started, goes straight to Finishing, so it still leaves its queue
// and releases its dependants; one cancelled while its conditions are being
// evaluated finishes after the evaluation, with an error of code 1.
//
// Subclasses override execute() and end it, now or later from any thread,
// with finish() or finishWithError(); an executing subclass that sees
// isCancelled() should end the same way.
//
// Ownership: create with std::make_shared; observers and conditions are held
// strongly. Threads: every method may be called from any thread. The state
// changes only by compare-and-swap, so every change checks the state it
// leaves against the transition table; the changes that must agree with the
// error list or the condition and observer lists (starting the evaluation,
// executing, finishing) are made under the operation's lock, which guards
// those lists and is never held while observers, conditions, queues or
// dependants are called. Observers run on the thread calling main(),
// produceOperation() or finish(); conditions are evaluated from the thread
// that asked isReady() and complete on the global dispatch queue. Errors of domain "LMOperationErrors" (lm_operation_errors.h).
// Persists nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lum/operations/conditions/lm_operation_condition.h"
#include "lum/operations/observers/lm_operation_observer.h"
#include "lum/platform/error.h"
#include "lum/platform/mutex.h"
#include "lum/platform/operation.h"

namespace lum {

enum class LMOperationState : int64_t {
  Initialized = 0,
  Pending = 1,
  EvaluatingConditions = 2,
  Ready = 3,
  Executing = 4,
  Finishing = 5,
  Finished = 6,
};

class LMOperation : public Operation {
 public:
  LMOperation();
  ~LMOperation() override;

  // Called by LMOperationQueue when the operation is added: Pending.
  virtual void willEnqueue();

  // Only before condition evaluation starts; a condition already present is
  // not added again.
  void addCondition(std::shared_ptr<LMOperationCondition> condition);
  // Only before the operation executes; no duplicates.
  void addObserver(std::shared_ptr<LMOperationObserver> observer);
  // Only before the operation executes.
  void addDependency(const std::shared_ptr<Operation>& operation) override;

  void start() override;
  void main() override;
  // The work. The default finishes at once without errors.
  virtual void execute();

  // Adds `error` (when given) to the error list, then cancels.
  void cancelWithError(const OptionalError& error);
  // Tells every observer, in order, that `operation` was produced.
  void produceOperation(const std::shared_ptr<Operation>& operation);
  void finishWithError(const OptionalError& error);
  // Ends the operation: appends `errors`, calls finished() and every
  // observer's operationDidFinishe() with the whole list, then Finished.
  // Only the first call counts; a call before the operation could finish
  // (not started and not cancelled) is ignored.
  void finish(const ErrorList& errors = {});
  // Hook for subclasses, called while finishing with the whole error list.
  virtual void finished(const ErrorList& errors);

  // An LMOperation cannot be waited for: returns at once.
  void waitUntilFinished() override {}

  // User-initiated quality of service. Setting is ignored once executing.
  bool userInitiated() const;
  void setUserInitiated(bool userInitiated);

  // The error list (empty when there is none).
  ErrorList errors() const;
  std::vector<std::shared_ptr<LMOperationCondition>> conditions() const;
  std::vector<std::shared_ptr<LMOperationObserver>> observers() const;
  LMOperationState state() const;

  bool isReady() override;
  bool isExecuting() const override;
  bool isFinished() const override;

 private:
  friend class LMOperationQueue;
  friend class LMOperationConditionEvaluator;
  using ConditionList = std::vector<std::shared_ptr<LMOperationCondition>>;
  using ObserverList = std::vector<std::shared_ptr<LMOperationObserver>>;

  // Applies the transition table by compare-and-swap and announces an
  // applied change. Returns whether the state changed. Not for the changes
  // that are made under the lock (see above).
  bool setState(LMOperationState to);
  // One compare-and-swap step of the table from whatever the state is now.
  bool transitionTo(LMOperationState to);
  static bool canTransition(LMOperationState from, LMOperationState to, bool cancelled);
  void evaluateConditions();
  void conditionsEvaluated(ErrorList errors);
  // Adds the only observer of `single` (a list of one), sharing the list
  // itself when the operation has no observer yet: a queue attaches the
  // same observer to each of its operations. Returns the condition list
  // (null when there is none), read in the same step.
  std::shared_ptr<const ConditionList> addSharedObserver(const std::shared_ptr<const ObserverList>& single);
  // The condition list as it is now (null when there is none).
  std::shared_ptr<const ConditionList> conditionList() const;
  std::shared_ptr<LMOperation> self();

  mutable Mutex stateMu_;
  // Changed only by compare-and-swap; read without the lock.
  std::atomic<LMOperationState> state_{LMOperationState::Initialized};
  ErrorList internalErrors_ LUM_GUARDED_BY(stateMu_);
  bool hasFinishedAlready_ LUM_GUARDED_BY(stateMu_) = false;
  // Replaced wholesale on each add, so a snapshot is a pointer copy; null
  // while empty.
  std::shared_ptr<const ConditionList> conditions_ LUM_GUARDED_BY(stateMu_);
  std::shared_ptr<const ObserverList> observers_ LUM_GUARDED_BY(stateMu_);
  // The operation's own reference while its condition evaluation is on its
  // way (see LMOperationConditionEvaluator). Stored before the evaluation is
  // handed to the pool and taken by it, so the two never overlap.
  std::shared_ptr<LMOperation> evaluationHold_;
};

}  // namespace lum
