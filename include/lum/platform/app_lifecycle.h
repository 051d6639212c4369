// The application's life cycle as the rest of the library sees it.
//
// The host app reports each life-cycle event of its platform with
// AppLifecycle::post(); the event goes out as a notification with one of the
// names below (empty user info, no object) on the default notification
// centre, on the main queue: at once when the host calls from the main
// thread, else queued there. Subsystems that flush, pause or resume work on
// these events (event logging, audio, timers) observe the names.
//
// Thread safety: post() may be called from any thread. Nothing is persisted.
#pragma once

#include <string_view>

namespace lum {

inline constexpr const char* kLumApplicationDidBecomeActiveNotification = "LumApplicationDidBecomeActiveNotification";
inline constexpr const char* kLumApplicationWillEnterForegroundNotification =
    "LumApplicationWillEnterForegroundNotification";
inline constexpr const char* kLumApplicationDidEnterBackgroundNotification =
    "LumApplicationDidEnterBackgroundNotification";
inline constexpr const char* kLumApplicationWillTerminateNotification = "LumApplicationWillTerminateNotification";
inline constexpr const char* kLumApplicationDidReceiveMemoryWarningNotification =
    "LumApplicationDidReceiveMemoryWarningNotification";

enum class AppLifecycleEvent {
  didBecomeActive,
  willEnterForeground,
  didEnterBackground,
  willTerminate,
  didReceiveMemoryWarning,
};

class AppLifecycle {
 public:
  AppLifecycle() = delete;

  // The notification name of `event`.
  static const char* notificationName(AppLifecycleEvent event);

  // Posts the notification of `event` on the main queue.
  static void post(AppLifecycleEvent event);
};

}  // namespace lum
