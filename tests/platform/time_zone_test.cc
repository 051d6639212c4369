#include "lum/platform/time_zone.h"

#include <gtest/gtest.h>

#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

TEST(DeviceTimeZoneTest, ProviderThenSettingsThenIcuDefault) {
  test::TempDir dir;
  Json root = test::baseSettings(dir.path().string());
  root["device"]["timeZone"] = "America/New_York";
  test::ScopedSettings settings(root);
  EXPECT_EQ(deviceTimeZoneId(), "America/New_York");
  {
    ScopedDeviceTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(deviceTimeZoneId(), "Asia/Tokyo");
  }
  EXPECT_EQ(deviceTimeZoneId(), "America/New_York");

  root["device"].erase("timeZone");
  test::ScopedSettings without(root);
  EXPECT_FALSE(deviceTimeZoneId().empty());
}

TEST(DeviceTimeZoneTest, ResetSingletonsRemovesProvider) {
  test::TempDir dir;
  Json root = test::baseSettings(dir.path().string());
  root["device"]["timeZone"] = "Europe/Paris";
  test::ScopedSettings settings(root);
  setDeviceTimeZoneProvider([] { return std::string("Asia/Kolkata"); });
  EXPECT_EQ(deviceTimeZoneId(), "Asia/Kolkata");
  resetSingletons();
  EXPECT_EQ(deviceTimeZoneId(), "Europe/Paris");
}

}  // namespace
}  // namespace lum
