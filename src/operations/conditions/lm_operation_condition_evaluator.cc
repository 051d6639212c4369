#include "lum/operations/conditions/lm_operation_condition_evaluator.h"

#include <atomic>

#include "lum/operations/operations/lm_operation.h"
#include "lum/operations/operations/lm_operation_errors.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/mutex.h"
#include "lum/platform/operation_queue.h"

namespace lum {

namespace {

struct Evaluation {
  explicit Evaluation(size_t n) : results(n), answered(n) {}
  Mutex mu;
  std::vector<LMOperationConditionResult> results LUM_GUARDED_BY(mu);
  std::vector<std::atomic<bool>> answered;  // one completion per condition counts
  DispatchGroup group;
};

ErrorList collectErrors(const std::vector<LMOperationConditionResult>& results, const LMOperation* operation) {
  ErrorList errors;
  for (const auto& result : results) {
    if (result.error) errors.push_back(*result.error);
  }
  if (operation && operation->isCancelled()) {
    errors.push_back(operationErrorWithCode(kLMOperationErrorCancelledWhileEvaluating));
  }
  return errors;
}

// The global queue lives for the process: no reference to take per call.
DispatchQueue* globalQueue() {
  static DispatchQueue* const queue = DispatchQueue::global().get();
  return queue;
}

}  // namespace

void LMOperationConditionEvaluator::evaluateConditions(std::shared_ptr<LMOperation> operation,
                                                       const std::shared_ptr<const ConditionList>& conditions) {
  LMOperation* const op = operation.get();
  if (conditions && !conditions->empty()) {
    // `operation` is held by the evaluation until the completion returns.
    evaluateConditions(*conditions, operation, [op](ErrorList errors) { op->conditionsEvaluated(std::move(errors)); });
    return;
  }
  // The common case, kept free of allocations: the operation holds itself
  // while the answer is on its way, so the block carries only a pointer. The
  // pool's hand-over orders the store before the take.
  op->evaluationHold_ = std::move(operation);
  globalQueue()->async([op] {
    const std::shared_ptr<LMOperation> keep = std::move(op->evaluationHold_);
    ErrorList errors = collectErrors({}, op);
    // Announcing the result is the end of this pool task: an operation its
    // queue starts now may run right here.
    OperationStartBatch batch;
    op->conditionsEvaluated(std::move(errors));
  });
}

void LMOperationConditionEvaluator::evaluateConditions(
    const std::vector<std::shared_ptr<LMOperationCondition>>& conditions,
    const std::shared_ptr<LMOperation>& operation, std::function<void(ErrorList)> completion) {
  auto collect = [operation, completion = std::move(completion)](const std::vector<LMOperationConditionResult>& results) {
    ErrorList errors = collectErrors(results, operation.get());
    // Announcing the result is the end of this pool task: an operation its
    // queue starts now may run right here.
    OperationStartBatch batch;
    if (completion) completion(std::move(errors));
  };
  if (conditions.empty()) {
    // Nothing to wait for, but the answer still comes asynchronously.
    globalQueue()->async([collect = std::move(collect)] { collect({}); });
    return;
  }
  auto evaluation = std::make_shared<Evaluation>(conditions.size());
  for (size_t i = 0; i < conditions.size(); ++i) evaluation->group.enter();
  // Registered before any evaluation starts, so it fires once, after the last.
  evaluation->group.notify(DispatchQueue::global(), [evaluation, collect = std::move(collect)] {
    std::vector<LMOperationConditionResult> results;
    {
      MutexLock lock(evaluation->mu);
      results = evaluation->results;
    }
    collect(results);
  });
  for (size_t i = 0; i < conditions.size(); ++i) {
    conditions[i]->evaluateForOperation(operation, [evaluation, i](LMOperationConditionResult result) {
      if (evaluation->answered[i].exchange(true)) return;
      {
        MutexLock lock(evaluation->mu);
        evaluation->results[i] = std::move(result);
      }
      evaluation->group.leave();
    });
  }
}

}  // namespace lum
