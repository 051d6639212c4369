// A device placed in a time zone at a chosen moment: the device zone comes
// from the settings ("/device/timeZone") and "now" from a ManualClock, both
// installed for one test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "lum/platform/clock.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum::test {

// The instant of a UTC wall time, computed with std::chrono alone so that the
// code under test does not check itself.
inline WallTime utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
  using namespace std::chrono;
  return WallTime(sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) +
                  hours(hour) + minutes(minute) + seconds(second));
}

class DeviceScene : public ::testing::Test {
 protected:
  void SetUp() override {
    placeDevice("UTC");
    Clock::setShared(clock_);
  }
  void TearDown() override {
    Clock::setShared(nullptr);
    settings_.reset();
  }

  void placeDevice(const std::string& zoneId) {
    settings_.reset();
    Json root = baseSettings(dir_.path().string());
    root["device"]["timeZone"] = zoneId;
    settings_.emplace(root);
  }
  void setNow(WallTime now) { clock_->setWallTime(now); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();

 private:
  TempDir dir_;
  std::optional<ScopedSettings> settings_;
};

}  // namespace lum::test
