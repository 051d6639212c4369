#include "lum/operations/operations/lm_operation.h"

#include <algorithm>

#include "lum/operations/conditions/lm_operation_condition_evaluator.h"

namespace lum {

LMOperation::LMOperation() = default;

LMOperation::~LMOperation() = default;

std::shared_ptr<LMOperation> LMOperation::self() {
  // shared_from_this() takes one reference straight from the weak one, where
  // weak_from_this().lock() would first copy the weak one as well.
  try {
    return std::static_pointer_cast<LMOperation>(shared_from_this());
  } catch (const std::bad_weak_ptr&) {
    return nullptr;  // not owned by a shared_ptr
  }
}

bool LMOperation::canTransition(LMOperationState from, LMOperationState to, bool cancelled) {
  using S = LMOperationState;
  switch (to) {
    case S::Pending:
      return from == S::Initialized;
    case S::EvaluatingConditions:
      return from == S::Pending;
    case S::Ready:
      return from == S::EvaluatingConditions;
    case S::Executing:
      return from == S::Ready;
    case S::Finishing:
      // A cancelled operation that never reached evaluation is started by its
      // queue (it reports ready) and must be able to finish from there.
      return from == S::Ready || from == S::Executing ||
             (cancelled && (from == S::Initialized || from == S::Pending));
    case S::Finished:
      return from == S::Finishing;
    case S::Initialized:
      return false;
  }
  return false;
}

bool LMOperation::transitionTo(LMOperationState to) {
  auto from = state_.load(std::memory_order_acquire);
  do {
    if (!canTransition(from, to, isCancelled())) return false;
  } while (!state_.compare_exchange_weak(from, to, std::memory_order_acq_rel, std::memory_order_acquire));
  return true;
}

bool LMOperation::setState(LMOperationState to) {
  if (!transitionTo(to)) return false;
  // Announced without the lock: whoever listens (queues, dependants) calls
  // straight back into this operation. Only Ready and Finished can change
  // what the queue sees (cancellation announces itself).
  didChangeState(to == LMOperationState::Ready || to == LMOperationState::Finished);
  return true;
}

LMOperationState LMOperation::state() const { return state_.load(std::memory_order_acquire); }

void LMOperation::willEnqueue() { setState(LMOperationState::Pending); }

void LMOperation::addCondition(std::shared_ptr<LMOperationCondition> condition) {
  if (!condition) return;
  MutexLock lock(stateMu_);
  if (state_ >= LMOperationState::EvaluatingConditions) return;
  auto next = std::make_shared<ConditionList>();
  if (conditions_) {
    if (std::find(conditions_->begin(), conditions_->end(), condition) != conditions_->end()) return;
    *next = *conditions_;
  }
  next->push_back(std::move(condition));
  conditions_ = std::move(next);
}

void LMOperation::addObserver(std::shared_ptr<LMOperationObserver> observer) {
  if (!observer) return;
  MutexLock lock(stateMu_);
  if (state_ >= LMOperationState::Executing) return;
  auto next = std::make_shared<ObserverList>();
  if (observers_) {
    if (std::find(observers_->begin(), observers_->end(), observer) != observers_->end()) return;
    *next = *observers_;
  }
  next->push_back(std::move(observer));
  observers_ = std::move(next);
}

std::shared_ptr<const LMOperation::ConditionList> LMOperation::addSharedObserver(
    const std::shared_ptr<const ObserverList>& single) {
  {
    MutexLock lock(stateMu_);
    if (!observers_ && state_ < LMOperationState::Executing) {
      observers_ = single;
      return conditions_;
    }
  }
  addObserver(single->front());
  return conditionList();
}

void LMOperation::addDependency(const std::shared_ptr<Operation>& operation) {
  if (state() >= LMOperationState::Executing) return;
  Operation::addDependency(operation);
}

std::shared_ptr<const LMOperation::ConditionList> LMOperation::conditionList() const {
  MutexLock lock(stateMu_);
  return conditions_;
}

std::vector<std::shared_ptr<LMOperationCondition>> LMOperation::conditions() const {
  MutexLock lock(stateMu_);
  return conditions_ ? *conditions_ : ConditionList{};
}

std::vector<std::shared_ptr<LMOperationObserver>> LMOperation::observers() const {
  MutexLock lock(stateMu_);
  return observers_ ? *observers_ : ObserverList{};
}

ErrorList LMOperation::errors() const {
  MutexLock lock(stateMu_);
  return internalErrors_;
}

bool LMOperation::isReady() {
  switch (state()) {
    case LMOperationState::Initialized:
      return isCancelled();
    case LMOperationState::Pending:
      if (isCancelled()) return true;
      if (!dependenciesFinished()) return false;
      evaluateConditions();
      return false;  // the answer changes when the state becomes Ready
    case LMOperationState::Ready:
      return dependenciesFinished() || isCancelled();
    default:
      return false;
  }
}

bool LMOperation::isExecuting() const { return state() == LMOperationState::Executing; }

bool LMOperation::isFinished() const { return state() == LMOperationState::Finished; }

void LMOperation::evaluateConditions() {
  std::shared_ptr<const ConditionList> conditions;
  {
    // Many threads may ask isReady() at once: only the one that moves the
    // operation out of Pending evaluates, so conditions run once. Under the
    // lock, so a condition added concurrently is either evaluated or refused.
    MutexLock lock(stateMu_);
    if (isCancelled() || !transitionTo(LMOperationState::EvaluatingConditions)) return;
    conditions = conditions_;
  }
  didChangeState(false);
  auto me = self();
  if (!me) return;  // not shared-owned: nothing could run it anyway
  LMOperationConditionEvaluator::evaluateConditions(std::move(me), conditions);
}

void LMOperation::conditionsEvaluated(ErrorList errors) {
  if (!errors.empty()) {
    // Before Ready: whoever sees Ready reads the error list after it.
    MutexLock lock(stateMu_);
    for (auto& e : errors) internalErrors_.push_back(std::move(e));
  }
  setState(LMOperationState::Ready);
}

void LMOperation::start() {
  if (!isCancelled()) main();
  if (isCancelled()) finish();
}

void LMOperation::main() {
  bool run = false;
  // From Executing on the list can no longer be replaced, and it lives as
  // long as the operation: no reference of our own is needed.
  const ObserverList* observers = nullptr;
  {
    MutexLock lock(stateMu_);
    if (state_ != LMOperationState::Ready) return;
    run = internalErrors_.empty() && !isCancelled();
    // Only the caller that makes the transition executes. Under the lock, so
    // an observer added concurrently is either told of the start or refused.
    if (run) {
      if (!transitionTo(LMOperationState::Executing)) return;
      observers = observers_.get();
    }
  }
  if (!run) {
    finish();
    return;
  }
  didChangeState(false);
  if (observers) {
    auto me = self();
    for (const auto& observer : *observers) observer->operationDidStart(me);
  }
  execute();
}

void LMOperation::execute() { finish(); }

void LMOperation::cancelWithError(const OptionalError& error) {
  if (error) {
    MutexLock lock(stateMu_);
    internalErrors_.push_back(*error);
  }
  cancel();
}

void LMOperation::produceOperation(const std::shared_ptr<Operation>& operation) {
  std::shared_ptr<const ObserverList> observers;
  {
    MutexLock lock(stateMu_);
    observers = observers_;
  }
  if (!observers) return;
  auto me = self();
  for (const auto& observer : *observers) observer->operation(me, operation);
}

void LMOperation::finishWithError(const OptionalError& error) {
  if (error) {
    finish(ErrorList{*error});
  } else {
    finish();
  }
}

void LMOperation::finish(const ErrorList& errors) {
  ErrorList all;
  // Fixed from Finishing on (see main()).
  const ObserverList* observers = nullptr;
  {
    // Checking and setting the flag, and entering Finishing, is one step.
    MutexLock lock(stateMu_);
    if (hasFinishedAlready_) return;
    if (!transitionTo(LMOperationState::Finishing)) return;
    hasFinishedAlready_ = true;
    internalErrors_.insert(internalErrors_.end(), errors.begin(), errors.end());
    all = internalErrors_;
    observers = observers_.get();
  }
  didChangeState(false);
  finished(all);
  if (observers) {
    auto me = self();
    for (const auto& observer : *observers) observer->operationDidFinishe(me, all);
  }
  // Only the call that entered Finishing gets here, so this cannot fail.
  setState(LMOperationState::Finished);
}

void LMOperation::finished(const ErrorList&) {}

bool LMOperation::userInitiated() const { return qualityOfService() == QualityOfService::UserInitiated; }

void LMOperation::setUserInitiated(bool userInitiated) {
  if (state() >= LMOperationState::Executing) return;
  setQualityOfService(userInitiated ? QualityOfService::UserInitiated : QualityOfService::Default);
}

}  // namespace lum
