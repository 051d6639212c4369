/*
 * Tests LRDReadingTimer against a ManualClock installed as the shared clock. Each test advances
 * that clock in steps, then polls in real time, because ticks land on a global queue. The tests
 * cover how the summed ticks (interval) differ from the reading time (usingInterval). They also
 * check that app lifecycle events suspend and resume the timer only while its observer is enabled,
 * and that stop resets everything.
 */
#include "lum/analytics/lrd_reading_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lum/platform/app_lifecycle.h"
#include "lum/platform/clock.h"
#include "lum/platform/log.h"

namespace lum {
namespace {

class ReadingTimerTest : public ::testing::Test {
 protected:
  // Every timer made in a test reads this clock; the destructor clears it so no later test
  // inherits it.
  ReadingTimerTest() { Clock::setShared(clock_); }
  ~ReadingTimerTest() override { Clock::setShared(nullptr); }

  void advance(double seconds, double step) {
    // Advances in `step` pieces so each tick fires on its own; the 1e-9 slack keeps float drift
    // from adding a step, e.g. 61.2 in 0.1 steps still makes 612 advances.
    for (double done = 0; done + 1e-9 < seconds; done += step) clock_->advance(secondsToDuration(step));
  }
  // Ticks run on the global queue; wait (real time) for them to land.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(ReadingTimerTest, HalfSecondTicksRoundTheReadingTimeUp) {
  LRDReadingTimer timer;
  timer.startTimer();
  EXPECT_TRUE(timer.valid());
  advance(61.0, 0.5);
  clock_->advance(secondsToDuration(0.2));
  // The extra 0.2 s is less than a tick, so interval stays 61.0, yet usingInterval is 62: the
  // running part of the current tick, 61.2 s in all, is counted and rounded up.
  EXPECT_TRUE(eventually([&] { return timer.interval() == 61.0; }));
  EXPECT_EQ(timer.usingInterval(), 62);
}

// The reading time counts the running part of the current tick too, with
// short and with long ticks: not the sum of the ticks alone.
TEST_F(ReadingTimerTest, ReadingTimeCountsThePartOfTheCurrentTick) {
  struct Case {
    double tick;
    double elapsed;
    double step;
    double ticked;    // `interval`, the ticks summed
    int64_t reading;  // usingInterval
  } cases[] = {
      {0.5, 61.2, 0.1, 61.0, 62},
      {30, 45, 5, 30, 45},
      {30, 60, 5, 60, 60},
      {30, 29.5, 0.5, 0, 30},
  };
  // Row {30, 45}: one tick gives 30 and 15 s are running, so the reading is 45; row {30, 29.5}: no
  // tick yet, but 29.5 s rounds up to 30.
  for (const Case& c : cases) {
    LRDReadingTimer timer;
    timer.startTimerWithInterval(c.tick, nullptr);
    advance(c.elapsed, c.step);
    EXPECT_TRUE(eventually([&] { return timer.interval() == c.ticked; })) << c.tick << " " << c.elapsed;
    EXPECT_EQ(timer.usingInterval(), c.reading) << c.tick << " " << c.elapsed;
    timer.stopTimer();
  }
}

TEST_F(ReadingTimerTest, OnlyForegroundTimeCounts) {
  LRDReadingTimer timer;
  std::atomic<int> ticks{0};
  timer.startTimerWithInterval(30, [&] { ++ticks; });
  // 40 s in 10 s steps: one 30 s tick fires and 10 s of the next have run.
  advance(40, 10);
  ASSERT_TRUE(eventually([&] { return ticks == 1; }));

  LogCapture log;
  AppLifecycle::post(AppLifecycleEvent::didEnterBackground);
  EXPECT_TRUE(timer.suspended());
  // These 100 s pass in the background and must not count toward the tick.
  advance(100, 10);
  AppLifecycle::post(AppLifecycleEvent::willEnterForeground);
  EXPECT_FALSE(timer.suspended());
  EXPECT_TRUE(log.contains("timer suspend"));
  EXPECT_TRUE(log.contains("timer resume"));

  // The interrupted tick had 20 s left: it comes after 20 s of foreground.
  advance(19, 1);
  // Gives a wrongly early tick real time to land before checking that none did.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ticks, 1);
  advance(1, 1);
  ASSERT_TRUE(eventually([&] { return ticks == 2; }));
  EXPECT_EQ(timer.interval(), 60.0);
  EXPECT_EQ(timer.usingInterval(), 60);
}

TEST_F(ReadingTimerTest, StopResetsAndOnlyValidTimersChangeState) {
  LRDReadingTimer timer;
  timer.suspendTimer();  // not started: nothing happens
  EXPECT_FALSE(timer.suspended());
  timer.startTimerWithInterval(1, nullptr);
  advance(3, 1);
  ASSERT_TRUE(eventually([&] { return timer.interval() == 3.0; }));
  // Suspending first shows that stop also resets a suspended timer.
  timer.suspendTimer();
  LogCapture log;
  timer.stopTimer();
  EXPECT_TRUE(log.contains("timer stop"));
  EXPECT_FALSE(timer.valid());
  EXPECT_EQ(timer.interval(), 0.0);
  EXPECT_EQ(timer.usingInterval(), 0);
  // Time moving after stop must leave the reading at 0: no tick runs on a stopped timer.
  advance(3, 1);
  EXPECT_EQ(timer.usingInterval(), 0);
}

TEST_F(ReadingTimerTest, WithoutTheObserverTheBackgroundDoesNotPause) {
  LRDReadingTimer timer;
  // With the observer off, the background event changes nothing and all 10 s count.
  timer.disableApplicationStatusObserver();
  timer.startTimerWithInterval(5, nullptr);
  AppLifecycle::post(AppLifecycleEvent::didEnterBackground);
  EXPECT_FALSE(timer.suspended());
  advance(10, 5);
  EXPECT_EQ(timer.usingInterval(), 10);
}

}  // namespace
}  // namespace lum
