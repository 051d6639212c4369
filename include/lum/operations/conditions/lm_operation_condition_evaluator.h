// Evaluates an operation's conditions side by side and reports every failure
// once all have answered.
//
// Threads: each condition's evaluation is started on the calling thread; the
// completion runs once on the global dispatch queue, also when there are no
// conditions. A condition that calls its completion more than once is heard
// the first time only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "lum/operations/conditions/lm_operation_condition.h"
#include "lum/platform/error.h"

namespace lum {

class LMOperationConditionEvaluator {
 public:
  // `completion` receives, in the order of `conditions`, the error of every
  // result that has one, followed by an error of code 1 when the operation
  // was cancelled by the time all answered. `operation` is held until
  // `completion` has returned.
  static void evaluateConditions(const std::vector<std::shared_ptr<LMOperationCondition>>& conditions,
                                 const std::shared_ptr<LMOperation>& operation,
                                 std::function<void(ErrorList)> completion);

  using ConditionList = std::vector<std::shared_ptr<LMOperationCondition>>;
  // As above for `operation`'s own `conditions` (null when it has none),
  // handing the errors to the operation, which then becomes Ready.
  static void evaluateConditions(std::shared_ptr<LMOperation> operation,
                                 const std::shared_ptr<const ConditionList>& conditions);
};

}  // namespace lum
