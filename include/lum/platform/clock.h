// The process clock: monotonic time for timers and time-outs, wall time for
// dates. Every timer of the library reads the shared clock, so a test that
// installs a ManualClock moves time forward with advance() and never sleeps.
//
// Thread safety: all methods may be called from any thread. Install a clock
// before scheduling timers; timers already scheduled keep their deadlines
// (expressed on the new clock's monotonic scale).
#pragma once

#include <chrono>
#include <memory>

#include "lum/platform/mutex.h"

namespace lum {

using Duration = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Time since an arbitrary fixed origin; never goes backwards.
  virtual Duration monotonicNow() const = 0;
  virtual WallTime wallNow() const = 0;
  // True when time only moves through explicit calls (no real waiting).
  virtual bool isManual() const = 0;

  static std::shared_ptr<Clock> shared();
  // Installs `clock` for the process; nullptr restores the system clock.
  static void setShared(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
 public:
  Duration monotonicNow() const override;
  WallTime wallNow() const override;
  bool isManual() const override { return false; }
};

// A clock that moves only when told. advance() fires every timer that falls
// due, in deadline order, before it returns: their blocks are queued on their
// target queues by then.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wallStart = WallTime(std::chrono::seconds(1'700'000'000)));

  Duration monotonicNow() const override;
  WallTime wallNow() const override;
  bool isManual() const override { return true; }

  void advance(Duration by);
  void setWallTime(WallTime wall);

 private:
  mutable Mutex mu_;
  Duration monotonic_ LUM_GUARDED_BY(mu_){};
  WallTime wall_ LUM_GUARDED_BY(mu_);
};

// Seconds as a Duration, rounded to whole nanoseconds.
Duration secondsToDuration(double seconds);

}  // namespace lum
