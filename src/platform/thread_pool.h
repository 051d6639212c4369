// The process-wide worker pool behind every dispatch queue.
//
// It keeps `core` workers and adds one more (up to `max`) whenever tasks wait
// while every worker has made no progress for a short while, so blocked tasks
// cannot deadlock the pool. Extra workers exit after a spell of idleness.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>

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

  const size_t max_;
  Mutex mu_;
  std::condition_variable workCv_;
  std::condition_variable watchCv_;
  struct Task {
    Block block;
    void* tag;
  };
  std::deque<Task> tasks_ LUM_GUARDED_BY(mu_);
  size_t threads_ LUM_GUARDED_BY(mu_) = 0;
  size_t idle_ LUM_GUARDED_BY(mu_) = 0;
  uint64_t started_ LUM_GUARDED_BY(mu_) = 0;
  // True while the watchdog waits for a stall (and only then wants notices).
  bool watchdogWaiting_ LUM_GUARDED_BY(mu_) = false;
};

}  // namespace lum::detail
