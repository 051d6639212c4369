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

}  // namespace

void LMOperationConditionEvaluator::evaluateConditions(
    const std::vector<std::shared_ptr<LMOperationCondition>>& conditions,
    const std::shared_ptr<LMOperation>& operation, std::function<void(ErrorList)> completion) {
  // The global queue lives for the process: no reference to take per call.
  static DispatchQueue* const global = DispatchQueue::global().get();
  auto collect = [operation, completion = std::move(completion)](const std::vector<LMOperationConditionResult>& results) {
    ErrorList errors;
    for (const auto& result : results) {
      if (result.error) errors.push_back(*result.error);
    }
    if (operation && operation->isCancelled()) {
      errors.push_back(operationErrorWithCode(kLMOperationErrorCancelledWhileEvaluating));
    }
    // Announcing the result is the end of this pool task: an operation its
    // queue starts now may run right here.
    OperationStartBatch batch;
    if (completion) completion(std::move(errors));
  };
  if (conditions.empty()) {
    // Nothing to wait for, but the answer still comes asynchronously.
    global->async([collect = std::move(collect)] { collect({}); });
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
