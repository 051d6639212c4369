#include "lum/operations/operations/lm_operation.h"

#include <algorithm>

#include "lum/operations/conditions/lm_operation_condition_evaluator.h"

namespace lum {

namespace {
// Every operation starts out sharing one empty list of each kind.
template <typename T>
const std::shared_ptr<const std::vector<T>>& emptyList() {
  static const auto* empty = new std::shared_ptr<const std::vector<T>>(std::make_shared<const std::vector<T>>());
  return *empty;
}
}  // namespace

LMOperation::LMOperation()
    : conditions_(emptyList<std::shared_ptr<LMOperationCondition>>()),
      observers_(emptyList<std::shared_ptr<LMOperationObserver>>()) {}

LMOperation::~LMOperation() = default;

std::shared_ptr<LMOperation> LMOperation::self() {
  return std::static_pointer_cast<LMOperation>(weak_from_this().lock());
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

bool LMOperation::setState(LMOperationState to) {
  {
    MutexLock lock(stateMu_);
    if (!canTransition(state_.load(std::memory_order_relaxed), to, isCancelled())) return false;
    state_.store(to, std::memory_order_release);
  }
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
  if (std::find(conditions_->begin(), conditions_->end(), condition) != conditions_->end()) return;
  auto next = std::make_shared<std::vector<std::shared_ptr<LMOperationCondition>>>(*conditions_);
  next->push_back(std::move(condition));
  conditions_ = std::move(next);
}

void LMOperation::addObserver(std::shared_ptr<LMOperationObserver> observer) {
  if (!observer) return;
  MutexLock lock(stateMu_);
  if (state_ >= LMOperationState::Executing) return;
  if (std::find(observers_->begin(), observers_->end(), observer) != observers_->end()) return;
  auto next = std::make_shared<std::vector<std::shared_ptr<LMOperationObserver>>>(*observers_);
  next->push_back(std::move(observer));
  observers_ = std::move(next);
}

void LMOperation::addDependency(const std::shared_ptr<Operation>& operation) {
  if (state() >= LMOperationState::Executing) return;
  Operation::addDependency(operation);
}

std::vector<std::shared_ptr<LMOperationCondition>> LMOperation::conditions() const {
  MutexLock lock(stateMu_);
  return *conditions_;
}

std::vector<std::shared_ptr<LMOperationObserver>> LMOperation::observers() const {
  MutexLock lock(stateMu_);
  return *observers_;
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
  std::shared_ptr<const std::vector<std::shared_ptr<LMOperationCondition>>> conditions;
  {
    // Many threads may ask isReady() at once: only the one that moves the
    // operation out of Pending evaluates, so conditions run once.
    MutexLock lock(stateMu_);
    if (state_.load(std::memory_order_relaxed) != LMOperationState::Pending || isCancelled()) return;
    state_.store(LMOperationState::EvaluatingConditions, std::memory_order_release);
    conditions = conditions_;
  }
  didChangeState(false);
  auto me = self();
  if (!me) return;  // not shared-owned: nothing could run it anyway
  LMOperationConditionEvaluator::evaluateConditions(*conditions, me, [me](ErrorList errors) {
    if (!errors.empty()) {
      MutexLock lock(me->stateMu_);
      for (auto& e : errors) me->internalErrors_.push_back(std::move(e));
    }
    me->setState(LMOperationState::Ready);
  });
}

void LMOperation::start() {
  if (!isCancelled()) main();
  if (isCancelled()) finish();
}

void LMOperation::main() {
  bool run = false;
  {
    MutexLock lock(stateMu_);
    if (state_ != LMOperationState::Ready) return;
    run = internalErrors_.empty() && !isCancelled();
  }
  if (!run) {
    finish();
    return;
  }
  // Only the caller that makes the transition executes.
  if (!setState(LMOperationState::Executing)) return;
  auto me = self();
  std::shared_ptr<const std::vector<std::shared_ptr<LMOperationObserver>>> observers;
  {
    MutexLock lock(stateMu_);
    observers = observers_;
  }
  for (const auto& observer : *observers) observer->operationDidStart(me);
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
  std::shared_ptr<const std::vector<std::shared_ptr<LMOperationObserver>>> observers;
  {
    MutexLock lock(stateMu_);
    observers = observers_;
  }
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
  std::shared_ptr<const std::vector<std::shared_ptr<LMOperationObserver>>> observers;
  {
    // Checking and setting the flag, and entering Finishing, is one step.
    MutexLock lock(stateMu_);
    if (hasFinishedAlready_) return;
    if (!canTransition(state_.load(std::memory_order_relaxed), LMOperationState::Finishing, isCancelled())) return;
    hasFinishedAlready_ = true;
    state_.store(LMOperationState::Finishing, std::memory_order_release);
    internalErrors_.insert(internalErrors_.end(), errors.begin(), errors.end());
    all = internalErrors_;
    observers = observers_;
  }
  didChangeState(false);
  finished(all);
  auto me = self();
  for (const auto& observer : *observers) observer->operationDidFinishe(me, all);
  setState(LMOperationState::Finished);
}

void LMOperation::finished(const ErrorList&) {}

bool LMOperation::userInitiated() const { return qualityOfService() == QualityOfService::UserInitiated; }

void LMOperation::setUserInitiated(bool userInitiated) {
  if (state() >= LMOperationState::Executing) return;
  setQualityOfService(userInitiated ? QualityOfService::UserInitiated : QualityOfService::Default);
}

}  // namespace lum
