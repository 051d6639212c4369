#include "lum/operations/operations/lm_group_operation.h"

namespace lum {

// The internal queue holds its delegate weakly, but the group cannot hand
// out a weak reference to itself while it is being built (its children are
// added in its constructor). The forwarder stands in: it reaches the group
// through the raw pointer until the group is pinned, through a weak
// reference afterwards, and not at all once the group is destroyed. Before
// pinning, only the constructing thread can call it: the internal queue is
// suspended until the group executes or is cancelled, both of which pin.
class LMGroupOperation::DelegateForwarder final : public LMOperationQueueDelegate {
 public:
  explicit DelegateForwarder(LMGroupOperation* group) : raw_(group) {}

  void pin(const std::shared_ptr<LMGroupOperation>& group) {
    MutexLock lock(mu_);
    if (raw_ && !pinned_) {
      weak_ = group;
      pinned_ = true;
    }
  }
  void detach() {
    MutexLock lock(mu_);
    raw_ = nullptr;
  }

  void operationQueue(LMOperationQueue& queue, const std::shared_ptr<Operation>& willAddOperation) override {
    std::shared_ptr<LMGroupOperation> keep;
    if (LMGroupOperation* group = acquire(keep)) group->operationQueue(queue, willAddOperation);
  }
  void operationQueue(LMOperationQueue& queue, const std::shared_ptr<Operation>& operationDidFinish,
                      const ErrorList& withErrors) override {
    std::shared_ptr<LMGroupOperation> keep;
    if (LMGroupOperation* group = acquire(keep)) group->operationQueue(queue, operationDidFinish, withErrors);
  }

 private:
  LMGroupOperation* acquire(std::shared_ptr<LMGroupOperation>& keep) {
    MutexLock lock(mu_);
    if (!raw_) return nullptr;
    if (!pinned_) return raw_;
    keep = weak_.lock();
    return keep.get();
  }

  Mutex mu_;
  LMGroupOperation* raw_ LUM_GUARDED_BY(mu_);
  std::weak_ptr<LMGroupOperation> weak_ LUM_GUARDED_BY(mu_);
  bool pinned_ LUM_GUARDED_BY(mu_) = false;
};

LMGroupOperation::LMGroupOperation()
    : forwarder_(std::make_shared<DelegateForwarder>(this)),
      internalQueue_(std::make_shared<LMOperationQueue>()),
      startingOperation_(std::make_shared<BlockOperation>([] {})),
      finishOperation_(std::make_shared<BlockOperation>([] {})) {
  internalQueue_->setSuspended(true);
  internalQueue_->setDelegate(forwarder_);
  internalQueue_->addOperation(startingOperation_);
}

LMGroupOperation::LMGroupOperation(const std::vector<std::shared_ptr<Operation>>& operations) : LMGroupOperation() {
  for (const auto& op : operations) addOperation(op);
}

LMGroupOperation::~LMGroupOperation() { forwarder_->detach(); }

void LMGroupOperation::pinForQueue() {
  if (auto me = std::static_pointer_cast<LMGroupOperation>(weak_from_this().lock())) forwarder_->pin(me);
}

void LMGroupOperation::addOperation(const std::shared_ptr<Operation>& operation) {
  pinForQueue();
  internalQueue_->addOperation(operation);
}

void LMGroupOperation::aggregateError(const Error& error) {
  MutexLock lock(errorsMu_);
  aggregatedErrors_.push_back(error);
}

ErrorList LMGroupOperation::aggregatedErrors() const {
  MutexLock lock(errorsMu_);
  return aggregatedErrors_;
}

void LMGroupOperation::willEnqueue() {
  pinForQueue();
  LMOperation::willEnqueue();
}

void LMGroupOperation::cancel() {
  pinForQueue();
  for (const auto& op : internalQueue_->operations()) op->cancel();
  LMOperation::cancel();
  // A group cancelled before it executed would otherwise leave its children
  // in a suspended queue for good: they could never finish.
  internalQueue_->setSuspended(false);
}

void LMGroupOperation::execute() {
  pinForQueue();
  internalQueue_->setSuspended(false);
  internalQueue_->addOperation(finishOperation_);
}

void LMGroupOperation::operationDidFinish(const std::shared_ptr<Operation>&, const ErrorList&) {}

void LMGroupOperation::operationQueue(LMOperationQueue&, const std::shared_ptr<Operation>& willAddOperation) {
  if (finishOperation_->isFinished() || finishOperation_->isExecuting()) return;
  if (willAddOperation != finishOperation_) finishOperation_->addDependency(willAddOperation);
  if (willAddOperation != startingOperation_) willAddOperation->addDependency(startingOperation_);
}

void LMGroupOperation::operationQueue(LMOperationQueue&, const std::shared_ptr<Operation>& finishedOperation,
                                      const ErrorList& withErrors) {
  ErrorList all;
  {
    MutexLock lock(errorsMu_);
    aggregatedErrors_.insert(aggregatedErrors_.end(), withErrors.begin(), withErrors.end());
    all = aggregatedErrors_;
  }
  if (finishedOperation == finishOperation_) {
    // When cancelled, the finishing operation may run before the children
    // (cancelled operations are ready at once); they must still be able to
    // run and finish.
    if (!isCancelled()) internalQueue_->setSuspended(true);
    finish(all);
  } else if (finishedOperation != startingOperation_) {
    operationDidFinish(finishedOperation, withErrors);
  }
}

}  // namespace lum
