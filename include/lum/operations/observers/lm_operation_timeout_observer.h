// Cancels an operation that runs too long: `timeout` seconds after the
// operation starts, if it is by then neither finished nor cancelled, it is
// cancelled with error code 2 and user info {"LMOperationTimeout": timeout}.
//
// The delay runs on the shared lum::Clock (a ManualClock in tests); the check
// runs on the global dispatch queue. The observer holds the operation weakly
// while it waits. Producing and finishing are ignored.
#pragma once

#include "lum/operations/observers/lm_operation_observer.h"

namespace lum {

class LMOperationTimeoutObserver : public LMOperationObserver {
 public:
  // Negative time-outs count as 0.
  explicit LMOperationTimeoutObserver(double timeout) : timeout_(timeout) {}
  LMOperationTimeoutObserver(const LMOperationTimeoutObserver&) = delete;
  LMOperationTimeoutObserver& operator=(const LMOperationTimeoutObserver&) = delete;

  double timeout() const { return timeout_; }

  void operationDidStart(const std::shared_ptr<LMOperation>& operation) override;
  void operation(const std::shared_ptr<LMOperation>&, const std::shared_ptr<Operation>&) override {}
  void operationDidFinishe(const std::shared_ptr<LMOperation>&, const ErrorList&) override {}

 private:
  const double timeout_;
};

}  // namespace lum
