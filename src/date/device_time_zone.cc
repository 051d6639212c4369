/*
 * Returns the device zone name: the "/device/timeZone" setting when non-empty, else the ID of
 * ICU's default zone, else "UTC" when that ID comes back empty.
 */
#include "date/device_time_zone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "lum/platform/settings.h"

namespace lum::date_detail {

std::string deviceTimeZoneId() {
  std::string configured = Settings::shared()->string("/device/timeZone");
  if (!configured.empty()) return configured;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out.empty() ? "UTC" : out;
}

}  // namespace lum::date_detail
