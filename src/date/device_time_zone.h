// The device's time zone, as an IANA identifier ("Asia/Tokyo"): the settings
// value "/device/timeZone" when set, else ICU's default zone (the host's zone,
// or TZ). Date logic asks this instead of the operating system so that a test
// can place the device in any zone through its settings.
//
// The answer is not checked here; dates resolve an unknown name through
// DateZone (lum/date/date_format.h).
//
// Thread safety: may be called from any thread. Nothing is persisted.
#pragma once

#include <string>

namespace lum::date_detail {

std::string deviceTimeZoneId();

}  // namespace lum::date_detail
