#include "lum/analytics/outside_sdks.h"

#include <mutex>

#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

struct Recorder {
  Mutex mu;
  std::vector<OutsideSDKCall> calls LUM_GUARDED_BY(mu);
};

Recorder& recorder() {
  static auto* r = [] {
    auto* created = new Recorder;
    registerSingletonReset([created] {
      MutexLock lock(created->mu);
      created->calls.clear();
    });
    return created;
  }();
  return *r;
}

}  // namespace

std::vector<OutsideSDKCall> OutsideSDKRecorder::calls() {
  Recorder& r = recorder();
  MutexLock lock(r.mu);
  return r.calls;
}

void OutsideSDKRecorder::clear() {
  Recorder& r = recorder();
  MutexLock lock(r.mu);
  r.calls.clear();
}

void OutsideSDKRecorder::record(OutsideSDKCall call) {
  Recorder& r = recorder();
  MutexLock lock(r.mu);
  r.calls.push_back(std::move(call));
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

void MobClick::event(const std::string& eventId, const Json& attributes, int counter) {
  OutsideSDKRecorder::record(
      {"MobClick", "event", {{"eventId", eventId}, {"attributes", attributes}, {"counter", counter}}});
}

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
