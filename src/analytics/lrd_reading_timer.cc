#include "lum/analytics/lrd_reading_timer.h"

#include <cmath>

#include "lum/platform/app_lifecycle.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/log.h"

namespace lum {

struct LRDReadingTimer::Core : std::enable_shared_from_this<Core> {
  Mutex mu;
  TimerHandle timer LUM_GUARDED_BY(mu);
  Handler handler LUM_GUARDED_BY(mu);
  uint64_t generation LUM_GUARDED_BY(mu) = 0;
  bool suspended LUM_GUARDED_BY(mu) = false;
  bool isValid LUM_GUARDED_BY(mu) = false;
  double interval LUM_GUARDED_BY(mu) = 0;  // seconds counted by ticks
  Duration tick LUM_GUARDED_BY(mu){};
  Duration nextDue LUM_GUARDED_BY(mu){};    // monotonic time of the next tick
  Duration remaining LUM_GUARDED_BY(mu){};  // left of the tick interrupted by suspending
  Duration foreground LUM_GUARDED_BY(mu){};  // running time before activeSince
  Duration activeSince LUM_GUARDED_BY(mu){};

  static Duration now() { return Clock::shared()->monotonicNow(); }

  void schedule(Duration firstDelay) LUM_REQUIRES(mu) {
    timer.cancel();
    const uint64_t mine = ++generation;
    nextDue = now() + firstDelay;
    std::weak_ptr<Core> weak = weak_from_this();
    timer = Timer::repeating(DispatchQueue::global(), firstDelay, tick, [weak, mine] {
      if (auto core = weak.lock()) core->ticked(mine);
    });
  }

  void ticked(uint64_t mine) {
    Handler call;
    {
      MutexLock lock(mu);
      if (mine != generation || !isValid || suspended) return;
      interval += std::chrono::duration<double>(tick).count();
      nextDue += tick;
      call = handler;
    }
    if (call) call();
  }

  void start(Duration every, Handler h) {
    MutexLock lock(mu);
    if (!isValid || suspended) activeSince = now();
    tick = every > Duration::zero() ? every : Duration(1);
    handler = std::move(h);
    isValid = true;
    suspended = false;
    schedule(tick);
  }

  void suspend() {
    {
      MutexLock lock(mu);
      if (!isValid || suspended) return;
      suspended = true;
      timer.cancel();
      ++generation;
      const Duration t = now();
      remaining = nextDue > t ? nextDue - t : Duration::zero();
      foreground += t - activeSince;
    }
    Log::line("timer suspend");
  }

  void resume() {
    {
      MutexLock lock(mu);
      if (!isValid || !suspended) return;
      suspended = false;
      activeSince = now();
      schedule(remaining);
    }
    Log::line("timer resume");
  }

  void stop() {
    {
      MutexLock lock(mu);
      if (!isValid) return;
      timer.cancel();
      ++generation;
      suspended = false;
      isValid = false;
      interval = 0;
      foreground = Duration::zero();
      handler = nullptr;
    }
    Log::line("timer stop");
  }

  Duration running() LUM_REQUIRES(mu) {
    return isValid && !suspended ? foreground + (now() - activeSince) : foreground;
  }
};

LRDReadingTimer::LRDReadingTimer() : core_(std::make_shared<Core>()) {
  std::weak_ptr<Core> weak = core_;
  auto& center = NotificationCenter::defaultCenter();
  backgroundObserver_ = ScopedObserver(center, kLumApplicationDidEnterBackgroundNotification, [weak](const Notification&) {
    if (auto core = weak.lock()) core->suspend();
  });
  foregroundObserver_ = ScopedObserver(center, kLumApplicationWillEnterForegroundNotification, [weak](const Notification&) {
    if (auto core = weak.lock()) core->resume();
  });
}

LRDReadingTimer::~LRDReadingTimer() {
  disableApplicationStatusObserver();
  MutexLock lock(core_->mu);
  core_->timer.cancel();
  ++core_->generation;
}

void LRDReadingTimer::startTimer() { core_->start(secondsToDuration(0.5), nullptr); }

void LRDReadingTimer::startTimerWithInterval(double interval, Handler handler) {
  core_->start(secondsToDuration(interval), std::move(handler));
}

void LRDReadingTimer::suspendTimer() { core_->suspend(); }
void LRDReadingTimer::resumeTimer() { core_->resume(); }
void LRDReadingTimer::stopTimer() { core_->stop(); }

void LRDReadingTimer::disableApplicationStatusObserver() {
  backgroundObserver_.reset();
  foregroundObserver_.reset();
}

// The reading time counts the foreground time that has passed, including the
// part of the current tick (61.2 s of 0.5 s ticks reads 62, and 45 s of 30 s
// ticks reads 45), not only the ticks summed in `interval` (which would read
// 61 and 30). A reader who leaves a page between ticks still read for the
// time in between; with long ticks the summed rule would lose up to a whole
// tick of every visit.
int64_t LRDReadingTimer::usingInterval() const {
  MutexLock lock(core_->mu);
  const double seconds = std::chrono::duration<double>(core_->running()).count();
  return static_cast<int64_t>(std::ceil(seconds - 1e-9));
}

bool LRDReadingTimer::valid() const {
  MutexLock lock(core_->mu);
  return core_->isValid;
}

bool LRDReadingTimer::suspended() const {
  MutexLock lock(core_->mu);
  return core_->suspended;
}

double LRDReadingTimer::interval() const {
  MutexLock lock(core_->mu);
  return core_->interval;
}

}  // namespace lum
