#include "platform/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lum::detail {

namespace {
thread_local void* tTag = nullptr;
constexpr auto kStallInterval = std::chrono::milliseconds(20);
constexpr auto kExtraIdleLifetime = std::chrono::seconds(10);
// Long enough to bridge the gap between tasks a busy submitter hands over,
// short enough that an idle pool goes to sleep at once in human terms.
// Spinners yield between rounds of polling, so they give way to any other
// thread that wants their core.
constexpr auto kSpinLimit = std::chrono::microseconds(50);

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}
}  // namespace

ThreadPool& ThreadPool::instance() {
  // Lives for the process; workers never join, so no block can outlive it.
  static auto* pool = new ThreadPool(std::max(2u, std::thread::hardware_concurrency()), 64);
  return *pool;
}

ThreadPool::ThreadPool(size_t core, size_t max) : core_(core), max_(std::max(core, max)) {
  MutexLock lock(mu_);
  for (size_t i = 0; i < core; ++i) spawnLocked(true);
  std::thread([this] { watchdog(); }).detach();
}

void ThreadPool::spawnLocked(bool core) {
  ++threads_;
  std::thread([this, core] { worker(core); }).detach();
}

void* ThreadPool::currentTag() { return tTag; }

bool ThreadPool::needWakeLocked() {
  // A spinner, or the worker already being woken, looks at tasks_ under the
  // lock before it sleeps again, so it takes what is queued now.
  if (tasks_.empty() || idle_ == 0 || spinning_ > 0 || wakePending_) return false;
  wakePending_ = true;
  return true;
}

void ThreadPool::submit(Block task, void* tag) {
  bool wakeWorker = false;
  bool wakeWatchdog = false;
  {
    MutexLock lock(mu_);
    tasks_.push_back(Task{std::move(task), tag});
    queued_.store(tasks_.size(), std::memory_order_release);
    wakeWorker = needWakeLocked();
    wakeWatchdog = idle_ == 0 && spinning_ == 0 && watchdogWaiting_;
  }
  if (wakeWorker) workCv_.notify_one();
  if (wakeWatchdog) watchCv_.notify_one();
}

bool ThreadPool::spinForWork(std::unique_lock<std::mutex>& lock) {
  const auto deadline = std::chrono::steady_clock::now() + kSpinLimit;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      // Only a free lock is taken: blocking on the submitter that is still
      // inside submit() would make it pay for waking us after all.
      if (queued_.load(std::memory_order_acquire) != 0 && lock.try_lock()) return true;
      cpuRelax();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Give way to whatever else wants this core (the submitter, above all).
    std::this_thread::yield();
  }
}

void ThreadPool::worker(bool core) {
  MutexLock lock(mu_);
  for (;;) {
    if (tasks_.empty() && spinning_ < core_) {
      ++spinning_;
      lock.native().unlock();
      if (!spinForWork(lock.native())) lock.native().lock();
      --spinning_;
    }
    if (tasks_.empty()) {
      ++idle_;
      bool expired = false;
      const auto until = std::chrono::steady_clock::now() + kExtraIdleLifetime;
      while (tasks_.empty() && !expired) {
        if (core) {
          workCv_.wait(lock.native());
        } else {
          expired = workCv_.wait_until(lock.native(), until) == std::cv_status::timeout;
        }
        // Whoever comes out of the wait first answers the pending wake; a
        // submitter after this point wakes someone again if need be.
        wakePending_ = false;
      }
      --idle_;
      if (tasks_.empty()) {
        --threads_;
        return;
      }
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    queued_.store(tasks_.size(), std::memory_order_release);
    ++started_;
    // Submitters wake only one sleeper at a time: pass a backlog on.
    const bool wakeWorker = needWakeLocked();
    // Submitters wake the watchdog only when no worker is idle at that
    // moment. A backlog left behind by the last idle worker becomes a stall
    // only now, if this task blocks: tell the watchdog so it can look.
    const bool wakeWatchdog = !tasks_.empty() && idle_ == 0 && watchdogWaiting_;
    lock.native().unlock();
    if (wakeWorker) workCv_.notify_one();
    if (wakeWatchdog) watchCv_.notify_one();
    tTag = task.tag;
    task.block();
    task.block = nullptr;  // destroy captures outside the lock
    tTag = nullptr;
    lock.native().lock();
  }
}

void ThreadPool::watchdog() {
  MutexLock lock(mu_);
  for (;;) {
    auto stalled = [this]() LUM_NO_THREAD_SAFETY_ANALYSIS { return !tasks_.empty() && idle_ == 0 && spinning_ == 0; };
    watchdogWaiting_ = true;
    watchCv_.wait(lock.native(), stalled);
    watchdogWaiting_ = false;
    const uint64_t seen = started_;
    // Sleep the whole interval: under a steady backlog, submitters would
    // otherwise wake us on every task. Nobody notifies while we are here.
    const auto deadline = std::chrono::steady_clock::now() + kStallInterval;
    while (watchCv_.wait_until(lock.native(), deadline) != std::cv_status::timeout) {
    }
    if (stalled() && started_ == seen && threads_ < max_) spawnLocked(false);
  }
}

}  // namespace lum::detail
