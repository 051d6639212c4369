// A unit of work with dependencies, cancellation, a completion block and a
// readiness/executing/finished life cycle, run by an OperationQueue (or by
// calling start() directly).
//
// Ownership: operations are shared objects; create them with
// std::make_shared. Dependencies are held strongly by the operation that
// needs them; the operations that depend on this one, and the queue it is in,
// are held weakly.
//
// The plain operation is synchronous: start() marks it executing, calls
// main() (unless cancelled) and marks it finished before returning. A
// subclass that keeps its own state overrides isReady(), isExecuting() and
// isFinished() and calls didChangeState() after every change of them, with
// no lock held; that announcement is what makes queues, dependants and
// waiters look again (it plays the role of key-value notices on the phone
// platform).
//
// A cancelled operation is ready whatever its dependencies. When an
// operation is first seen finished its completion block is taken (so it runs
// once), waiters wake, its queue lets it go and its dependants re-check their
// readiness; the completion block then runs on the global dispatch queue.
//
// Thread safety: every method may be called from any thread. No lock of an
// operation is held while it calls out (into other operations, queues,
// listeners or blocks), so callbacks may call back into the operation.
// Persists nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/mutex.h"
#include "lum/platform/queue.h"

namespace lum {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  // Relative order in which a queue starts ready operations.
  enum class QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };
  // The platform's quality-of-service classes with their numeric values.
  enum class QualityOfService : int {
    UserInteractive = 0x21,
    UserInitiated = 0x19,
    Utility = 0x11,
    Background = 0x09,
    Default = -1,
  };
  // Called after a state change was announced, on the announcing thread.
  using StateListener = std::function<void(Operation&)>;

  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Runs the operation on the calling thread. A second call does nothing.
  virtual void start();
  // The work of a plain operation; does nothing by default.
  virtual void main() {}
  // Marks the operation cancelled (once) and announces the change.
  virtual void cancel();
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Ready: cancelled, or every dependency finished.
  virtual bool isReady();
  virtual bool isExecuting() const;
  virtual bool isFinished() const;
  virtual bool isAsynchronous() const { return false; }

  // Ignores null, the operation itself and a dependency already present.
  virtual void addDependency(const std::shared_ptr<Operation>& operation);
  virtual void removeDependency(const std::shared_ptr<Operation>& operation);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  Block completionBlock() const;
  void setCompletionBlock(Block block);
  // Installs a completion block that runs the current one and then `block`,
  // as one atomic step.
  void chainCompletionBlock(Block block);

  QueuePriority queuePriority() const;
  // Values between the named levels are rounded to the nearest level.
  void setQueuePriority(QueuePriority priority);
  QualityOfService qualityOfService() const;
  void setQualityOfService(QualityOfService qos);
  std::string name() const;
  void setName(std::string name);

  // Blocks the calling thread until the operation has been seen finished.
  virtual void waitUntilFinished();

  uint64_t addStateListener(StateListener listener);
  void removeStateListener(uint64_t token);

 protected:
  // True when every dependency is finished (regardless of cancellation).
  bool dependenciesFinished() const;
  // Announces a change of readiness, executing or finished. Call with no
  // lock held. A change that cannot have made the operation ready (entering
  // an intermediate state) may say so, which spares its queue a re-check;
  // state listeners hear every announcement.
  void didChangeState(bool readinessMayHaveChanged = true);

 private:
  friend class OperationQueue;
  void handleFinished();
  void registerDependant(const std::weak_ptr<Operation>& dependant);
  void unregisterDependant(const Operation* dependant);
  void setQueue(std::weak_ptr<OperationQueue> queue);

  // Bookkeeping of the queue the operation is in; written only under that
  // queue's mutex. `where` and `checkVersion` may also be read without it
  // (as a hint, and to order re-checks).
  struct QueueSlot {
    enum class Where { None, Waiting, Ready, Running };
    std::shared_ptr<Operation> strong;
    // Set while running: a queue lives until its running operations finish.
    std::shared_ptr<OperationQueue> runningIn;
    Operation* prev = nullptr;
    Operation* next = nullptr;
    uint64_t sequence = 0;
    std::atomic<uint64_t> checkVersion{0};
    uint64_t readyStamp = 0;
    std::atomic<Where> where{Where::None};
  };
  QueueSlot queueSlot_;

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> hasListeners_{false};
  mutable Mutex mu_;
  std::condition_variable finishedCv_;
  bool started_ LUM_GUARDED_BY(mu_) = false;
  bool executing_ LUM_GUARDED_BY(mu_) = false;
  bool finished_ LUM_GUARDED_BY(mu_) = false;
  bool finishHandled_ LUM_GUARDED_BY(mu_) = false;
  std::vector<std::shared_ptr<Operation>> dependencies_ LUM_GUARDED_BY(mu_);
  std::vector<std::weak_ptr<Operation>> dependants_ LUM_GUARDED_BY(mu_);
  std::weak_ptr<OperationQueue> queue_ LUM_GUARDED_BY(mu_);
  bool enqueued_ LUM_GUARDED_BY(mu_) = false;
  Block completionBlock_ LUM_GUARDED_BY(mu_);
  std::atomic<QueuePriority> priority_{QueuePriority::Normal};
  // dependencies_.size(), readable without the lock (the common case has none).
  std::atomic<size_t> dependencyCount_{0};
  QualityOfService qos_ LUM_GUARDED_BY(mu_) = QualityOfService::Default;
  std::string name_ LUM_GUARDED_BY(mu_);
  std::vector<std::pair<uint64_t, StateListener>> listeners_ LUM_GUARDED_BY(mu_);
  uint64_t nextListenerToken_ LUM_GUARDED_BY(mu_) = 1;
};

// An operation that runs one or more blocks. The first block runs on the
// thread that starts the operation, further blocks side by side on the
// global dispatch queue; the operation finishes when all have returned.
class BlockOperation : public Operation {
 public:
  BlockOperation() = default;
  explicit BlockOperation(Block block);

  // Blocks added after the operation started are ignored.
  void addExecutionBlock(Block block);
  std::vector<Block> executionBlocks() const;

  void main() override;

 private:
  mutable Mutex blocksMu_;
  std::vector<Block> blocks_ LUM_GUARDED_BY(blocksMu_);
  bool sealed_ LUM_GUARDED_BY(blocksMu_) = false;
};

}  // namespace lum
