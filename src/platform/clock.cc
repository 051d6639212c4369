/*
 * Provides a replaceable process-wide Clock. SystemClock reads the steady and system clocks, and
 * ManualClock holds times that move only when told. Replacing the shared clock or advancing a
 * manual one calls TimerScheduler::clockChanged.
 */
#include "lum/platform/clock.h"

#include <cmath>

#include "platform/timer_scheduler.h"

namespace lum {
namespace {

Mutex& sharedMutex() {
  static auto* mu = new Mutex;
  return *mu;
}

std::shared_ptr<Clock>& sharedClock() {
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *clock;
}

}  // namespace

std::shared_ptr<Clock> Clock::shared() {
  MutexLock lock(sharedMutex());
  return sharedClock();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
  {
    MutexLock lock(sharedMutex());
    // Passing null restores a SystemClock, so shared() never returns null.
    sharedClock() = clock ? std::move(clock) : std::make_shared<SystemClock>();
  }
  detail::TimerScheduler::instance().clockChanged();
}

Duration SystemClock::monotonicNow() const {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

ManualClock::ManualClock(WallTime wallStart) : wall_(wallStart) {}

Duration ManualClock::monotonicNow() const {
  MutexLock lock(mu_);
  return monotonic_;
}

WallTime ManualClock::wallNow() const {
  MutexLock lock(mu_);
  return wall_;
}

void ManualClock::advance(Duration by) {
  // Negative steps are ignored, so the monotonic time never goes back. setWallTime can still move
  // the wall time either way.
  if (by.count() < 0) return;
  {
    MutexLock lock(mu_);
    monotonic_ += by;
    wall_ += std::chrono::duration_cast<WallTime::duration>(by);
  }
  detail::TimerScheduler::instance().clockChanged();
}

void ManualClock::setWallTime(WallTime wall) {
  MutexLock lock(mu_);
  wall_ = wall;
}

Duration secondsToDuration(double seconds) {
  // !(x > 0) sends NaN, zero and negatives to zero. For example, 1.5 becomes 1500000000 ticks.
  // Values past the range saturate at Duration::max().
  if (!(seconds > 0)) return Duration::zero();
  const double ns = std::round(seconds * 1e9);
  if (ns >= static_cast<double>(Duration::max().count())) return Duration::max();
  return Duration(static_cast<Duration::rep>(ns));
}

}  // namespace lum
