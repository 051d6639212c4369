// A fixture for the event-logging client: the Loglum double on loopback
// (reached as log.lumio.test), settings that point the client at it, a fresh
// data directory, a ManualClock, and the logging host marked reachable.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "lum/analytics/lm_loglum_client.h"
#include "lum/platform/clock.h"
#include "lum/platform/reachability.h"
#include "support/loglum_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum::test {

inline constexpr const char* kTestAppKey = "test-app-key";
inline constexpr const char* kTestSecret = "s3cr3t-signing-key";
inline constexpr const char* kTestCodename = "com.lumio.lexio";

class LoglumTest : public ::testing::Test {
 protected:
  LoglumTest() : double_(kTestAppKey, kTestSecret, "ios", kTestCodename) {
    Json root = baseSettings(dir_.path().string());
    const Json overlay = double_.settingsOverlay();
    root["network"] = overlay["network"];
    root["service"]["loglumHost"] = LoglumDouble::kHost;
    root["loglum"] = {{"appKey", kTestAppKey}, {"secret", kTestSecret}};
    root_ = root;
    settings_ = std::make_unique<ScopedSettings>(root);
    clock_ = std::make_shared<ManualClock>();
    Clock::setShared(clock_);
    Reachability::setOverride(LoglumDouble::kHost, NetworkStatus::ReachableViaWiFi);
  }
  ~LoglumTest() override { Clock::setShared(nullptr); }

  std::shared_ptr<LMLoglumClient> makeClient() {
    return std::make_shared<LMLoglumClient>("ios", kTestCodename, kTestAppKey, kTestSecret);
  }

  // Records `n` actions "read" with {"i": first + k}.
  static void track(LMLoglumClient& client, int n, int first = 0, bool immediately = false) {
    for (int k = 0; k < n; ++k) client.trackAction("read", Json{{"i", first + k}}, immediately);
  }

  // Waits (real time) until every upload handed out has its answer recorded.
  static bool settle(const LMLoglumClient& client, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (client.uploadsInFlight() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The "i" values of every entry of an upload.
  static std::multiset<int> indices(const LoglumDouble::Upload& upload) {
    std::multiset<int> out;
    for (const auto& [action, list] : upload.fieldData.items()) {
      for (const Json& entry : list) out.insert(entry.value("i", -1));
    }
    return out;
  }
  static std::multiset<int> indices(const std::vector<Json>& records) {
    std::multiset<int> out;
    for (const Json& r : records) out.insert(r["data"].value("i", -1));
    return out;
  }

  TempDir dir_;
  LoglumDouble double_;
  Json root_;
  std::unique_ptr<ScopedSettings> settings_;
  std::shared_ptr<ManualClock> clock_;
};

}  // namespace lum::test
