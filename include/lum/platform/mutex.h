// An annotated mutex and its scoped lock.
//
// Thread safety: a Mutex may be locked from any thread. MutexLock is a
// scoped owner used on one thread. Use `Mutex::native()` only to wait on a
// std::condition_variable with a std::unique_lock built via `MutexLock::native()`.
#pragma once

#include <condition_variable>
#include <mutex>

#include "lum/platform/thread_annotations.h"

namespace lum {

class LUM_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() LUM_ACQUIRE() { mu_.lock(); }
  void unlock() LUM_RELEASE() { mu_.unlock(); }
  std::mutex& native() { return mu_; }

 private:
  std::mutex mu_;
};

class LUM_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) LUM_ACQUIRE(mu) : lock_(mu.native()) {}
  ~MutexLock() LUM_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // For waiting on a std::condition_variable while the lock is held.
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace lum
