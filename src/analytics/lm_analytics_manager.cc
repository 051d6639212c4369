/*
 * Sets up three outside services and forwards tracking calls to them: UMeng (MobClick) for page
 * views and events, the Loglum client for logged actions, and Bugly for crash reports. The shared
 * manager holds one piece of state, an observer that keeps Bugly's user identifier in step with
 * the signed-in account. Loglum calls go through LMLoglumClient::sharedClient() and are dropped
 * until setupLoglumAppKey installs a client.
 */
#include "lum/analytics/lm_analytics_manager.h"

#include "lum/analytics/lm_loglum_client.h"
#include "lum/analytics/outside_sdks.h"
#include "lum/api/lum_api_config.h"
#include "lum/platform/app_info.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

constexpr const char* kInhouseSuffix = ".inhouse";

// Strips a trailing ".inhouse" so in-house builds report under the same code name. For example,
// "a.b.inhouse" becomes "a.b", while a string shorter than the suffix or without it comes back
// unchanged.
std::string codeNameOf(std::string bundleIdentifier) {
  const std::string suffix = kInhouseSuffix;
  if (bundleIdentifier.size() >= suffix.size() &&
      bundleIdentifier.compare(bundleIdentifier.size() - suffix.size(), suffix.size(), suffix) == 0) {
    bundleIdentifier.resize(bundleIdentifier.size() - suffix.size());
  }
  return bundleIdentifier;
}

// Gives an empty string when no user is signed in, and otherwise the decimal id.
std::string currentUserText() {
  std::optional<int64_t> id = LMUserInfoStore::getCurrentUserId();
  return id ? std::to_string(*id) : std::string();
}

// Sends a user_register app-trace action with postImmediately set to true, so it does not wait for
// the send threshold. It does nothing when no shared Loglum client has been installed.
void registerApp(const std::string& screen, const std::string& value, const std::string& backend) {
  std::shared_ptr<LMLoglumClient> client = LMLoglumClient::sharedClient();
  if (!client) return;
  client->trackAction(kLMLoglumAppTraceAction,
                      Json{{kLMLoglumAppTraceScreen, screen},
                           {kLMLoglumAppTraceEvent, "user_register"},
                           {kLMLoglumAppTraceValue, value},
                           {"backend", backend}},
                      true);
}

}  // namespace

// On each account change, Bugly's user identifier follows the current account. With no user signed
// in, the identifier becomes an empty string.
LMAnalyticsManager::LMAnalyticsManager()
    : accountObserver_(NotificationCenter::defaultCenter(), LMUserAccountDidChangeNotification,
                       [](const Notification&) { Bugly::setUserIdentifier(currentUserText()); }) {}

std::shared_ptr<LMAnalyticsManager> LMAnalyticsManager::sharedManager() {
  // The LazyShared holder is allocated once and never deleted, so it is still alive during static
  // destruction.
  static auto* shared = new LazyShared<LMAnalyticsManager>([] { return std::make_shared<LMAnalyticsManager>(); });
  return shared->get();
}

void LMAnalyticsManager::setupUMengWithAppKey(const std::string& appKey) {
  // UMeng's own crash reporting is turned off here; crash reports are set up separately through
  // Bugly.
  MobClick::setCrashReportEnabled(false);
  UMAnalyticsConfig config;
  config.appKey = appKey;
  MobClick::startWithConfigure(config);
  // A missing short version is reported as an empty string.
  MobClick::setAppVersion(AppBundle::main().shortVersion.value_or(""));
}

void LMAnalyticsManager::setupLoglumAppKey(const std::string& appKey, const std::string& secret) {
  // The new client is installed as the shared one before it starts. Any client it replaces is
  // released there.
  auto client = std::make_shared<LMLoglumClient>("ios", codeNameOf(AppBundle::main().bundleIdentifier), appKey, secret);
  client->setUserAgent(LumAPIConfig::defaultConfig().userAgent);
  LMLoglumClient::setSharedClient(client);
  client->start();
}

// Returns false without creating a client when either setting is empty. When both are empty, the
// log names the app-key setting.
bool LMAnalyticsManager::setupLoglumFromSettings() {
  std::shared_ptr<const Settings> settings = Settings::shared();
  const std::string appKey = settings->string(kLMLoglumAppKeySetting);
  const std::string secret = settings->string(kLMLoglumSecretSetting);
  if (appKey.empty() || secret.empty()) {
    Log::line("analytics: the event-logging ", appKey.empty() ? kLMLoglumAppKeySetting : kLMLoglumSecretSetting,
              " setting is missing; event logging stays off");
    return false;
  }
  setupLoglumAppKey(appKey, secret);
  return true;
}

void LMAnalyticsManager::setupCrashReporterWithAppId(const std::string& appId) {
  // Creates the shared manager first, so its account observer exists before the crash reporter
  // starts.
  sharedManager();
  BuglyConfig config;
  config.unexpectedTerminatingDetectionEnable = false;
  config.debugMode = false;
  Bugly::startWithAppId(appId, false, config);
  // Only a signed-in user sets the identifier here; later account changes arrive through the
  // observer.
  if (std::optional<int64_t> id = LMUserInfoStore::getCurrentUserId()) Bugly::setUserIdentifier(std::to_string(*id));
}

void LMAnalyticsManager::start() {}
void LMAnalyticsManager::stop() {}
void LMAnalyticsManager::trackPage(const std::string&) {}

void LMAnalyticsManager::beginTrackingLongPageView(const std::string& page) { MobClick::beginLogPageView(page); }
void LMAnalyticsManager::endTrackingLongPageView(const std::string& page) { MobClick::endLogPageView(page); }
void LMAnalyticsManager::trackEvent(const std::string& event) { MobClick::event(event); }
void LMAnalyticsManager::trackEvent(const std::string& event, const Json& Attributes) {
  MobClick::event(event, Attributes, 1);
}

void LMAnalyticsManager::trackAction(const std::string& action, const Json& data) { trackAction(action, data, false); }

// Without a shared client the action is discarded, not queued for later.
void LMAnalyticsManager::trackAction(const std::string& action, const Json& data, bool postImmediately) {
  if (std::shared_ptr<LMLoglumClient> client = LMLoglumClient::sharedClient()) {
    client->trackAction(action, data, postImmediately);
  }
}

void LMAnalyticsManager::trackAppTraceWithScreen(const std::string& screen, const std::string& event,
                                                 const std::string& value, bool immediately) {
  trackAction(kLMLoglumAppTraceAction,
              Json{{kLMLoglumAppTraceScreen, screen}, {kLMLoglumAppTraceEvent, event}, {kLMLoglumAppTraceValue, value}},
              immediately);
}

// For email sign-ups, the Loglum client's user id is left as it was.
void LMAnalyticsManager::logRegisterForEmail(const std::string& email, std::optional<int64_t>) {
  registerApp("EmailRegisterViewController", email, "email");
}

// The client's user id is set before the register event is tracked, because trackAction stamps the
// user at tracking time. A missing userId clears it, so events fall back to the stored account id.
void LMAnalyticsManager::logRegisterForMobile(const std::string& mobile, std::optional<int64_t> userId) {
  if (std::shared_ptr<LMLoglumClient> client = LMLoglumClient::sharedClient()) {
    client->setUserId(userId ? std::optional<std::string>(std::to_string(*userId)) : std::nullopt);
  }
  registerApp("MobileRegisterViewController", mobile, "mobile");
}

}  // namespace lum
