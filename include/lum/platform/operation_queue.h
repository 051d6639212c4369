// A queue that runs operations on the process thread pool (the global
// dispatch queue) once they are ready.
//
// Among ready operations the queue starts the one of highest priority, then
// the one added first, up to maxConcurrentOperationCount at a time (-1, the
// default, leaves the number to the pool). An operation keeps its slot from
// start() until it is seen finished, so asynchronous operations count until
// they report finishing. A finished operation leaves the queue. A suspended
// queue starts nothing and does not ask its operations whether they are ready;
// resuming it asks them all again.
//
// Ownership: create queues with std::make_shared. The queue holds its
// operations until they finish; a queue that goes away drops the operations
// it had not started; running ones keep it alive until they finish.
//
// Thread safety: every method may be called from any thread.
// waitUntilAllOperationsAreFinished() must not be called from an operation of
// the same queue. No queue lock is held while calling into an operation.
// Persists nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/mutex.h"
#include "lum/platform/operation.h"

namespace lum {

// While one is alive on a pool thread, the first operation that a queue
// decides to start from this thread is held back and started here when the
// batch ends, instead of going through the pool (others go to the pool as
// usual). A queue's own pool tasks run inside a batch, so an operation
// finishing hands its slot to the next one on the same thread. Use it only
// around work that ends the current pool task (such as announcing a result),
// since the held operation runs before the task returns. Nested batches on
// one thread act as one. Not for threads outside the pool.
class OperationStartBatch {
 public:
  OperationStartBatch();
  ~OperationStartBatch();
  OperationStartBatch(const OperationStartBatch&) = delete;
  OperationStartBatch& operator=(const OperationStartBatch&) = delete;

  // True when a batch is collecting on the calling thread.
  static bool active();

 private:
  friend class OperationQueue;
  // Hands `operation` to the batch of this thread; false when there is none
  // or it already holds one.
  static bool hold(std::shared_ptr<Operation>& operation);

  bool outermost_;
  // At most one: hold() refuses a second until this one has been taken.
  std::shared_ptr<Operation> held_;
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  OperationQueue();
  virtual ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Adding null, an operation that is already in a queue or one that has
  // finished does nothing.
  virtual void addOperation(std::shared_ptr<Operation> operation);
  // Wraps `block` in a BlockOperation and adds it.
  void addOperationWithBlock(Block block);
  // Adds each operation in order; when `waitUntilFinished`, then waits for
  // all of them.
  virtual void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);

  // The operations not yet finished, in the order they were added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;

  int maxConcurrentOperationCount() const;
  // A negative count means the default (no limit of the queue's own); 0
  // starts nothing, like a suspended queue.
  void setMaxConcurrentOperationCount(int count);

  bool isSuspended() const;
  void setSuspended(bool suspended);

  void cancelAllOperations();
  // Blocks until the queue holds no operation.
  void waitUntilAllOperationsAreFinished();

  std::string name() const;
  void setName(std::string name);

 private:
  friend class Operation;
  using Where = Operation::QueueSlot::Where;
  struct ReadyEntry {
    int priority;
    uint64_t sequence;
    uint64_t stamp;
    std::shared_ptr<Operation> operation;
  };
  struct ReadyOrder {
    bool operator()(const ReadyEntry& a, const ReadyEntry& b) const {
      return a.priority != b.priority ? a.priority < b.priority : a.sequence > b.sequence;
    }
  };

  // Operations to start, in order; the common case of one or none needs no
  // allocation.
  class StartList {
   public:
    void push(std::shared_ptr<Operation> operation) {
      if (!first_) {
        first_ = std::move(operation);
      } else {
        rest_.push_back(std::move(operation));
      }
    }
    template <typename F>
    void forEach(F&& f) {
      if (first_) f(first_);
      for (auto& op : rest_) f(op);
    }

   private:
    std::shared_ptr<Operation> first_;
    std::vector<std::shared_ptr<Operation>> rest_;
  };

  // Called by an operation of this queue after it announced a change.
  void operationDidChange(Operation& operation);
  void operationDidFinish(Operation& operation);
  void recheck(Operation& operation, bool startNow);
  // Moves ready operations to running while slots are free; the caller
  // starts what it returns, outside the lock.
  StartList takeStartableLocked() LUM_REQUIRES(mu_);
  // A strong reference to this queue, or null when it is not shared-owned.
  std::shared_ptr<OperationQueue> selfReference();
  void startAll(StartList operations);
  void unlinkLocked(Operation& operation) LUM_REQUIRES(mu_);

  mutable Mutex mu_;
  std::condition_variable emptyCv_;
  Operation* head_ LUM_GUARDED_BY(mu_) = nullptr;
  Operation* tail_ LUM_GUARDED_BY(mu_) = nullptr;
  size_t count_ LUM_GUARDED_BY(mu_) = 0;
  std::vector<ReadyEntry> ready_ LUM_GUARDED_BY(mu_);  // a heap in ReadyOrder
  uint64_t nextSequence_ LUM_GUARDED_BY(mu_) = 1;
  uint64_t nextStamp_ LUM_GUARDED_BY(mu_) = 1;
  int running_ LUM_GUARDED_BY(mu_) = 0;
  int maxConcurrent_ LUM_GUARDED_BY(mu_) = kDefaultMaxConcurrentOperationCount;
  bool suspended_ LUM_GUARDED_BY(mu_) = false;
  std::atomic<bool> suspendedHint_{false};  // suspended_, readable without the lock
  std::string name_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
