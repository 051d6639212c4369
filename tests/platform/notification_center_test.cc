/*
 * Tests the notification center. Observers are keyed by name, and an empty name observes every
 * notification. Delivery happens synchronously on the posting thread, with the userInfo attached.
 * Removal during a delivery takes effect at once, and a scoped observer unregisters when it leaves
 * scope. postOnMainQueue holds delivery until the main queue is drained.
 */
#include "lum/platform/notification_center.h"

#include <gtest/gtest.h>

#include <thread>

#include "lum/platform/main_queue.h"

namespace lum {
namespace {

TEST(NotificationCenterTest, DeliversByNameOnThePostingThreadWithUserInfo) {
  NotificationCenter center;
  std::vector<std::string> seen;
  std::thread::id deliveredOn;
  center.addObserver("A", [&](const Notification& n) {
    seen.push_back("A:" + n.userInfo.value("k", ""));
    deliveredOn = std::this_thread::get_id();
  });
  // The empty name observes everything, so this observer sees both A and B.
  center.addObserver("", [&](const Notification& n) { seen.push_back("*:" + n.name); });
  std::thread poster([&] { center.post("A", Json{{"k", "v"}}); });
  const auto posterId = poster.get_id();
  poster.join();
  center.post("B");
  // For A, the observer added first runs before the catch-all; B reaches only the catch-all.
  EXPECT_EQ(seen, (std::vector<std::string>{"A:v", "*:A", "*:B"}));
  EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenterTest, ObserverRemovedDuringDeliveryIsNotCalledAgain) {
  NotificationCenter center;
  int first = 0, second = 0;
  ObserverToken secondToken = 0;
  ObserverToken firstToken = center.addObserver("N", [&](const Notification&) {
    ++first;
    center.removeObserver(firstToken);
    center.removeObserver(secondToken);  // later in the same delivery
  });
  secondToken = center.addObserver("N", [&](const Notification&) { ++second; });
  center.post("N");
  center.post("N");
  EXPECT_EQ(first, 1);
  // The second observer was removed before its turn in the first post. The first removed itself,
  // so the second post reaches nobody.
  EXPECT_EQ(second, 0);
}

TEST(NotificationCenterTest, ScopedObserverAndMainQueuePosting) {
  NotificationCenter center;
  int count = 0;
  bool onMain = false;
  {
    ScopedObserver obs(center, "M", [&](const Notification&) {
      ++count;
      onMain = MainQueue::isMainThread();
    });
    std::thread t([&] { center.postOnMainQueue(Notification{"M", Json::object(), {}}); });
    t.join();
    EXPECT_EQ(count, 0);
    // Delivery waits until the main thread drains the queue.
    MainQueue::shared()->drain();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(onMain);
  }
  // The observer was removed when obs left its scope, so this post leaves count at 1.
  center.post("M");
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace lum
