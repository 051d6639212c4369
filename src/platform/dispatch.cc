#include "lum/platform/dispatch.h"

#include "platform/thread_pool.h"

namespace lum {
namespace {
thread_local DispatchQueue* tCurrentQueue = nullptr;

struct CurrentQueueScope {
  explicit CurrentQueueScope(DispatchQueue* q) : saved(tCurrentQueue) { tCurrentQueue = q; }
  ~CurrentQueueScope() { tCurrentQueue = saved; }
  DispatchQueue* saved;
};
}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, Kind kind) {
  return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), kind, false));
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
  static auto* queue =
      new std::shared_ptr<DispatchQueue>(new DispatchQueue("com.lumio.global", Kind::Concurrent, true));
  return *queue;
}

DispatchQueue* DispatchQueue::current() {
  // Blocks of the global queue run untagged by a scope; the pool knows them.
  return tCurrentQueue ? tCurrentQueue : static_cast<DispatchQueue*>(detail::ThreadPool::currentTag());
}

DispatchQueue::DispatchQueue(std::string label, Kind kind, bool isGlobal)
    : label_(std::move(label)), kind_(kind), isGlobal_(isGlobal) {}

DispatchQueue::~DispatchQueue() = default;

bool DispatchQueue::isCurrent() const { return current() == this; }

void DispatchQueue::async(Block block) { enqueue(std::move(block), false); }

void DispatchQueue::barrierAsync(Block block) { enqueue(std::move(block), kind_ == Kind::Concurrent); }

void DispatchQueue::sync(const Block& block) {
  DispatchSemaphore done;
  async([&] {
    block();
    done.signal();
  });
  done.wait();
}

void DispatchQueue::barrierSync(const Block& block) {
  DispatchSemaphore done;
  barrierAsync([&] {
    block();
    done.signal();
  });
  done.wait();
}

TimerHandle DispatchQueue::asyncAfter(Duration delay, Block block) {
  return Timer::once(shared_from_this(), delay, std::move(block));
}

void DispatchQueue::suspend() {
  MutexLock lock(mu_);
  ++suspendCount_;
}

void DispatchQueue::resume() {
  MutexLock lock(mu_);
  if (suspendCount_ > 0) --suspendCount_;
  pumpLocked();
}

void DispatchQueue::enqueue(Block block, bool barrier) {
  if (!block) return;
  if (isGlobal_) {
    // The global queue has no ordering of its own: hand blocks straight to the pool.
    detail::ThreadPool::instance().submit(std::move(block), this);
    return;
  }
  MutexLock lock(mu_);
  items_.push_back(Item{std::move(block), barrier});
  pumpLocked();
}

// Starts whatever the queue's rules allow. Each started block holds a strong
// reference to the queue, so a queue lives until its blocks have run.
void DispatchQueue::pumpLocked() {
  if (suspendCount_ > 0) return;
  if (kind_ == Kind::Serial) {
    if (running_ > 0 || items_.empty()) return;
    running_ = 1;
    detail::ThreadPool::instance().submit([self = shared_from_this()] { self->runSerial(); });
    return;
  }
  while (!items_.empty() && !barrierRunning_ && suspendCount_ == 0) {
    if (items_.front().barrier) {
      if (running_ > 0) return;
      barrierRunning_ = true;
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    ++running_;
    detail::ThreadPool::instance().submit(
        [self = shared_from_this(), item = std::move(item)]() mutable { self->runItem(std::move(item)); });
  }
}

void DispatchQueue::runItem(Item item) {
  {
    CurrentQueueScope scope(this);
    item.block();
  }
  item.block = nullptr;
  MutexLock lock(mu_);
  --running_;
  if (item.barrier) barrierRunning_ = false;
  pumpLocked();
}

void DispatchQueue::runSerial() {
  // Run a bounded batch, then yield the worker so other queues get their turn.
  for (int batch = 0; batch < 64; ++batch) {
    Block block;
    {
      MutexLock lock(mu_);
      if (items_.empty() || suspendCount_ > 0) {
        running_ = 0;
        return;
      }
      block = std::move(items_.front().block);
      items_.pop_front();
    }
    CurrentQueueScope scope(this);
    block();
  }
  MutexLock lock(mu_);
  running_ = 0;
  pumpLocked();
}

void DispatchGroup::enter() {
  MutexLock lock(mu_);
  ++count_;
}

void DispatchGroup::leave() {
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> ready;
  {
    MutexLock lock(mu_);
    if (count_ == 0) return;
    if (--count_ > 0) return;
    ready.swap(notifications_);
    // Notify under the lock: a waiter may destroy the group as soon as it wakes.
    cv_.notify_all();
  }
  for (auto& [queue, block] : ready) queue->async(std::move(block));
}

void DispatchGroup::notify(std::shared_ptr<Queue> queue, Block block) {
  if (!queue || !block) return;
  {
    MutexLock lock(mu_);
    if (count_ > 0) {
      notifications_.emplace_back(std::move(queue), std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

void DispatchGroup::async(const std::shared_ptr<Queue>& queue, Block block) {
  enter();
  queue->async([this, block = std::move(block)] {
    block();
    leave();
  });
}

bool DispatchGroup::wait(Duration timeout) {
  MutexLock lock(mu_);
  auto empty = [this]() LUM_NO_THREAD_SAFETY_ANALYSIS { return count_ == 0; };
  if (timeout == Duration::max()) {
    cv_.wait(lock.native(), empty);
    return true;
  }
  return cv_.wait_for(lock.native(), timeout, empty);
}

void DispatchSemaphore::signal() {
  // Notify under the lock: a waiter (sync() keeps its semaphore on the stack)
  // may destroy the semaphore as soon as it wakes.
  MutexLock lock(mu_);
  ++value_;
  cv_.notify_one();
}

bool DispatchSemaphore::wait(Duration timeout) {
  MutexLock lock(mu_);
  auto positive = [this]() LUM_NO_THREAD_SAFETY_ANALYSIS { return value_ > 0; };
  if (timeout == Duration::max()) {
    cv_.wait(lock.native(), positive);
  } else if (!cv_.wait_for(lock.native(), timeout, positive)) {
    return false;
  }
  --value_;
  return true;
}

}  // namespace lum
