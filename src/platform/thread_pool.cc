#include "platform/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lum::detail {

namespace {
thread_local void* tTag = nullptr;
constexpr auto kStallInterval = std::chrono::milliseconds(20);
constexpr auto kExtraIdleLifetime = std::chrono::seconds(10);
}  // namespace

ThreadPool& ThreadPool::instance() {
  // Lives for the process; workers never join, so no block can outlive it.
  static auto* pool = new ThreadPool(std::max(2u, std::thread::hardware_concurrency()), 64);
  return *pool;
}

ThreadPool::ThreadPool(size_t core, size_t max) : max_(std::max(core, max)) {
  MutexLock lock(mu_);
  for (size_t i = 0; i < core; ++i) spawnLocked(true);
  std::thread([this] { watchdog(); }).detach();
}

void ThreadPool::spawnLocked(bool core) {
  ++threads_;
  std::thread([this, core] { worker(core); }).detach();
}

void* ThreadPool::currentTag() { return tTag; }

void ThreadPool::submit(Block task, void* tag) {
  bool wakeWorker = false;
  bool wakeWatchdog = false;
  {
    MutexLock lock(mu_);
    tasks_.push_back(Task{std::move(task), tag});
    wakeWorker = idle_ > 0;
    wakeWatchdog = idle_ == 0 && watchdogWaiting_;
  }
  if (wakeWorker) workCv_.notify_one();
  if (wakeWatchdog) watchCv_.notify_one();
}

void ThreadPool::worker(bool core) {
  MutexLock lock(mu_);
  for (;;) {
    ++idle_;
    auto hasWork = [this]() LUM_NO_THREAD_SAFETY_ANALYSIS { return !tasks_.empty(); };
    if (core) {
      workCv_.wait(lock.native(), hasWork);
    } else if (!workCv_.wait_for(lock.native(), kExtraIdleLifetime, hasWork)) {
      --idle_;
      --threads_;
      return;
    }
    --idle_;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    ++started_;
    // Submitters wake the watchdog only when no worker is idle at that
    // moment. A backlog left behind by the last idle worker becomes a stall
    // only now, if this task blocks: tell the watchdog so it can look.
    const bool wakeWatchdog = !tasks_.empty() && idle_ == 0 && watchdogWaiting_;
    lock.native().unlock();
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
    auto stalled = [this]() LUM_NO_THREAD_SAFETY_ANALYSIS { return !tasks_.empty() && idle_ == 0; };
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
