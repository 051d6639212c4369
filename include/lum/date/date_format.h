// Dates read and written with fixed patterns, on ICU.
//
// Every date of the library that travels as text goes through here:
//   - Patterns are ICU date patterns ("yyyy-MM-dd", "yyyy-MM-dd'T'HH:mm:ss").
//   - Reading uses the "en_US_POSIX" locale and the Gregorian calendar, with
//     lenient reading off, and must consume the whole text: "2018-03-01x",
//     "2018-02-30" and "2018-03-01 24:00:00" are not dates. A text without a
//     zone field must moreover be exactly what the pattern writes for the
//     time it names: " 2018-03-01", "2018- 03-01" and "02018-03-01" are not
//     dates either. The Gregorian calendar is also used for writing, whatever
//     the locale.
//   - A text without a zone field names a wall-clock time in the zone passed
//     in. A wall time that the zone skips (the hour lost when daylight saving
//     starts) reads as the same reading of the clock after the change:
//     02:30 on the day New York springs forward is 03:30 EDT, and a day that
//     begins in such a gap begins at its first valid instant. A wall time
//     that occurs twice reads as the first occurrence.
//   - A WallTime holds about 1677 to 2262; dates outside that range do not
//     read.
//
// "Today" and the device zone: callers pair DateZone::device() with
// lum::Clock::shared()->wallNow(), so tests choose both.
//
// Performance: ICU formatters and zones are built once per thread and
// pattern, zone and locale, and reused; see bench/date_format_bench.cc.
//
// Thread safety: every function may be called from any thread. Nothing is
// persisted.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lum/platform/clock.h"

namespace lum {

inline constexpr const char* kPOSIXLocaleIdentifier = "en_US_POSIX";
inline constexpr const char* kBeijingTimeZoneId = "Asia/Shanghai";

// The zone a date is read or written in.
class DateZone {
 public:
  // The device's zone, looked up at each use, so that a change of the
  // device's zone applies from the next call on.
  static DateZone device() { return DateZone(std::string()); }
  static DateZone utc() { return DateZone("UTC"); }
  // The zone named `id` ("Asia/Tokyo", "US/Eastern", "GMT+08:00"); a name
  // that is not a known zone (or an empty one) means the device's zone.
  static DateZone namedOrDevice(std::string id) { return DateZone(std::move(id)); }

  // The identifier this zone stands for at the moment of the call.
  std::string resolvedId() const;

  // The name asked for; empty for the device's zone.
  const std::string& requestedId() const { return id_; }

 private:
  explicit DateZone(std::string id) : id_(std::move(id)) {}
  std::string id_;
};

// Whether ICU knows `id` as a time zone ("Asia/Tokyo", "GMT+8"; names are
// case-sensitive, "Etc/Unknown" is not a zone).
bool isKnownTimeZoneId(std::string_view id);

// Reads all of `text` with `pattern` in `zone` (see the rules above). Nothing
// when the text is not such a date. Like the platform's formatters, ICU
// accepts any pattern: letters it does not know write and read nothing.
std::optional<WallTime> parseDate(std::string_view text, std::string_view pattern, const DateZone& zone);

// Writes `date` with `pattern` in `zone`, with the names and digits of
// `localeIdentifier` (an ICU locale identifier such as "en_GB"). Nothing only
// when ICU cannot build the formatter.
std::optional<std::string> formatDate(WallTime date, std::string_view pattern, const DateZone& zone,
                                      std::string_view localeIdentifier = kPOSIXLocaleIdentifier);

// The zone's offset from GMT at `date`, daylight saving included, in seconds.
int32_t secondsFromGMT(const DateZone& zone, WallTime date);

// The calendar day `date` falls on in `zone`.
std::chrono::year_month_day calendarDayOf(WallTime date, const DateZone& zone);

}  // namespace lum
