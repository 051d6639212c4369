// Keeps the status-bar network activity indicator visible while images or
// pronunciation audio download.
//
// It observes the image downloader's start and stop notifications and the
// audio store's operation start and stop notifications for as long as it
// lives. The audio counter is atomic, because those notifications arrive on
// whatever thread posts them. Hiding the indicator always happens on the main
// queue.
//
// Thread safety: every member may be used from any thread.
#pragma once

#include <atomic>

#include "lum/platform/notification_center.h"

namespace lum {

inline constexpr const char* SDWebImageDownloadStartNotification = "SDWebImageDownloadStartNotification";
inline constexpr const char* SDWebImageDownloadStopNotification = "SDWebImageDownloadStopNotification";
inline constexpr const char* LMAudioStoreOperationStartNotification = "LMAudioStoreOperationStartNotification";
inline constexpr const char* LMAudioStoreOperationStopNotification = "LMAudioStoreOperationStopNotification";

class LMNetworkActivityIndicatorManager {
 public:
  static LMNetworkActivityIndicatorManager& sharedManager();

  LMNetworkActivityIndicatorManager();
  ~LMNetworkActivityIndicatorManager() = default;
  LMNetworkActivityIndicatorManager(const LMNetworkActivityIndicatorManager&) = delete;
  LMNetworkActivityIndicatorManager& operator=(const LMNetworkActivityIndicatorManager&) = delete;

  bool enabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  long audioOperationCount() const { return audioOperationCount_.load(); }

  // True while two or more image downloads run (the finishing download is
  // still counted when its stop notice arrives) or any audio download runs.
  bool isNetworkActivityIndicatorVisible() const;

  void downloadStart(const Notification& notification);
  void downloadStop(const Notification& notification);

 private:
  std::atomic<bool> enabled_{false};
  std::atomic<long> audioOperationCount_{0};
  ScopedObserver observers_[4];
};

}  // namespace lum
