/*
 * Checks that each AppLifecycleEvent has its own notification name and that AppLifecycle::post
 * delivers it through the default NotificationCenter on the main thread. A post from the main
 * thread arrives at once; a post from another thread waits in MainQueue until the queue is
 * drained.
 */
#include "lum/platform/app_lifecycle.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "lum/platform/main_queue.h"
#include "lum/platform/notification_center.h"

namespace lum {
namespace {

TEST(AppLifecycleTest, EachEventPostsItsOwnNameOnTheMainThread) {
  struct Case {
    AppLifecycleEvent event;
    const char* name;
  } cases[] = {
      {AppLifecycleEvent::didBecomeActive, "LumApplicationDidBecomeActiveNotification"},
      {AppLifecycleEvent::willEnterForeground, "LumApplicationWillEnterForegroundNotification"},
      {AppLifecycleEvent::didEnterBackground, "LumApplicationDidEnterBackgroundNotification"},
      {AppLifecycleEvent::willTerminate, "LumApplicationWillTerminateNotification"},
      {AppLifecycleEvent::didReceiveMemoryWarning, "LumApplicationDidReceiveMemoryWarningNotification"},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    EXPECT_EQ(AppLifecycle::notificationName(c.event), std::string(c.name));
    names.insert(c.name);
    std::vector<std::string> received;
    // The empty name lets the observer see every notification, so received proves exactly one was
    // posted for each event; the observer goes away at the end of each pass.
    ScopedObserver observer(NotificationCenter::defaultCenter(), "", [&](const Notification& n) {
      EXPECT_TRUE(MainQueue::isMainThread());
      received.push_back(n.name);
    });
    AppLifecycle::post(c.event);  // from the main thread: delivered at once
    EXPECT_EQ(received, std::vector<std::string>{c.name});
  }
  // Five distinct names mean no two events share one.
  EXPECT_EQ(names.size(), 5u);
}

TEST(AppLifecycleTest, EventsFromOtherThreadsArriveThroughTheMainQueue) {
  std::vector<std::string> received;
  ScopedObserver observer(NotificationCenter::defaultCenter(), kLumApplicationDidEnterBackgroundNotification,
                          [&](const Notification& n) {
                            EXPECT_TRUE(MainQueue::isMainThread());
                            received.push_back(n.name);
                          });
  std::thread host([] { AppLifecycle::post(AppLifecycleEvent::didEnterBackground); });
  host.join();
  // The post from another thread only queued the notification; nothing arrives until this thread
  // drains the main queue.
  EXPECT_TRUE(received.empty());
  MainQueue::shared()->drain();
  EXPECT_EQ(received, std::vector<std::string>{kLumApplicationDidEnterBackgroundNotification});
}

}  // namespace
}  // namespace lum
