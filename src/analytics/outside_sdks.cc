/*
 * Records calls made to the MobClick and Bugly classes: each of their methods appends one
 * OutsideSDKCall, holding the class name, method name and named arguments, to a process-wide list,
 * and calls() and clear() let code read a copy of it or empty it. Every access takes the
 * Recorder's mutex, so calls from several threads are kept in the order they were appended.
 */
#include "lum/analytics/outside_sdks.h"

#include <memory>

#include "lum/platform/lazy_shared.h"
#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

// Holds the calls in the order they were recorded.
struct Recorder {
  Mutex mu;
  std::vector<OutsideSDKCall> calls LUM_GUARDED_BY(mu);
};

// A reset starts an empty record.
std::shared_ptr<Recorder> recorder() {
  // The LazyShared is never deleted, so it remains usable during static destruction; its factory
  // builds an empty Recorder.
  static auto* shared = new LazyShared<Recorder>([] { return std::make_shared<Recorder>(); });
  return shared->get();
}

}  // namespace

std::vector<OutsideSDKCall> OutsideSDKRecorder::calls() {
  // The local shared_ptr keeps this Recorder alive until the lock is released.
  const std::shared_ptr<Recorder> r = recorder();
  MutexLock lock(r->mu);
  // Returns a copy taken under the lock, so the caller can read it while other threads keep
  // recording.
  return r->calls;
}

void OutsideSDKRecorder::clear() {
  const std::shared_ptr<Recorder> r = recorder();
  MutexLock lock(r->mu);
  r->calls.clear();
}

void OutsideSDKRecorder::record(OutsideSDKCall call) {
  const std::shared_ptr<Recorder> r = recorder();
  MutexLock lock(r->mu);
  r->calls.push_back(std::move(call));
}

void MobClick::setCrashReportEnabled(bool enabled) {
  OutsideSDKRecorder::record({"MobClick", "setCrashReportEnabled", {{"enabled", enabled}}});
}

void MobClick::startWithConfigure(const UMAnalyticsConfig& config) {
  OutsideSDKRecorder::record({"MobClick", "startWithConfigure", {{"appKey", config.appKey}}});
}

void MobClick::setAppVersion(const std::string& version) {
  OutsideSDKRecorder::record({"MobClick", "setAppVersion", {{"version", version}}});
}

void MobClick::beginLogPageView(const std::string& page) {
  OutsideSDKRecorder::record({"MobClick", "beginLogPageView", {{"page", page}}});
}

void MobClick::endLogPageView(const std::string& page) {
  OutsideSDKRecorder::record({"MobClick", "endLogPageView", {{"page", page}}});
}

void MobClick::event(const std::string& eventId) {
  OutsideSDKRecorder::record({"MobClick", "event", {{"eventId", eventId}}});
}

// The attributes are stored as the given Json, next to the event id and counter.
void MobClick::event(const std::string& eventId, const Json& attributes, int counter) {
  OutsideSDKRecorder::record(
      {"MobClick", "event", {{"eventId", eventId}, {"attributes", attributes}, {"counter", counter}}});
}

// Only two of the config's fields are recorded.
void Bugly::startWithAppId(const std::string& appId, bool developmentDevice, const BuglyConfig& config) {
  OutsideSDKRecorder::record({"Bugly",
                              "startWithAppId",
                              {{"appId", appId},
                               {"developmentDevice", developmentDevice},
                               {"unexpectedTerminatingDetectionEnable", config.unexpectedTerminatingDetectionEnable},
                               {"debugMode", config.debugMode}}});
}

void Bugly::setUserIdentifier(const std::string& userId) {
  OutsideSDKRecorder::record({"Bugly", "setUserIdentifier", {{"userId", userId}}});
}

}  // namespace lum
