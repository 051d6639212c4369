// The main queue: the host app's main thread runs its blocks. Every
// completion block of the library and all screen work runs here.
//
// The main thread is the thread that loaded the library (the process's
// initial thread); a host that drives the library from another thread calls
// adoptCurrentThread() once before anything else.
//
// The host runs the loop with run() (until stop()), runUntil() or drain().
// Tests use runUntil() and drain().
//
// Thread safety: async(), asyncAfter(), runOrAsync() and stop() may be called
// from any thread; run(), runUntil() and drain() only on the main thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "lum/platform/clock.h"
#include "lum/platform/mutex.h"
#include "lum/platform/queue.h"
#include "lum/platform/timer.h"

namespace lum {

class MainQueue final : public Queue {
 public:
  static std::shared_ptr<MainQueue> shared();
  static bool isMainThread();
  static void adoptCurrentThread();

  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void async(Block block) override;
  TimerHandle asyncAfter(Duration delay, Block block);
  // Runs `block` at once when called on the main thread, else queues it.
  void runOrAsync(Block block);

  // Runs blocks as they arrive until stop() is called (a stop() made while
  // no run() was active ends the next run() at once).
  void run();
  void stop();
  // Runs blocks until `done()` is true or `timeout` of real time has passed.
  // Returns the final value of `done()`.
  bool runUntil(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(10));
  // Runs every block queued, including blocks those queue, until none is
  // left. Returns how many ran.
  size_t drain();

  const std::string& label() const override { return label_; }
  bool isCurrent() const override { return isMainThread(); }

 private:
  MainQueue() = default;
  // `lock` holds mu_; a std::unique_lock carries no capability annotations,
  // so the analysis cannot see that and is off here.
  bool runOne(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline)
      LUM_NO_THREAD_SAFETY_ANALYSIS;

  const std::string label_ = "com.lumio.main";
  Mutex mu_;
  std::condition_variable cv_;
  std::deque<Block> blocks_ LUM_GUARDED_BY(mu_);
  bool stopRequested_ LUM_GUARDED_BY(mu_) = false;
};

}  // namespace lum
