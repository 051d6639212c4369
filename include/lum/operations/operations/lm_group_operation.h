// An LMOperation that runs a set of operations as one. Its children run on an
// internal LMOperationQueue that stays suspended until the group executes;
// every child waits for an empty starting operation and an empty finishing
// operation waits for every child, so the group finishes, once, when all
// children have, with every child's errors in the order their finishes were
// reported. Children that children produce join the group the same way.
//
// Cancelling the group cancels every child and lets the internal queue run,
// so cancelled children still finish and their observers hear of it.
//
// Ownership: create with std::make_shared; the group owns its internal queue,
// which holds the group weakly (as its delegate). Threads: as LMOperation;
// operationDidFinish() runs on the thread that reported the child finished.
#pragma once

#include <memory>
#include <vector>

#include "lum/operations/operations/lm_operation.h"
#include "lum/operations/queues/lm_operation_queue.h"
#include "lum/platform/mutex.h"

namespace lum {

class LMGroupOperation : public LMOperation, public LMOperationQueueDelegate {
 public:
  LMGroupOperation();
  explicit LMGroupOperation(const std::vector<std::shared_ptr<Operation>>& operations);
  ~LMGroupOperation() override;

  // Adds a child to the internal queue.
  void addOperation(const std::shared_ptr<Operation>& operation);
  // Appends to the aggregated errors handed to finish().
  void aggregateError(const Error& error);
  ErrorList aggregatedErrors() const;

  void willEnqueue() override;
  void cancel() override;
  void execute() override;

  // Hook: a child other than the internal starting and finishing operations
  // finished. Does nothing by default.
  virtual void operationDidFinish(const std::shared_ptr<Operation>& operation, const ErrorList& withErrors);

  // The internal queue's delegate: wires each added child, gathers each
  // finished child's errors.
  void operationQueue(LMOperationQueue& queue, const std::shared_ptr<Operation>& willAddOperation) override;
  void operationQueue(LMOperationQueue& queue, const std::shared_ptr<Operation>& operationDidFinish,
                      const ErrorList& withErrors) override;

  const std::shared_ptr<LMOperationQueue>& internalQueue() const { return internalQueue_; }

 private:
  class DelegateForwarder;
  // Lets the internal queue reach the group through a shared reference once
  // the group is shared-owned (before that, only the constructing thread
  // reaches it).
  void pinForQueue();

  const std::shared_ptr<DelegateForwarder> forwarder_;
  const std::shared_ptr<LMOperationQueue> internalQueue_;
  const std::shared_ptr<BlockOperation> startingOperation_;
  const std::shared_ptr<BlockOperation> finishOperation_;
  mutable Mutex errorsMu_;
  ErrorList aggregatedErrors_ LUM_GUARDED_BY(errorsMu_);
};

}  // namespace lum
