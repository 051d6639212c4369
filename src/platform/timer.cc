/*
 * Public timer entry points feed one scheduler thread that keeps a min-heap of deadlines on the
 * shared clock's monotonic time. schedule() pushes an entry and bumps generation_, which is what
 * wakes loop(). fireDue() pops every due entry under mu_, puts repeating ones back at now +
 * interval, and posts the blocks to their queues after mu_ is released. A TimerHandle shares an
 * atomic cancelled flag with its entry, checked both when the entry is popped and when its block
 * runs.
 */
#include "lum/platform/timer.h"

#include <thread>

#include "platform/timer_scheduler.h"

namespace lum {

void TimerHandle::cancel() {
  if (state_) state_->cancelled.store(true);
}

bool TimerHandle::isCancelled() const { return state_ && state_->cancelled.load(); }

TimerHandle Timer::once(std::shared_ptr<Queue> queue, Duration delay, Block block) {
  return detail::TimerScheduler::instance().schedule(std::move(queue), delay, Duration::zero(),
                                                     std::move(block));
}

TimerHandle Timer::repeating(std::shared_ptr<Queue> queue, Duration interval, Block block) {
  // fireDue() treats an interval of zero or less as one-shot, so the interval is raised to one
  // tick to keep the timer repeating.
  if (interval <= Duration::zero()) interval = Duration(1);
  return detail::TimerScheduler::instance().schedule(std::move(queue), interval, interval,
                                                     std::move(block));
}

TimerHandle Timer::repeating(std::shared_ptr<Queue> queue, Duration firstDelay, Duration interval, Block block) {
  if (interval <= Duration::zero()) interval = Duration(1);
  return detail::TimerScheduler::instance().schedule(std::move(queue), firstDelay, interval, std::move(block));
}

namespace detail {

TimerScheduler& TimerScheduler::instance() {
  // Lives for the process; its thread never joins.
  static auto* scheduler = new TimerScheduler;
  return *scheduler;
}

TimerScheduler::TimerScheduler() {
  std::thread([this] { loop(); }).detach();
}

TimerHandle TimerScheduler::schedule(std::shared_ptr<Queue> queue, Duration delay, Duration interval,
                                     Block block) {
  auto state = std::make_shared<TimerHandle::State>();
  // A missing queue or block gives back a handle that is already cancelled, and nothing is
  // scheduled.
  if (!queue || !block) {
    state->cancelled = true;
    return TimerHandle(state);
  }
  if (delay < Duration::zero()) delay = Duration::zero();
  const Duration now = Clock::shared()->monotonicNow();
  // Clamped so that now + delay cannot overflow: a delay of Duration::max() gives a deadline of
  // Duration::max().
  const Duration deadline = delay > Duration::max() - now ? Duration::max() : now + delay;
  {
    MutexLock lock(mu_);
    // The sequence breaks ties between equal deadlines (see Later), so such timers fire in the
    // order they were scheduled.
    entries_.push(Entry{deadline, nextSequence_++, interval, std::move(queue), std::move(block), state});
    // A new generation_ is what the wait predicate in loop() looks for, so it re-plans its wait
    // around this entry.
    ++generation_;
  }
  cv_.notify_all();
  // A zero delay on a manual clock is due already: fire it without waiting
  // for the clock to move.
  if (delay == Duration::zero()) fireDue();
  return TimerHandle(state);
}

void TimerScheduler::clockChanged() {
  {
    MutexLock lock(mu_);
    ++generation_;
  }
  cv_.notify_all();
  fireDue();
}

void TimerScheduler::fireDue() {
  MutexLock firing(fireMu_);
  std::vector<Entry> due;
  {
    MutexLock lock(mu_);
    const Duration now = Clock::shared()->monotonicNow();
    while (!entries_.empty() && entries_.top().deadline <= now) {
      Entry e = entries_.top();
      entries_.pop();
      if (e.state->cancelled.load()) continue;
      if (e.interval > Duration::zero()) {
        Entry next = e;
        // The next deadline counts from now, not from the old deadline, so a late firing causes no
        // burst of catch-up firings: deadline 100, interval 10, fired at 135, next at 145.
        next.deadline = now + e.interval;
        next.sequence = nextSequence_++;
        entries_.push(std::move(next));
      }
      due.push_back(std::move(e));
    }
  }
  for (auto& e : due) {
    auto state = e.state;
    Block block = std::move(e.block);
    // The flag is checked again here, so a cancel that comes after the block was queued still
    // stops it.
    e.queue->async([state, block = std::move(block)] {
      if (!state->cancelled.load()) block();
    });
  }
}

void TimerScheduler::loop() {
  for (;;) {
    fireDue();
    // Fetched on every round, since the shared clock can be replaced.
    std::shared_ptr<Clock> clock = Clock::shared();
    MutexLock lock(mu_);
    const uint64_t seen = generation_;
    auto changed = [&]() LUM_NO_THREAD_SAFETY_ANALYSIS { return generation_ != seen; };
    // A manual clock never waits on real time: only schedule() or clockChanged() end this wait.
    if (entries_.empty() || clock->isManual()) {
      cv_.wait(lock.native(), changed);
    } else {
      const Duration deadline = entries_.top().deadline;
      const Duration wait = deadline - clock->monotonicNow();
      // The deadline has already passed: loop straight back to fireDue().
      if (wait <= Duration::zero()) continue;
      // Wake at the deadline on the steady clock; a new earlier timer or a
      // clock change wakes us sooner.
      cv_.wait_for(lock.native(), std::min<Duration>(wait, std::chrono::hours(1)), changed);
    }
  }
}

}  // namespace detail
}  // namespace lum
