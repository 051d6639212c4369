/*
 * Maps each AppLifecycleEvent to a notification name and posts a notification with only that name
 * set, on the default NotificationCenter's main queue.
 */
#include "lum/platform/app_lifecycle.h"

#include "lum/platform/notification_center.h"

namespace lum {

const char* AppLifecycle::notificationName(AppLifecycleEvent event) {
  switch (event) {
    case AppLifecycleEvent::didBecomeActive:
      return kLumApplicationDidBecomeActiveNotification;
    case AppLifecycleEvent::willEnterForeground:
      return kLumApplicationWillEnterForegroundNotification;
    case AppLifecycleEvent::didEnterBackground:
      return kLumApplicationDidEnterBackgroundNotification;
    case AppLifecycleEvent::willTerminate:
      return kLumApplicationWillTerminateNotification;
    case AppLifecycleEvent::didReceiveMemoryWarning:
      return kLumApplicationDidReceiveMemoryWarningNotification;
  }
  // Reached only for a value outside the listed cases, such as one cast from an integer; such a
  // value is posted as didBecomeActive.
  return kLumApplicationDidBecomeActiveNotification;
}

void AppLifecycle::post(AppLifecycleEvent event) {
  Notification notification;
  notification.name = notificationName(event);
  NotificationCenter::defaultCenter().postOnMainQueue(std::move(notification));
}

}  // namespace lum
