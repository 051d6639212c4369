// The date texts of community records: the service's two ways of writing a
// date and time, and the texts list cells show. Built on the library's date
// helpers (lum/date), so formatters are cached per thread, "now" is the
// shared clock and every date is read and written in the device's zone.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/clock.h"

namespace lum::community_detail {

// "2018-03-01T12:30:00Z". The trailing Z is a literal letter, not a zone:
// the time is read in the device's zone, as the service's clients always
// have.
inline constexpr std::string_view kDateTimeZPattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'";
// "2018-03-01T12:30:00", read in the device's zone.
inline constexpr std::string_view kDateTimePattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss";

// The whole of `text` read with `pattern` in the device's zone; nothing for
// a missing, empty or unparsable text.
std::optional<WallTime> readDeviceDate(const std::optional<std::string>& text, std::string_view pattern);

// "2018/03/01" in the device's zone.
std::optional<std::string> slashDayText(WallTime date);

// "3月1日, 12:30": month and day followed by the localized words of
// "post_time_month" and "post_time_day", then the time, in the device's zone.
std::optional<std::string> monthDayTimeText(WallTime date);

}  // namespace lum::community_detail
