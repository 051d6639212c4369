#include "lum/platform/operation_queue.h"

#include <algorithm>

#include "lum/platform/dispatch.h"

// How readiness is tracked without scanning: every operation of the queue is
// Waiting, Ready or Running. An operation's announcement re-checks that one
// operation (recheck), and a freed slot takes the best entry of the ready
// heap. A re-check asks isReady() outside the queue lock, so two re-checks of
// one operation may overlap; each takes a version number first and only the
// newest may store its answer, which is therefore never older than the last
// announcement. Heap entries that went stale (the operation moved back to
// Waiting or left) are skipped when popped.

namespace lum {

namespace {

thread_local OperationStartBatch* tBatch = nullptr;

// After this many operations started back to back on one thread, the rest go
// through the pool, so one busy queue cannot keep a worker to itself.
constexpr int kMaxInlineStarts = 64;

// The global queue lives for the process: no reference to take per start.
DispatchQueue* globalQueue() {
  static DispatchQueue* const queue = DispatchQueue::global().get();
  return queue;
}

}  // namespace

OperationStartBatch::OperationStartBatch() : outermost_(tBatch == nullptr) {
  if (outermost_) tBatch = this;
}

OperationStartBatch::~OperationStartBatch() {
  if (!outermost_) return;
  // Iterative, not recursive: an operation started here that finishes at
  // once holds its successor in this same batch, and the loop takes it.
  int started = 0;
  while (held_) {
    std::shared_ptr<Operation> op = std::move(held_);
    held_.reset();
    if (++started > kMaxInlineStarts) {
      tBatch = nullptr;
      globalQueue()->async([op = std::move(op)] {
        OperationStartBatch batch;
        op->start();
      });
      tBatch = this;
      continue;
    }
    op->start();
  }
  tBatch = nullptr;
}

bool OperationStartBatch::active() { return tBatch != nullptr; }

bool OperationStartBatch::hold(std::shared_ptr<Operation>& operation) {
  if (tBatch == nullptr || tBatch->held_) return false;
  tBatch->held_ = std::move(operation);
  return true;
}

OperationQueue::OperationQueue() = default;

OperationQueue::~OperationQueue() {
  // Operations that never started are dropped with the queue; running ones
  // keep the queue alive until they finish, so none is running here.
  std::vector<std::shared_ptr<Operation>> dropped;
  {
    MutexLock lock(mu_);
    for (Operation* op = head_; op != nullptr;) {
      Operation* next = op->queueSlot_.next;
      op->queueSlot_.prev = op->queueSlot_.next = nullptr;
      op->queueSlot_.where = Where::None;
      dropped.push_back(std::move(op->queueSlot_.strong));
      op = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
    ready_.clear();
  }
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  {
    MutexLock lock(operation->mu_);
    if (operation->enqueued_ || operation->finished_ || operation->finishHandled_) return;
    operation->enqueued_ = true;
    operation->queue_ = weak_from_this();
  }
  {
    MutexLock lock(mu_);
    auto& slot = operation->queueSlot_;
    slot.sequence = nextSequence_++;
    slot.where = Where::Waiting;
    slot.prev = tail_;
    slot.next = nullptr;
    if (tail_) {
      tail_->queueSlot_.next = operation.get();
    } else {
      head_ = operation.get();
    }
    tail_ = operation.get();
    ++count_;
    slot.strong = operation;
  }
  recheck(*operation, true);
  // It may have finished before it was linked (someone started it by hand):
  // its announcement found no queue then.
  if (operation->isFinished()) operationDidFinish(*operation);
}

void OperationQueue::addOperationWithBlock(Block block) {
  addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
  for (const auto& op : operations) addOperation(op);
  if (!waitUntilFinished) return;
  for (const auto& op : operations) {
    if (op) op->waitUntilFinished();
  }
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  MutexLock lock(mu_);
  std::vector<std::shared_ptr<Operation>> result;
  result.reserve(count_);
  for (Operation* op = head_; op != nullptr; op = op->queueSlot_.next) result.push_back(op->queueSlot_.strong);
  return result;
}

size_t OperationQueue::operationCount() const {
  MutexLock lock(mu_);
  return count_;
}

int OperationQueue::maxConcurrentOperationCount() const {
  MutexLock lock(mu_);
  return maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  StartList start;
  {
    MutexLock lock(mu_);
    maxConcurrent_ = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    start = takeStartableLocked();
  }
  startAll(std::move(start));
}

bool OperationQueue::isSuspended() const {
  MutexLock lock(mu_);
  return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
  std::vector<std::shared_ptr<Operation>> waiting;
  StartList start;
  {
    MutexLock lock(mu_);
    if (suspended_ == suspended) return;
    suspended_ = suspended;
    suspendedHint_.store(suspended, std::memory_order_release);
    if (suspended) return;
    for (Operation* op = head_; op != nullptr; op = op->queueSlot_.next) {
      if (op->queueSlot_.where == Where::Waiting) waiting.push_back(op->queueSlot_.strong);
    }
  }
  // Everything ready at resumption competes by priority: look at all of them
  // before starting any.
  for (auto& op : waiting) recheck(*op, false);
  {
    MutexLock lock(mu_);
    start = takeStartableLocked();
  }
  startAll(std::move(start));
}

void OperationQueue::cancelAllOperations() {
  for (auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  MutexLock lock(mu_);
  emptyCv_.wait(lock.native(), [this]() LUM_NO_THREAD_SAFETY_ANALYSIS { return count_ == 0; });
}

std::string OperationQueue::name() const {
  MutexLock lock(mu_);
  return name_;
}

void OperationQueue::setName(std::string name) {
  MutexLock lock(mu_);
  name_ = std::move(name);
}

void OperationQueue::operationDidChange(Operation& operation) { recheck(operation, true); }

void OperationQueue::recheck(Operation& operation, bool startNow) {
  // Unlocked pre-checks: only hints. The answer is applied under the lock,
  // and only by the newest re-check.
  const auto where = operation.queueSlot_.where.load(std::memory_order_acquire);
  if (where != Where::Waiting && where != Where::Ready) return;
  if (suspendedHint_.load(std::memory_order_acquire)) {
    MutexLock lock(mu_);
    if (suspended_) return;  // resuming re-checks every waiting operation
  }
  const uint64_t version = operation.queueSlot_.checkVersion.fetch_add(1, std::memory_order_acq_rel) + 1;
  const bool ready = operation.isReady();
  // Not ready and still waiting: nothing to move (a newer re-check that
  // found it ready will move it itself).
  if (!ready && operation.queueSlot_.where.load(std::memory_order_acquire) == Where::Waiting) return;
  const auto priority = static_cast<int>(operation.queuePriority());
  StartList start;
  {
    MutexLock lock(mu_);
    auto& slot = operation.queueSlot_;
    if (slot.checkVersion != version) return;  // a newer re-check decides
    if (ready && slot.where == Where::Waiting) {
      slot.where = Where::Ready;
      slot.readyStamp = nextStamp_++;
      ready_.push_back(ReadyEntry{priority, slot.sequence, slot.readyStamp, slot.strong});
      std::push_heap(ready_.begin(), ready_.end(), ReadyOrder{});
    } else if (!ready && slot.where == Where::Ready) {
      slot.where = Where::Waiting;  // its heap entry is now stale
    } else {
      return;
    }
    if (startNow) start = takeStartableLocked();
  }
  startAll(std::move(start));
}

std::shared_ptr<OperationQueue> OperationQueue::selfReference() {
  // shared_from_this() takes one reference straight from the weak one, where
  // weak_from_this().lock() would first copy the weak one as well.
  try {
    return shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return nullptr;  // not owned by a shared_ptr
  }
}

OperationQueue::StartList OperationQueue::takeStartableLocked() {
  StartList start;
  while (!suspended_ && !ready_.empty() && (maxConcurrent_ < 0 || running_ < maxConcurrent_)) {
    std::pop_heap(ready_.begin(), ready_.end(), ReadyOrder{});
    ReadyEntry entry = std::move(ready_.back());
    ready_.pop_back();
    auto& slot = entry.operation->queueSlot_;
    if (slot.where != Where::Ready || slot.readyStamp != entry.stamp) continue;
    slot.where = Where::Running;
    slot.runningIn = selfReference();
    ++running_;
    start.push(std::move(entry.operation));
  }
  return start;
}

void OperationQueue::startAll(StartList operations) {
  operations.forEach([](std::shared_ptr<Operation>& op) {
    if (OperationStartBatch::hold(op)) return;
    globalQueue()->async([op = std::move(op)] {
      OperationStartBatch batch;
      op->start();
    });
  });
}

void OperationQueue::unlinkLocked(Operation& operation) {
  auto& slot = operation.queueSlot_;
  if (slot.prev) {
    slot.prev->queueSlot_.next = slot.next;
  } else {
    head_ = slot.next;
  }
  if (slot.next) {
    slot.next->queueSlot_.prev = slot.prev;
  } else {
    tail_ = slot.prev;
  }
  slot.prev = slot.next = nullptr;
  --count_;
}

void OperationQueue::operationDidFinish(Operation& operation) {
  // Declared first so it goes last: it may hold the last reference to this queue.
  std::shared_ptr<OperationQueue> keepAlive;
  std::shared_ptr<Operation> released;
  StartList start;
  {
    MutexLock lock(mu_);
    auto& slot = operation.queueSlot_;
    if (slot.where == Where::None) return;
    if (slot.where == Where::Running) --running_;
    slot.where = Where::None;
    unlinkLocked(operation);
    released = std::move(slot.strong);
    keepAlive = std::move(slot.runningIn);
    if (count_ == 0) emptyCv_.notify_all();
    start = takeStartableLocked();
  }
  startAll(std::move(start));
  // `released` may be the last reference: it goes here, outside the lock.
}

}  // namespace lum
