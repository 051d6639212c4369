// The device's time zone, as an IANA identifier ("Asia/Tokyo").
//
// Date logic asks deviceTimeZoneId() instead of the operating system, so a
// test can place the device in any zone. The answer comes from the installed
// provider when there is one, else from the settings value "/device/timeZone",
// else from ICU's default zone (the host's zone, or TZ). Pair it with
// lum::Clock::shared()->wallNow() for "now".
//
// Thread safety: every function may be called from any thread. Nothing is
// persisted. resetSingletons() removes an installed provider.
#pragma once

#include <functional>
#include <string>

namespace lum {

using TimeZoneProvider = std::function<std::string()>;

std::string deviceTimeZoneId();

// Installs `provider` for the process (an empty function restores the
// default) and returns the one it replaces.
TimeZoneProvider setDeviceTimeZoneProvider(TimeZoneProvider provider);

// Test helper: places the device in `zoneId` while it lives, then restores
// the provider it found.
class ScopedDeviceTimeZone {
 public:
  explicit ScopedDeviceTimeZone(std::string zoneId)
      : previous_(setDeviceTimeZoneProvider([zoneId = std::move(zoneId)] { return zoneId; })) {}
  ~ScopedDeviceTimeZone() { setDeviceTimeZoneProvider(std::move(previous_)); }
  ScopedDeviceTimeZone(const ScopedDeviceTimeZone&) = delete;
  ScopedDeviceTimeZone& operator=(const ScopedDeviceTimeZone&) = delete;

 private:
  TimeZoneProvider previous_;
};

}  // namespace lum
