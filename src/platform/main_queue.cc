#include "lum/platform/main_queue.h"

#include <atomic>
#include <thread>

namespace lum {
namespace {

std::atomic<std::thread::id>& mainThreadId() {
  static std::atomic<std::thread::id> id{std::this_thread::get_id()};
  return id;
}

// Captures the loading thread during static initialisation.
[[maybe_unused]] const bool kMainThreadCaptured = (mainThreadId(), true);

}  // namespace

std::shared_ptr<MainQueue> MainQueue::shared() {
  static auto* queue = new std::shared_ptr<MainQueue>(new MainQueue);
  return *queue;
}

bool MainQueue::isMainThread() { return mainThreadId().load() == std::this_thread::get_id(); }

void MainQueue::adoptCurrentThread() { mainThreadId().store(std::this_thread::get_id()); }

void MainQueue::async(Block block) {
  if (!block) return;
  {
    MutexLock lock(mu_);
    blocks_.push_back(std::move(block));
  }
  // Outside the lock, so the woken main thread does not block on it at once.
  // The main queue lives for the process, so notifying after unlock is safe.
  cv_.notify_one();
}

TimerHandle MainQueue::asyncAfter(Duration delay, Block block) {
  return Timer::once(shared(), delay, std::move(block));
}

void MainQueue::runOrAsync(Block block) {
  if (!block) return;
  if (isMainThread()) {
    block();
  } else {
    async(std::move(block));
  }
}

bool MainQueue::runOne(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline) {
  if (blocks_.empty()) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, deadline);
    }
  }
  if (blocks_.empty()) return false;
  Block block = std::move(blocks_.front());
  blocks_.pop_front();
  lock.unlock();
  block();
  block = nullptr;
  lock.lock();
  return true;
}

void MainQueue::run() {
  MutexLock lock(mu_);
  // A stop() that arrived before run() ends this run at once.
  while (!stopRequested_) runOne(lock.native(), std::chrono::steady_clock::time_point::max());
  stopRequested_ = false;
}

void MainQueue::stop() {
  MutexLock lock(mu_);
  stopRequested_ = true;
  cv_.notify_all();
}

bool MainQueue::runUntil(const std::function<bool()>& done, Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Wake at least every few milliseconds: `done` may turn true on another
    // thread without anything arriving on this queue.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    MutexLock lock(mu_);
    runOne(lock.native(), slice);
  }
}

size_t MainQueue::drain() {
  size_t ran = 0;
  MutexLock lock(mu_);
  while (!blocks_.empty()) {
    runOne(lock.native(), std::chrono::steady_clock::now());
    ++ran;
  }
  return ran;
}

}  // namespace lum
