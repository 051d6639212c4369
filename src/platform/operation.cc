/*
 * Drives an operation through ready, executing and finished. Every state change goes through
 * didChangeState, which informs listeners and then either runs handleFinished, once, or asks the
 * owning queue to re-check readiness. handleFinished tells the queue, then the dependants that
 * addDependency registered by weak reference, then posts the completion block to the global
 * dispatch queue. BlockOperation runs its first block on the calling thread and the others on the
 * global queue, returning when all are done.
 */
#include "lum/platform/operation.h"

#include <algorithm>

#include "lum/platform/dispatch.h"
#include "lum/platform/operation_queue.h"

// Lock discipline: an operation's mutex guards only its own fields and is
// never held while calling anything outside the operation (another
// operation, a queue, a listener, a block). Announcements therefore always go
// out after the lock is released, and two operations' locks never nest.

namespace lum {

Operation::Operation() = default;

Operation::~Operation() = default;

void Operation::start() {
  bool run = false;
  {
    MutexLock lock(mu_);
    // A second start, or a start after finishing, does nothing.
    if (started_ || finished_) return;
    started_ = true;
    // A cancelled operation skips main but still goes through finished, so dependants and the
    // queue are told.
    run = !isCancelled();
    executing_ = run;
  }
  if (run) {
    // Becoming executing does not change readiness, so the queue is not asked to re-check.
    didChangeState(false);
    main();
  }
  {
    MutexLock lock(mu_);
    executing_ = false;
    finished_ = true;
  }
  didChangeState();
}

void Operation::cancel() {
  // Only the first cancel announces; later calls return at once.
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  didChangeState();
}

// A cancelled operation counts as ready whatever its dependencies, so a queue can start it and it
// finishes without running main.
bool Operation::isReady() { return isCancelled() || dependenciesFinished(); }

bool Operation::isExecuting() const {
  MutexLock lock(mu_);
  return executing_;
}

bool Operation::isFinished() const {
  MutexLock lock(mu_);
  return finished_;
}

bool Operation::dependenciesFinished() const {
  // The atomic count lets the common no-dependency case skip the lock.
  if (dependencyCount_.load(std::memory_order_acquire) == 0) return true;
  std::vector<std::shared_ptr<Operation>> deps;
  {
    MutexLock lock(mu_);
    if (dependencies_.empty()) return true;
    deps = dependencies_;
  }
  // Copied out first so each dependency's own lock is taken without ours held.
  return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
  if (!operation || operation.get() == this) return;
  {
    MutexLock lock(mu_);
    // Adding the same dependency twice is ignored.
    if (std::find(dependencies_.begin(), dependencies_.end(), operation) != dependencies_.end()) return;
    dependencies_.push_back(operation);
    dependencyCount_.store(dependencies_.size(), std::memory_order_release);
  }
  // Registered before the announcement: a dependency finishing from here on
  // tells us, and one finished already is seen by the re-check below.
  operation->registerDependant(weak_from_this());
  didChangeState();
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
  if (!operation) return;
  {
    MutexLock lock(mu_);
    auto it = std::find(dependencies_.begin(), dependencies_.end(), operation);
    if (it == dependencies_.end()) return;
    dependencies_.erase(it);
    dependencyCount_.store(dependencies_.size(), std::memory_order_release);
  }
  operation->unregisterDependant(this);
  didChangeState();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  MutexLock lock(mu_);
  return dependencies_;
}

void Operation::registerDependant(const std::weak_ptr<Operation>& dependant) {
  if (dependant.expired()) return;
  MutexLock lock(mu_);
  if (finishHandled_) return;  // it will see us finished when it looks
  dependants_.push_back(dependant);
}

void Operation::unregisterDependant(const Operation* dependant) {
  MutexLock lock(mu_);
  std::erase_if(dependants_, [&](const std::weak_ptr<Operation>& w) {
    auto sp = w.lock();
    // Also prunes dependants that have already gone away.
    return !sp || sp.get() == dependant;
  });
}

Block Operation::completionBlock() const {
  MutexLock lock(mu_);
  return completionBlock_;
}

void Operation::setCompletionBlock(Block block) {
  MutexLock lock(mu_);
  completionBlock_ = std::move(block);
}

void Operation::chainCompletionBlock(Block block) {
  if (!block) return;
  MutexLock lock(mu_);
  if (!completionBlock_) {
    completionBlock_ = std::move(block);
    return;
  }
  // The earlier block runs first, then the newly chained one.
  completionBlock_ = [first = std::move(completionBlock_), second = std::move(block)] {
    first();
    second();
  };
}

Operation::QueuePriority Operation::queuePriority() const { return priority_.load(std::memory_order_relaxed); }

void Operation::setQueuePriority(QueuePriority priority) {
  const int v = static_cast<int>(priority);
  QueuePriority level = QueuePriority::Normal;
  // Raw values are snapped to the nearest level by range: 3 becomes High, -2 becomes Low, 1
  // becomes Normal.
  if (v <= -6) {
    level = QueuePriority::VeryLow;
  } else if (v <= -2) {
    level = QueuePriority::Low;
  } else if (v < 2) {
    level = QueuePriority::Normal;
  } else if (v < 6) {
    level = QueuePriority::High;
  } else {
    level = QueuePriority::VeryHigh;
  }
  priority_.store(level, std::memory_order_relaxed);
}

Operation::QualityOfService Operation::qualityOfService() const {
  MutexLock lock(mu_);
  return qos_;
}

void Operation::setQualityOfService(QualityOfService qos) {
  MutexLock lock(mu_);
  qos_ = qos;
}

std::string Operation::name() const {
  MutexLock lock(mu_);
  return name_;
}

void Operation::setName(std::string name) {
  MutexLock lock(mu_);
  name_ = std::move(name);
}

void Operation::waitUntilFinished() {
  MutexLock lock(mu_);
  // Waits for finishHandled_, set in handleFinished, so it returns once the finish is claimed; the
  // completion block may not have run yet.
  finishedCv_.wait(lock.native(), [this]() LUM_NO_THREAD_SAFETY_ANALYSIS { return finishHandled_; });
}

uint64_t Operation::addStateListener(StateListener listener) {
  // An empty listener is not stored and gets token 0.
  if (!listener) return 0;
  MutexLock lock(mu_);
  const uint64_t token = nextListenerToken_++;
  listeners_.emplace_back(token, std::move(listener));
  // Lets didChangeState skip the lock entirely when no listener is registered.
  hasListeners_.store(true, std::memory_order_release);
  return token;
}

void Operation::removeStateListener(uint64_t token) {
  MutexLock lock(mu_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == token; });
  hasListeners_.store(!listeners_.empty(), std::memory_order_release);
}

void Operation::setQueue(std::weak_ptr<OperationQueue> queue) {
  MutexLock lock(mu_);
  queue_ = std::move(queue);
}

void Operation::didChangeState(bool readinessMayHaveChanged) {
  if (hasListeners_.load(std::memory_order_acquire)) {
    std::vector<StateListener> listeners;
    {
      MutexLock lock(mu_);
      for (const auto& entry : listeners_) listeners.push_back(entry.second);
    }
    // Called on copies outside the lock, so a listener may add or remove listeners.
    for (auto& listener : listeners) listener(*this);
  }
  // Finishing takes precedence: the queue hears of it through handleFinished rather than a
  // readiness re-check.
  if (isFinished()) {
    handleFinished();
    return;
  }
  if (!readinessMayHaveChanged) return;
  std::shared_ptr<OperationQueue> queue;
  {
    MutexLock lock(mu_);
    queue = queue_.lock();
  }
  if (queue) queue->operationDidChange(*this);
}

void Operation::handleFinished() {
  Block completion;
  std::vector<std::weak_ptr<Operation>> dependants;
  std::shared_ptr<OperationQueue> queue;
  {
    MutexLock lock(mu_);
    // Guards against a second handling from concurrent announcements.
    if (finishHandled_) return;
    finishHandled_ = true;
    completion = std::move(completionBlock_);
    completionBlock_ = nullptr;
    dependants.swap(dependants_);
    queue = queue_.lock();
    queue_.reset();
    // Under the lock: a waiter may drop its last reference as soon as it wakes.
    finishedCv_.notify_all();
  }
  // The queue first, so a slot is free by the time dependants ask for one.
  if (queue) queue->operationDidFinish(*this);
  for (const auto& weak : dependants) {
    // Each live dependant re-checks its readiness now that this dependency is finished.
    if (auto dependant = weak.lock()) dependant->didChangeState();
  }
  if (completion) {
    // The operation stays alive while its completion block runs.
    DispatchQueue::global()->async([keep = weak_from_this().lock(), completion = std::move(completion)] { completion(); });
  }
}

BlockOperation::BlockOperation(Block block) {
  if (block) blocks_.push_back(std::move(block));
}

void BlockOperation::addExecutionBlock(Block block) {
  if (!block) return;
  MutexLock lock(blocksMu_);
  // Once main has begun, further blocks are ignored.
  if (sealed_) return;
  blocks_.push_back(std::move(block));
}

std::vector<Block> BlockOperation::executionBlocks() const {
  MutexLock lock(blocksMu_);
  return blocks_;
}

void BlockOperation::main() {
  std::vector<Block> blocks;
  {
    MutexLock lock(blocksMu_);
    sealed_ = true;
    blocks = blocks_;
  }
  if (blocks.empty()) return;
  if (blocks.size() == 1) {
    blocks.front()();
    return;
  }
  DispatchGroup group;
  // Block 0 runs on this thread while the rest run on the global queue; group.wait keeps main from
  // returning until every block is done.
  for (size_t i = 1; i < blocks.size(); ++i) group.async(DispatchQueue::global(), blocks[i]);
  blocks.front()();
  group.wait();
}

}  // namespace lum
