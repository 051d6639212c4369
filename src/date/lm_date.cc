/*
 * Date helpers built on the date_format functions. They parse fixed ISO patterns in UTC and
 * describe dates relative to the clock's current time, judging calendar days in the device zone.
 * They also format by pattern in UTC and report the device's whole-hour GMT offset.
 */
#include "lum/date/lm_date.h"

#include <unicode/locid.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "lum/date/date_format.h"

namespace lum {
namespace {

WallTime now() { return Clock::shared()->wallNow(); }

// The current calendar day in the device zone, read fresh from the shared clock on each call.
std::chrono::year_month_day today() { return calendarDayOf(now(), DateZone::device()); }

std::chrono::year_month_day dayBefore(std::chrono::year_month_day day) {
  // Subtracting through sys_days rolls over month and year boundaries, e.g. 2024-03-01 gives
  // 2024-02-29.
  return std::chrono::year_month_day(std::chrono::sys_days(day) - std::chrono::days(1));
}

}  // namespace

std::optional<WallTime> LMDate::lm_dateFromStringFormatDate(std::string_view string) {
  return parseDate(string, "yyyy-MM-dd", DateZone::utc());
}

std::optional<WallTime> LMDate::lm_dateFromStringFormatDateAndTime(std::string_view string) {
  return parseDate(string, "yyyy-MM-dd'T'HH:mm:ss", DateZone::utc());
}

std::string LMDate::timesAgoDescription(WallTime date) {
  // The value is negative for past dates; anything less than a minute old, or in the future, takes
  // the first branch.
  double seconds = std::chrono::duration<double>(date - now()).count();
  if (seconds > -60) return "刚刚";
  // Minutes are truncated. The steps use 1440 minutes per day, 43200 per 30-day month and 518400
  // per 360-day year, e.g. 90 minutes ago gives 90/60 = 1 with the hour suffix.
  auto minutes = static_cast<int64_t>(-seconds / 60);
  if (minutes < 60) return std::to_string(minutes) + "分钟前";
  if (minutes < 1440) return std::to_string(minutes / 60) + "小时前";
  if (minutes < 43200) return std::to_string(minutes / 1440) + "天前";
  if (minutes < 518400) return std::to_string(minutes / 43200) + "月前";
  return std::to_string(minutes / 518400) + "年前";
}

std::string LMDate::normalDescription(WallTime date) {
  // A formatter that cannot be built leaves the time empty instead of failing the description.
  std::string time = formatDate(date, "HH:mm", DateZone::device()).value_or("");
  std::chrono::year_month_day day = calendarDayOf(date, DateZone::device());
  std::chrono::year_month_day current = today();
  if (day == current) return time;
  if (day == dayBefore(current)) return "昨天 " + time;
  // Older dates spell out year, month and day of the device-zone calendar day, followed by the
  // time.
  return std::to_string(static_cast<int>(day.year())) + "年" + std::to_string(static_cast<unsigned>(day.month())) +
         "月" + std::to_string(static_cast<unsigned>(day.day())) + "日 " + time;
}

bool LMDate::lum_isDateToday(WallTime date) { return calendarDayOf(date, DateZone::device()) == today(); }

bool LMDate::lum_isDateYesterday(WallTime date) {
  return calendarDayOf(date, DateZone::device()) == dayBefore(today());
}

std::string LMDate::descriptionWithFormat(WallTime date, std::optional<std::string_view> format) {
  // This overload formats in UTC with ICU's default locale name; the overload below falls back to
  // "en_GB" when no locale is given.
  return formatDate(date, format.value_or("yyyy-MM-dd"), DateZone::utc(), icu::Locale::getDefault().getName())
      .value_or("");
}

std::string LMDate::descriptionWithFormat(WallTime date, std::optional<std::string_view> format,
                                          std::optional<std::string_view> localeIdentifier) {
  return formatDate(date, format.value_or("yyyy-MM-dd"), DateZone::utc(), localeIdentifier.value_or("en_GB"))
      .value_or("");
}

int LMDate::getTimeZoneNumber() {
  // Single precision, as the device reports it, then truncated.
  float hours = static_cast<float>(secondsFromGMT(DateZone::device(), now())) / 60 / 60;
  return static_cast<int>(hours);
}

bool LMDate::isLocalTimeBeijingTime() { return getTimeZoneNumber() == 8; }

}  // namespace lum
