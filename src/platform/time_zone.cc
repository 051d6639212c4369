/*
 * Resolves the device's time zone ID: an installed provider wins, then the "/device/timeZone"
 * setting, then ICU's default zone, and "UTC" when ICU yields no ID. The provider lives in a
 * process-long holder under its mutex, and the first call to either public function registers a
 * singleton reset that clears it.
 */
#include "lum/platform/time_zone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

struct ProviderHolder {
  Mutex mu;
  TimeZoneProvider provider LUM_GUARDED_BY(mu);
};

ProviderHolder& holder() {
  static auto* h = new ProviderHolder;
  return *h;
}

void registerReset() {
  static std::once_flag once;
  std::call_once(once, [] { registerSingletonReset([] { setDeviceTimeZoneProvider(nullptr); }); });
}

std::string icuDefaultZoneId() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out.empty() ? "UTC" : out;
}

}  // namespace

std::string deviceTimeZoneId() {
  registerReset();
  TimeZoneProvider provider;
  {
    ProviderHolder& h = holder();
    MutexLock lock(h.mu);
    provider = h.provider;
  }
  // The provider was copied out under the lock and is called after the lock is released.
  if (provider) return provider();
  std::string configured = Settings::shared()->string("/device/timeZone");
  if (!configured.empty()) return configured;
  return icuDefaultZoneId();
}

TimeZoneProvider setDeviceTimeZoneProvider(TimeZoneProvider provider) {
  registerReset();
  ProviderHolder& h = holder();
  MutexLock lock(h.mu);
  // The swap hands the previous provider back to the caller; passing nullptr clears it.
  std::swap(h.provider, provider);
  return provider;
}

}  // namespace lum
