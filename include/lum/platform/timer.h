// One-shot and repeating timers on the shared Clock.
//
// A timer queues its block on a target queue when it falls due. Deadlines are
// kept on the clock's monotonic scale; with a ManualClock they fire only from
// ManualClock::advance(). A repeating timer that missed several intervals
// fires once and is rescheduled one interval after the current time.
//
// Thread safety: schedule and cancel from any thread. Cancelling prevents
// every firing that has not yet been queued; a block already queued still runs.
#pragma once

#include <atomic>
#include <memory>

#include "lum/platform/clock.h"
#include "lum/platform/queue.h"

namespace lum {

class TimerHandle {
 public:
  TimerHandle() = default;
  void cancel();
  bool isCancelled() const;
  // False for a default-constructed handle.
  bool isValid() const { return static_cast<bool>(state_); }

  struct State {
    std::atomic<bool> cancelled{false};
  };
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class Timer {
 public:
  // Queues `block` on `queue` once, `delay` from now.
  static TimerHandle once(std::shared_ptr<Queue> queue, Duration delay, Block block);
  // Queues `block` on `queue` every `interval`, first after one interval.
  static TimerHandle repeating(std::shared_ptr<Queue> queue, Duration interval, Block block);
  // Queues `block` on `queue` first after `firstDelay`, then every `interval`
  // (a timer resumed part-way through an interval).
  static TimerHandle repeating(std::shared_ptr<Queue> queue, Duration firstDelay, Duration interval, Block block);
};

}  // namespace lum
