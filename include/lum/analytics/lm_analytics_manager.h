// LMAnalyticsManager: the analytics façade. It sets up the event-logging
// client (lm_loglum_client.h) and the outside usage-analytics and
// crash-reporting SDKs (outside_sdks.h), and offers the event calls the rest
// of the library and the host apps use.
//
// Owns: nothing but the shared manager, which observes
// "LMUserAccountDidChangeNotification" to give the crash reporter the new
// user id. The Loglum app key and secret are handed to the client and kept
// nowhere else; they never reach a log.
//
// Threads: every function may be called from any thread. Loglum calls
// forward to the shared client, which records on its own queue; SDK calls are
// made on the calling thread. Calls made before the Loglum client is set up
// are dropped. Persists nothing itself.
//
// The purchase-log copies (logPurchaseMessage, sendLoggedPurchaseMessages)
// are kept and sent by LumPurchaseRetryLogger
// (lum/purchase/lum_purchase_retry_logger.h), which persists them sealed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lum/platform/json.h"
#include "lum/platform/notification_center.h"

namespace lum {

class LMAnalyticsManager {
 public:
  // The manager behind the account-change observer; created on first use.
  static std::shared_ptr<LMAnalyticsManager> sharedManager();

  // Usage analytics: crash reporting off, the app key, start, the app's
  // short version.
  static void setupUMengWithAppKey(const std::string& appKey);
  // Creates the Loglum client (platform "ios", the bundle identifier without
  // ".inhouse" as code name, the client identity as user agent), makes it the
  // shared client and starts it.
  static void setupLoglumAppKey(const std::string& appKey, const std::string& secret);
  // The same with the app key and secret of the settings
  // ("/loglum/appKey", "/loglum/secret"); false (logged, without the values)
  // when either is missing.
  static bool setupLoglumFromSettings();
  // Crash reporting: unexpected-termination detection and debug mode off, not
  // a development device; the current user id as user identifier.
  static void setupCrashReporterWithAppId(const std::string& appId);

  // Kept for callers; they do nothing.
  static void start();
  static void stop();
  static void trackPage(const std::string& page);

  static void beginTrackingLongPageView(const std::string& page);
  static void endTrackingLongPageView(const std::string& page);
  static void trackEvent(const std::string& event);
  static void trackEvent(const std::string& event, const Json& Attributes);

  static void trackAction(const std::string& action, const Json& data);
  static void trackAction(const std::string& action, const Json& data, bool postImmediately);
  // Loglum "app_trace" with "screen", "event" and "value".
  static void trackAppTraceWithScreen(const std::string& screen, const std::string& event, const std::string& value,
                                      bool immediately);

  // Immediate "app_trace": screen "EmailRegisterViewController", event
  // "user_register", value the address, "backend" "email". The user id is not
  // used.
  static void logRegisterForEmail(const std::string& email, std::optional<int64_t> userId);
  // Sets the client's user id to `userId` as text first, then the same with
  // screen "MobileRegisterViewController" and "backend" "mobile".
  static void logRegisterForMobile(const std::string& mobile, std::optional<int64_t> userId);

  // Keeps a copy of `receipt` and sends it to the purchase-log host once.
  static void logPurchaseMessage(const std::string& receipt);
  // Sends every stored copy again, marked as a retry (the host calls this,
  // for example at start).
  static void sendLoggedPurchaseMessages();

  LMAnalyticsManager();
  LMAnalyticsManager(const LMAnalyticsManager&) = delete;
  LMAnalyticsManager& operator=(const LMAnalyticsManager&) = delete;

 private:
  ScopedObserver accountObserver_;
};

}  // namespace lum
