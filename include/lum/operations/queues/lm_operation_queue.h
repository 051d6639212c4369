// An operation queue that prepares LMOperations before running them: it
// queues the dependencies their conditions ask for (ahead of them), registers
// mutually exclusive ones with the exclusivity controller, adds operations
// they produce to itself, and tells its delegate of every operation added and
// finished (LMOperations with their error list, plain operations with none).
//
// Ownership: create with std::make_shared. The delegate is held weakly; the
// observers the queue attaches hold the queue weakly.
//
// Threads: every method may be called from any thread. The delegate hears
// willAddOperation on the adding thread, and operationDidFinish on the thread
// finishing an LMOperation (before it reaches Finished) or, for a plain
// operation, from its completion block on the global dispatch queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "lum/operations/conditions/lm_operation_condition.h"
#include "lum/operations/observers/lm_operation_observer.h"
#include "lum/platform/error.h"
#include "lum/platform/mutex.h"
#include "lum/platform/operation_queue.h"

namespace lum {

class LMOperationQueue;

// Both methods are optional: the defaults do nothing.
class LMOperationQueueDelegate {
 public:
  virtual ~LMOperationQueueDelegate() = default;
  // willAddOperation
  virtual void operationQueue(LMOperationQueue& queue, const std::shared_ptr<Operation>& willAddOperation) {
    (void)queue;
    (void)willAddOperation;
  }
  // operationDidFinish:withErrors:
  virtual void operationQueue(LMOperationQueue& queue, const std::shared_ptr<Operation>& operationDidFinish,
                              const ErrorList& withErrors) {
    (void)queue;
    (void)operationDidFinish;
    (void)withErrors;
  }
};

class LMOperationQueue : public OperationQueue {
 public:
  LMOperationQueue() = default;

  void setDelegate(std::weak_ptr<LMOperationQueueDelegate> delegate);
  std::shared_ptr<LMOperationQueueDelegate> delegate() const;

  void addOperation(std::shared_ptr<Operation> operation) override;
  // Adds each through addOperation(); when waiting, waits for each in turn,
  // which returns at once for LMOperations (they cannot be waited for).
  void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished) override;

 private:
  using ObserverList = std::vector<std::shared_ptr<LMOperationObserver>>;
  // A list holding just the observer the queue attaches to each of its
  // LMOperations; made once, shared by all of them.
  const std::shared_ptr<const ObserverList>& queueObserverList();
  void addConditionalOperation(const std::shared_ptr<LMOperation>& op,
                               const std::vector<std::shared_ptr<LMOperationCondition>>& conditions);

  mutable Mutex delegateMu_;
  std::weak_ptr<LMOperationQueueDelegate> delegate_ LUM_GUARDED_BY(delegateMu_);
  // Whether a delegate was ever set: until then nobody needs the lock (or
  // the queue) to learn there is none. Shared with the queue's observer.
  const std::shared_ptr<std::atomic<bool>> hasDelegate_ = std::make_shared<std::atomic<bool>>(false);
  std::once_flag observerOnce_;
  std::shared_ptr<const ObserverList> observerList_;  // written once, under observerOnce_
};

}  // namespace lum
