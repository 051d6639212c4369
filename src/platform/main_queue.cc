#include "lum/platform/main_queue.h"

#include <glib.h>

#include <atomic>
#include <thread>
#include <utility>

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

// The GLib source that runs the queue inside a GLib main context: ready
// whenever a block waits; its dispatch runs the blocks queued at that moment
// (blocks they queue wait for the next turn, so GLib's own sources are not
// starved).
struct MainQueue::GLibSource {
  GSource base;
  MainQueue* queue;

  static MainQueue* of(GSource* source) { return reinterpret_cast<GLibSource*>(source)->queue; }
  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return of(source)->hasBlocks();
  }
  static gboolean check(GSource* source) { return of(source)->hasBlocks(); }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    of(source)->runQueuedBlocks();
    return G_SOURCE_CONTINUE;
  }
  static GSourceFuncs funcs;
};

GSourceFuncs MainQueue::GLibSource::funcs = {&MainQueue::GLibSource::prepare, &MainQueue::GLibSource::check,
                                             &MainQueue::GLibSource::dispatch, nullptr, nullptr, nullptr};

void MainQueue::async(Block block) {
  if (!block) return;
  GMainContext* context = nullptr;
  {
    MutexLock lock(mu_);
    blocks_.push_back(std::move(block));
    // Read here rather than by wakeGLib(): taking the lock again just after
    // the notify below could make the woken main thread wait for it.
    if (glibContext_) context = g_main_context_ref(glibContext_);
  }
  // Outside the lock, so the woken main thread does not block on it at once.
  // The main queue lives for the process, so notifying after unlock is safe.
  cv_.notify_one();
  if (context) {
    g_main_context_wakeup(context);
    g_main_context_unref(context);
  }
}

void MainQueue::wakeGLib() {
  GMainContext* context = nullptr;
  {
    MutexLock lock(mu_);
    if (glibContext_) context = g_main_context_ref(glibContext_);
  }
  if (!context) return;
  g_main_context_wakeup(context);
  g_main_context_unref(context);
}

bool MainQueue::hasBlocks() {
  MutexLock lock(mu_);
  return !blocks_.empty();
}

void MainQueue::runQueuedBlocks() {
  MutexLock lock(mu_);
  for (size_t waiting = blocks_.size(); waiting > 0 && !blocks_.empty(); --waiting) {
    runOne(lock.native(), std::chrono::steady_clock::now());
  }
}

void MainQueue::attachToGLib(GMainContext* context) {
  detachFromGLib();
  if (!context) context = g_main_context_default();
  GSource* source = g_source_new(&GLibSource::funcs, sizeof(GLibSource));
  reinterpret_cast<GLibSource*>(source)->queue = this;
  g_source_set_name(source, "com.lumio.main");
  g_source_attach(source, context);
  {
    MutexLock lock(mu_);
    glibContext_ = g_main_context_ref(context);
    glibSource_ = source;
  }
  // Blocks queued before attaching run on the context's next turn.
  g_main_context_wakeup(context);
}

void MainQueue::detachFromGLib() {
  GMainContext* context = nullptr;
  GSource* source = nullptr;
  {
    MutexLock lock(mu_);
    context = std::exchange(glibContext_, nullptr);
    source = static_cast<GSource*>(std::exchange(glibSource_, nullptr));
  }
  if (source) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  if (context) g_main_context_unref(context);
}

bool MainQueue::isAttachedToGLib() const {
  MutexLock lock(mu_);
  return glibContext_ != nullptr;
}

GMainContext* MainQueue::glibContext() const {
  MutexLock lock(mu_);
  return glibContext_;
}

namespace {

// The attached context with a reference for the caller, or nullptr.
GMainContext* referencedContext(GMainContext* attached) {
  return attached ? g_main_context_ref(attached) : nullptr;
}

}  // namespace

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
  GMainContext* context = referencedContext(glibContext());
  if (context) {
    // A GLib host: iterate its context; the queue's source runs the blocks.
    bool stopped = false;
    for (;;) {
      {
        MutexLock lock(mu_);
        if (stopRequested_) {
          stopRequested_ = false;
          stopped = true;
          break;
        }
        if (glibContext_ != context) break;  // detached by a block: go on below
      }
      g_main_context_iteration(context, TRUE);
    }
    g_main_context_unref(context);
    if (stopped) return;
  }
  MutexLock lock(mu_);
  // A stop() that arrived before run() ends this run at once.
  while (!stopRequested_) runOne(lock.native(), std::chrono::steady_clock::time_point::max());
  stopRequested_ = false;
}

void MainQueue::stop() {
  {
    MutexLock lock(mu_);
    stopRequested_ = true;
    cv_.notify_all();
  }
  wakeGLib();
}

bool MainQueue::runUntil(const std::function<bool()>& done, Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Wake at least every few milliseconds: `done` may turn true on another
    // thread without anything arriving on this queue.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    if (GMainContext* context = referencedContext(glibContext())) {
      // A GLib host: one turn of its context, woken by a block, a GLib
      // source or the end of the slice.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(slice - std::chrono::steady_clock::now());
      GSource* wake = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(left.count(), 0)));
      g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(wake, context);
      g_main_context_iteration(context, TRUE);
      g_source_destroy(wake);
      g_source_unref(wake);
      g_main_context_unref(context);
      continue;
    }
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
