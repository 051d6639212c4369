#include "lum/operations/observers/lm_operation_timeout_observer.h"

#include "lum/operations/operations/lm_operation.h"
#include "lum/operations/operations/lm_operation_errors.h"
#include "lum/platform/clock.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/timer.h"

namespace lum {

void LMOperationTimeoutObserver::operationDidStart(const std::shared_ptr<LMOperation>& operation) {
  if (!operation) return;
  const double timeout = timeout_ > 0 ? timeout_ : 0;
  std::weak_ptr<LMOperation> weak = operation;
  Timer::once(DispatchQueue::global(), secondsToDuration(timeout), [weak, seconds = timeout_] {
    auto op = weak.lock();
    if (!op || op->isFinished() || op->isCancelled()) return;
    op->cancelWithError(operationErrorWithCode(kLMOperationErrorTimedOut, Json{{kLMOperationTimeoutKey, seconds}}));
  });
}

}  // namespace lum
