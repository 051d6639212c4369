// The one thread that watches timer deadlines and queues due blocks on their
// target queues. With a manual clock it never waits on real time: due timers
// fire from clockChanged(), called by ManualClock::advance().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/mutex.h"
#include "lum/platform/timer.h"

namespace lum::detail {

class TimerScheduler {
 public:
  static TimerScheduler& instance();

  TimerHandle schedule(std::shared_ptr<Queue> queue, Duration delay, Duration interval, Block block);
  // The shared clock moved or was replaced: fire what is due, re-plan the wait.
  void clockChanged();

 private:
  struct Entry {
    Duration deadline;
    uint64_t sequence;
    Duration interval;  // zero for one-shot timers
    std::shared_ptr<Queue> queue;
    Block block;
    std::shared_ptr<TimerHandle::State> state;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
    }
  };

  TimerScheduler();
  void loop();
  void fireDue();

  // Held across a whole fireDue(), popping and handing out: whoever returns
  // from fireDue() knows every timer due at that moment is on its queue, also
  // when the scheduler's own thread popped it first. A test that advances a
  // manual clock and then drains the queue relies on this.
  Mutex fireMu_ LUM_ACQUIRED_BEFORE(mu_);
  Mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, Later> entries_ LUM_GUARDED_BY(mu_);
  uint64_t nextSequence_ LUM_GUARDED_BY(mu_) = 0;
  uint64_t generation_ LUM_GUARDED_BY(mu_) = 0;
};

}  // namespace lum::detail
