// The process-wide worker pool behind every dispatch queue.
//
// It keeps `core` workers and adds one more (up to `max`) whenever tasks wait
// while every worker has made no progress for a short while, so blocked tasks
// cannot deadlock the pool. Extra workers exit after a spell of idleness.
//
// Waking a sleeping worker costs far more than a short task, so a worker that
// runs out of work first polls for a few microseconds (at most as many at a
// time as there are cores, each yielding its core between rounds) and a
// submitter wakes a sleeper only when nobody is polling and no wake is
// already on its way; a worker that leaves a backlog behind when it takes a
// task wakes the next one, so a burst still spreads over every worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "lum/platform/mutex.h"
#include "lum/platform/queue.h"

namespace lum::detail {

class ThreadPool {
 public:
  static ThreadPool& instance();

  // `tag` is handed back by currentTag() while the task runs (the global
  // dispatch queue tags its blocks with itself, sparing a wrapper per block).
  void submit(Block task, void* tag = nullptr);
  // The tag of the task running on the calling thread, or nullptr.
  static void* currentTag();

 private:
  ThreadPool(size_t core, size_t max);
  void spawnLocked(bool core) LUM_REQUIRES(mu_);
  void worker(bool core);
  void watchdog();
  // Polls briefly, without the lock, for a task to appear. True when one did
  // and `lock` (on mu_, released by the caller) was taken again here.
  bool spinForWork(std::unique_lock<std::mutex>& lock);
  // Wakes one sleeping worker when tasks wait that nobody else will take.
  // Returns whether the caller must notify workCv_ (after unlocking).
  bool needWakeLocked() LUM_REQUIRES(mu_);

  const size_t core_;
  const size_t max_;
  Mutex mu_;
  std::condition_variable workCv_;
  std::condition_variable watchCv_;
  struct Task {
    Block block;
    void* tag;
  };
  std::deque<Task> tasks_ LUM_GUARDED_BY(mu_);
  // tasks_.size(), written under mu_ and polled without it by a spinner.
  std::atomic<size_t> queued_{0};
  size_t threads_ LUM_GUARDED_BY(mu_) = 0;
  // Workers asleep on workCv_.
  size_t idle_ LUM_GUARDED_BY(mu_) = 0;
  // Workers polling for work; each looks at tasks_ under mu_ before sleeping.
  size_t spinning_ LUM_GUARDED_BY(mu_) = 0;
  // A worker was notified and has not yet come out of its wait.
  bool wakePending_ LUM_GUARDED_BY(mu_) = false;
  uint64_t started_ LUM_GUARDED_BY(mu_) = 0;
  // True while the watchdog waits for a stall (and only then wants notices).
  bool watchdogWaiting_ LUM_GUARDED_BY(mu_) = false;
};

}  // namespace lum::detail
