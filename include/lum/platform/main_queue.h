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
// A GLib host (a web or JavaScript engine that needs the GLib main loop on
// the main thread) attaches the queue to a GLib main context with
// attachToGLib(): a GLib source of that context then runs the queue's blocks
// whenever the host iterates the context, and run() and runUntil() iterate
// the context themselves, so GLib sources and the queue's blocks take turns
// on the main thread. drain() runs only the queue's blocks.
//
// Thread safety: async(), asyncAfter(), runOrAsync() and stop() may be called
// from any thread; run(), runUntil(), drain(), attachToGLib() and
// detachFromGLib() only on the main thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "lum/platform/clock.h"
#include "lum/platform/mutex.h"
#include "lum/platform/queue.h"
#include "lum/platform/timer.h"

typedef struct _GMainContext GMainContext;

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

  // Runs the queue from a GLib source of `context` (nullptr: GLib's global
  // default context) until detachFromGLib(). Attaching again moves the source
  // to the new context.
  void attachToGLib(GMainContext* context = nullptr);
  void detachFromGLib();
  bool isAttachedToGLib() const;
  // The attached context (nullptr when detached).
  GMainContext* glibContext() const;

  const std::string& label() const override { return label_; }
  bool isCurrent() const override { return isMainThread(); }

 private:
  MainQueue() = default;
  bool runOne(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);
  struct GLibSource;
  friend struct GLibSource;
  bool hasBlocks();
  // Runs at most the blocks queued now (the GLib source's turn).
  void runQueuedBlocks();
  void wakeGLib();

  const std::string label_ = "com.lumio.main";
  mutable Mutex mu_;
  std::condition_variable cv_;
  std::deque<Block> blocks_ LUM_GUARDED_BY(mu_);
  bool stopRequested_ LUM_GUARDED_BY(mu_) = false;
  GMainContext* glibContext_ LUM_GUARDED_BY(mu_) = nullptr;  // a reference held while attached
  void* glibSource_ LUM_GUARDED_BY(mu_) = nullptr;           // the GSource, referenced
};

}  // namespace lum
