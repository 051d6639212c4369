// Hears an operation start, produce another operation and finish.
//
// Threads: each method runs on whatever thread called the operation's main(),
// produceOperation() or finish(), with no lock of the operation held.
// operationDidFinishe() is heard exactly once per operation, and
// operationDidStart() only when the operation executes.
#pragma once

#include <memory>

#include "lum/platform/error.h"
#include "lum/platform/operation.h"

namespace lum {

class LMOperation;

class LMOperationObserver {
 public:
  virtual ~LMOperationObserver() = default;
  virtual void operationDidStart(const std::shared_ptr<LMOperation>& operation) = 0;
  // `didProduceOperation` is the operation that `operation` produced.
  virtual void operation(const std::shared_ptr<LMOperation>& operation,
                         const std::shared_ptr<Operation>& didProduceOperation) = 0;
  // `errors` is the operation's whole error list.
  virtual void operationDidFinishe(const std::shared_ptr<LMOperation>& operation, const ErrorList& errors) = 0;
};

}  // namespace lum
