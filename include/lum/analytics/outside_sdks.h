// Stand-ins for the outside usage-analytics SDK (UMeng: UMAnalyticsConfig,
// MobClick) and crash-reporting SDK (Bugly: BuglyConfig, Bugly). The library
// calls only these entry points; without the vendors' code on this machine,
// each call is recorded, so a host or a test can see exactly what was asked
// of the SDKs and in which order.
//
// Threads: every function may be called from any thread; calls are recorded
// in the order they arrive. Nothing is persisted; resetSingletons() clears
// the record.
#pragma once

#include <string>
#include <vector>

#include "lum/platform/json.h"

namespace lum {

// One recorded call: the SDK ("MobClick", "Bugly"), the entry point and its
// arguments by name.
struct OutsideSDKCall {
  std::string sdk;
  std::string call;
  Json arguments = Json::object();
};

class OutsideSDKRecorder {
 public:
  OutsideSDKRecorder() = delete;
  static std::vector<OutsideSDKCall> calls();
  static void clear();
  static void record(OutsideSDKCall call);
};

struct UMAnalyticsConfig {
  std::string appKey;
};

class MobClick {
 public:
  MobClick() = delete;
  static void setCrashReportEnabled(bool enabled);
  static void startWithConfigure(const UMAnalyticsConfig& config);
  static void setAppVersion(const std::string& version);
  static void beginLogPageView(const std::string& page);
  static void endLogPageView(const std::string& page);
  static void event(const std::string& eventId);
  static void event(const std::string& eventId, const Json& attributes, int counter);
};

struct BuglyConfig {
  bool unexpectedTerminatingDetectionEnable = true;
  bool debugMode = true;
};

class Bugly {
 public:
  Bugly() = delete;
  static void startWithAppId(const std::string& appId, bool developmentDevice, const BuglyConfig& config);
  static void setUserIdentifier(const std::string& userId);
};

}  // namespace lum
