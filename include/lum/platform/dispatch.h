// Dispatch queues, groups and semaphores over one process-wide thread pool.
//
// The global queue is concurrent. Its pool keeps one worker per core and adds
// workers when every worker has been blocked for a moment, so tasks that block
// (waiting on a group, a semaphore or a sync call) cannot starve the pool into
// deadlock. Extra workers leave again after a while idle.
//
// Serial queues run one block at a time in the order queued; concurrent
// queues run blocks side by side, except that a barrier block runs alone after
// everything queued before it and before everything queued after it. Labels
// are reverse-domain strings ("com.lumio.logger").
//
// Thread safety: every method may be called from any thread. sync() on the
// queue that is running the caller deadlocks, as it would on any serial queue.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "lum/platform/clock.h"
#include "lum/platform/mutex.h"
#include "lum/platform/queue.h"
#include "lum/platform/timer.h"

namespace lum {

class DispatchQueue final : public Queue, public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Serial, Concurrent };

  static std::shared_ptr<DispatchQueue> create(std::string label, Kind kind = Kind::Serial);
  // The global concurrent queue, label "com.lumio.global".
  static std::shared_ptr<DispatchQueue> global();
  // The dispatch queue running the calling thread's block, or nullptr.
  static DispatchQueue* current();

  ~DispatchQueue() override;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  void async(Block block) override;
  // Runs `block` on this queue and waits for it.
  void sync(const Block& block);
  // On a concurrent queue: runs alone (see above). On a serial queue: async.
  void barrierAsync(Block block);
  void barrierSync(const Block& block);
  TimerHandle asyncAfter(Duration delay, Block block);

  // A suspended queue starts no new block until resumed as often as suspended.
  void suspend();
  void resume();

  const std::string& label() const override { return label_; }
  bool isCurrent() const override;
  Kind kind() const { return kind_; }

 private:
  struct Item {
    Block block;
    bool barrier;
  };
  DispatchQueue(std::string label, Kind kind, bool isGlobal);
  void enqueue(Block block, bool barrier);
  void pumpLocked() LUM_REQUIRES(mu_);
  void runItem(Item item);
  void runSerial();

  const std::string label_;
  const Kind kind_;
  const bool isGlobal_;
  Mutex mu_;
  std::deque<Item> items_ LUM_GUARDED_BY(mu_);
  int running_ LUM_GUARDED_BY(mu_) = 0;
  bool barrierRunning_ LUM_GUARDED_BY(mu_) = false;
  int suspendCount_ LUM_GUARDED_BY(mu_) = 0;
};

// Tracks a set of tasks: enter() before each, leave() after; notify() runs a
// block once the count returns to zero (at once when it is zero already).
class DispatchGroup {
 public:
  DispatchGroup() = default;
  DispatchGroup(const DispatchGroup&) = delete;
  DispatchGroup& operator=(const DispatchGroup&) = delete;

  void enter();
  // Leaving more often than entering is a programming error; it is ignored.
  void leave();
  void notify(std::shared_ptr<Queue> queue, Block block);
  // Runs `block` on `queue` inside the group.
  void async(const std::shared_ptr<Queue>& queue, Block block);
  // Waits until the count is zero; false on time-out. Real time.
  bool wait(Duration timeout = Duration::max());

 private:
  Mutex mu_;
  std::condition_variable cv_;
  long count_ LUM_GUARDED_BY(mu_) = 0;
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> notifications_ LUM_GUARDED_BY(mu_);
};

class DispatchSemaphore {
 public:
  explicit DispatchSemaphore(long value = 0) : value_(value) {}
  DispatchSemaphore(const DispatchSemaphore&) = delete;
  DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

  void signal();
  // False on time-out. Real time.
  bool wait(Duration timeout = Duration::max());

 private:
  Mutex mu_;
  std::condition_variable cv_;
  long value_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
