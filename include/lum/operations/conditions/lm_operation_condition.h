// What an operation waits for before it may run. Conditions are evaluated
// once, after the operation's dependencies finished and before it executes;
// a failed condition leaves its error in the operation's error list and the
// operation then finishes without executing. A condition may also contribute
// a dependency operation (queued before the operation) and, when mutually
// exclusive, keeps operations of its category from running side by side.
//
// Threads: dependencyForOperation() is called on the thread adding the
// operation to its queue; evaluateForOperation() on whatever thread asked the
// operation whether it is ready. The completion may be called from any thread,
// once; evaluations of one operation's conditions may run concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lum/platform/error.h"
#include "lum/platform/operation.h"

namespace lum {

class LMOperation;

struct LMOperationConditionResult {
  int64_t state = 0;  // 0 satisfied, anything else failed
  OptionalError error;  // set when failed

  static LMOperationConditionResult satisfied() { return {}; }
  static LMOperationConditionResult failed(Error error, int64_t state = 1) { return {state, std::move(error)}; }

  // Equal states, and either satisfied or both errors present and the same
  // error (domain and code).
  bool isEqualToResult(const LMOperationConditionResult& other) const;
};

class LMOperationCondition {
 public:
  using Completion = std::function<void(LMOperationConditionResult)>;

  virtual ~LMOperationCondition() = default;

  virtual bool isMutuallyExclusive() const = 0;
  // An operation that must finish first, or nullptr.
  virtual std::shared_ptr<Operation> dependencyForOperation(const std::shared_ptr<LMOperation>& operation) = 0;
  virtual void evaluateForOperation(const std::shared_ptr<LMOperation>& operation, Completion completion) = 0;

  // The exclusivity category of a mutually exclusive condition: the class
  // name unless a subclass names another.
  virtual std::string name() const;
};

}  // namespace lum
