// LRDReadingTimer: measures time spent reading while the app is in the
// foreground, with a repeating tick on the shared Clock.
//
// Each tick adds the tick interval to `interval()` and calls the handler.
// The timer pauses when the app enters the background and goes on when it
// returns to the foreground ("timer suspend", "timer resume" in the log); a
// resumed timer first waits out what was left of the interrupted tick, so
// only foreground time is ever counted. usingInterval() is the foreground
// time in whole seconds, rounded up: the ticks counted plus the part of the
// current tick already passed.
//
// Threads: every method may be called from any thread. Ticks and the handler
// run on the global dispatch queue, never under the timer's lock. The
// life-cycle observers run on the posting thread (the main thread). Persists
// nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "lum/platform/clock.h"
#include "lum/platform/mutex.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/timer.h"

namespace lum {

class LRDReadingTimer {
 public:
  using Handler = std::function<void()>;

  // Observes the application's life cycle until
  // disableApplicationStatusObserver() or destruction.
  LRDReadingTimer();
  ~LRDReadingTimer();
  LRDReadingTimer(const LRDReadingTimer&) = delete;
  LRDReadingTimer& operator=(const LRDReadingTimer&) = delete;

  // 0.5 s ticks, no handler.
  void startTimer();
  // Ticks every `interval` seconds, the first one interval from now. A timer
  // already running is replaced; what it counted stays.
  void startTimerWithInterval(double interval, Handler handler);
  // Act only on a valid timer in the opposite state.
  void suspendTimer();
  void resumeTimer();
  // Cancels a valid timer and resets the count ("timer stop").
  void stopTimer();
  void disableApplicationStatusObserver();

  int64_t usingInterval() const;
  bool valid() const;
  bool suspended() const;
  // Seconds counted by ticks.
  double interval() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;  // ticks hold it weakly
  ScopedObserver backgroundObserver_;
  ScopedObserver foregroundObserver_;
};

}  // namespace lum
