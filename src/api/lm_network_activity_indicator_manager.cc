/*
 * Keeps the application's network activity indicator in step with image downloads and audio store
 * operations. One instance, built on the first sharedManager call, registers four observers on the
 * default notification center. Start notifications go to downloadStart and stop notifications go
 * to downloadStop. Starting shows the indicator at once. Stopping hides it on the main queue, but
 * only when no session requests remain and the visibility check says nothing is still running. The
 * atomic audio counter changes only for audio store notifications.
 */
#include "lum/api/lm_network_activity_indicator_manager.h"

#include "lum/platform/application.h"
#include "lum/platform/main_queue.h"

namespace lum {

LMNetworkActivityIndicatorManager& LMNetworkActivityIndicatorManager::sharedManager() {
  // The instance is heap-allocated and never deleted, so its observers stay registered for the
  // life of the process; a function-local static is initialised once, even with concurrent
  // callers.
  static auto* manager = new LMNetworkActivityIndicatorManager;
  return *manager;
}

LMNetworkActivityIndicatorManager::LMNetworkActivityIndicatorManager() {
  auto& center = NotificationCenter::defaultCenter();
  auto start = [this](const Notification& n) { downloadStart(n); };
  auto stop = [this](const Notification& n) { downloadStop(n); };
  observers_[0] = ScopedObserver(center, SDWebImageDownloadStartNotification, start);
  observers_[1] = ScopedObserver(center, SDWebImageDownloadStopNotification, stop);
  observers_[2] = ScopedObserver(center, LMAudioStoreOperationStartNotification, start);
  observers_[3] = ScopedObserver(center, LMAudioStoreOperationStopNotification, stop);
}

bool LMNetworkActivityIndicatorManager::isNetworkActivityIndicatorVisible() const {
  // Image downloads count only from two running upward, while any nonzero audio count is enough on
  // its own.
  return Application::shared().runningImageDownloads() >= 2 || audioOperationCount_.load() != 0;
}

void LMNetworkActivityIndicatorManager::downloadStart(const Notification& notification) {
  if (enabled()) Application::shared().setNetworkActivityIndicatorVisible(true);
  // The count rises even while the manager is disabled, so a later stop still finds a matching
  // start.
  if (notification.name == LMAudioStoreOperationStartNotification) audioOperationCount_.fetch_add(1);
}

void LMNetworkActivityIndicatorManager::downloadStop(const Notification& notification) {
  // The decrement comes before the enabled check so the count stays balanced while the manager is
  // disabled.
  if (notification.name == LMAudioStoreOperationStopNotification) audioOperationCount_.fetch_sub(1);
  if (!enabled()) return;
  if (Application::shared().runningSessionRequests() > 0 || isNetworkActivityIndicatorVisible()) return;
  // The checks above run on the notifying thread; only the hiding itself is posted to the main
  // queue.
  MainQueue::shared()->async([] { Application::shared().setNetworkActivityIndicatorVisible(false); });
}

}  // namespace lum
