// Date helpers shared by every subsystem: reading the service's date texts,
// relative and calendar texts for lists, and the device's offset from GMT.
//
// "Now" is lum::Clock::shared()->wallNow() and "the device's zone" is
// DateZone::device() (lum/date/date_format.h), so tests set both. Days
// ("today", "yesterday") are days of the Gregorian calendar in the device's
// zone. Reading follows the rules of date_format.h: "en_US_POSIX", whole text,
// no lenient reading.
//
// Thread safety: every function may be called from any thread. Nothing is
// persisted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/clock.h"

namespace lum {

class LMDate {
 public:
  // The day "yyyy-MM-dd" at midnight UTC.
  static std::optional<WallTime> lm_dateFromStringFormatDate(std::string_view string);
  // "yyyy-MM-dd'T'HH:mm:ss" in UTC.
  static std::optional<WallTime> lm_dateFromStringFormatDateAndTime(std::string_view string);

  // How long ago `date` was, in Chinese: "刚刚" under a minute (and for the
  // future), then whole minutes, hours, days, months of 30 days and years of
  // 360 days, as "5分钟前", "2小时前", "3天前", "1月前", "2年前".
  static std::string timesAgoDescription(WallTime date);

  // t = "HH:mm" in the device's zone. Today: t; yesterday: "昨天 " + t;
  // else "2017年3月5日 09:05" (no leading zeros in the day).
  static std::string normalDescription(WallTime date);

  static bool lum_isDateToday(WallTime date);
  static bool lum_isDateYesterday(WallTime date);

  // `date` written in UTC with `format` ("yyyy-MM-dd" when none), with the
  // host's default locale.
  static std::string descriptionWithFormat(WallTime date, std::optional<std::string_view> format);
  // The same with the locale `localeIdentifier` ("en_GB" when none).
  static std::string descriptionWithFormat(WallTime date, std::optional<std::string_view> format,
                                           std::optional<std::string_view> localeIdentifier);

  // The device's offset from GMT now, in whole hours truncated toward zero
  // (UTC+5:30 gives 5, UTC-3:30 gives -3).
  static int getTimeZoneNumber();
  // Whether getTimeZoneNumber() is 8.
  static bool isLocalTimeBeijingTime();
};

}  // namespace lum
