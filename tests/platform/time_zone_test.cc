/*
 * Checks the order in which deviceTimeZoneId picks a zone. A zone pushed by ScopedDeviceTimeZone,
 * or returned by a provider given to setDeviceTimeZoneProvider, wins over the settings'
 * device.timeZone, which wins over a fallback that is only checked to be non-empty. Scopes nest
 * like a stack, each restoring the zone in force before it. resetSingletons drops an installed
 * provider.
 */
#include "lum/platform/time_zone.h"

#include <gtest/gtest.h>

#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

TEST(DeviceTimeZoneTest, ProviderThenSettingsThenIcuDefault) {
  test::TempDir dir;
  Json root = test::baseSettings(dir.path().string());
  root["device"]["timeZone"] = "Europe/Berlin";
  test::ScopedSettings settings(root);
  EXPECT_EQ(deviceTimeZoneId(), "Europe/Berlin");
  {
    ScopedDeviceTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(deviceTimeZoneId(), "Asia/Tokyo");
    {
      ScopedDeviceTimeZone newYork("America/New_York");
      EXPECT_EQ(deviceTimeZoneId(), "America/New_York");
    }
    EXPECT_EQ(deviceTimeZoneId(), "Asia/Tokyo");  // the outer scope's zone again
  }
  EXPECT_EQ(deviceTimeZoneId(), "Europe/Berlin");

  // With the settings key erased and no scope or provider active, only the fallback is left to
  // answer.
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
