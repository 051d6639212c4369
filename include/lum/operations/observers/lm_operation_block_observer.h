// An observer made of three optional blocks; each callback calls its block
// when set. The blocks live as long as the observer.
//
// Threads: as LMOperationObserver. The handlers are fixed at construction.
#pragma once

#include <functional>
#include <memory>

#include "lum/operations/observers/lm_operation_observer.h"

namespace lum {

// Adapts LMOperationObserver to plain callables, so a caller can watch an operation start, produce
// and finish without writing a subclass.
class LMOperationBlockObserver : public LMOperationObserver {
 public:
  using StartHandler = std::function<void(const std::shared_ptr<LMOperation>&)>;
  using ProduceHandler = std::function<void(const std::shared_ptr<LMOperation>&, const std::shared_ptr<Operation>&)>;
  using FinishHandler = std::function<void(const std::shared_ptr<LMOperation>&, const ErrorList&)>;

  // Any handler may be an empty std::function; its callback then does nothing. Each is moved in,
  // leaving the caller's copies moved-from.
  LMOperationBlockObserver(StartHandler startHandler, ProduceHandler produceHandler, FinishHandler finishHandler)
      : startHandler_(std::move(startHandler)),
        produceHandler_(std::move(produceHandler)),
        finishHandler_(std::move(finishHandler)) {}
  LMOperationBlockObserver(const LMOperationBlockObserver&) = delete;
  LMOperationBlockObserver& operator=(const LMOperationBlockObserver&) = delete;

  // The check is needed because calling an empty std::function throws std::bad_function_call.
  void operationDidStart(const std::shared_ptr<LMOperation>& operation) override {
    if (startHandler_) startHandler_(operation);
  }
  void operation(const std::shared_ptr<LMOperation>& operation,
                 const std::shared_ptr<Operation>& didProduceOperation) override {
    if (produceHandler_) produceHandler_(operation, didProduceOperation);
  }
  // The error list is passed by reference; a handler that keeps it must copy it.
  void operationDidFinishe(const std::shared_ptr<LMOperation>& operation, const ErrorList& errors) override {
    if (finishHandler_) finishHandler_(operation, errors);
  }

  // These return references to the stored handlers, valid only while the observer lives; an unset
  // handler reads as empty.
  const StartHandler& startHandler() const { return startHandler_; }
  const ProduceHandler& produceHandler() const { return produceHandler_; }
  const FinishHandler& finishHandler() const { return finishHandler_; }

 private:
  // Being const, the handlers cannot change after construction.
  const StartHandler startHandler_;
  const ProduceHandler produceHandler_;
  const FinishHandler finishHandler_;
};

}  // namespace lum
