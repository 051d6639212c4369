// One month of one user's check-ins ("/api/v1/checkin/user/{id}/?v=2&...").
//
// `dates` maps each day with a check-in ("yyyy-MM-dd", as the service counts
// days) to that day's record; a day whose record is not a non-empty object
// is left out. The look-ups by date write the day in the device's zone.
//
// Thread safety: plain data; the look-ups read the device's zone and may be
// called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/platform/clock.h"
#include "lum/platform/json.h"

namespace lum {

struct LMPunchCalendarDate : LMModel<LMPunchCalendarDate> {
  std::optional<int64_t> num_checkin_days;  // check-ins counted up to that day
  std::optional<int64_t> punchId;           // "id"

  std::string description() const;

  static KeyMap keyMap() {
    return {"LMPunchCalendarDate",
            {
                field<&LMPunchCalendarDate::num_checkin_days>("num_checkin_days"),
                identifier<&LMPunchCalendarDate::punchId>("id"),
            }};
  }
};

namespace punch_detail {
std::optional<std::map<std::string, LMPunchCalendarDate>> parseCalendarDates(const Json& value);
Json formatCalendarDates(const std::map<std::string, LMPunchCalendarDate>& dates);
std::optional<std::string> parseCalendarUserId(const Json& value);
std::optional<int64_t> parseCalendarDays(const Json& value);
inline Json formatText(const std::string& text) { return text; }
inline Json formatInteger(const int64_t& value) { return value; }
}  // namespace punch_detail

struct LMPunchCalendar : LMModel<LMPunchCalendar> {
  std::optional<std::map<std::string, LMPunchCalendarDate>> dates;
  std::optional<std::string> user_id;  // a number in the answer becomes its decimal text
  std::optional<int64_t> days;         // a decimal string in the answer is read as its number
  Json share_urls;
  std::optional<std::string> image_url;
  std::optional<std::string> share_img;
  std::optional<std::string> image_url_weibo;  // set by the app, never read from JSON

  // The number of days with a check-in this month.
  int64_t punchDaysThisMonth() const;
  // `date` written "yyyy-MM-dd" in the device's zone.
  static std::string dateStringForDate(WallTime date);
  // The record of the day `date` falls on in the device's zone, if any.
  const LMPunchCalendarDate* calendarDateForDate(WallTime date) const;

  static KeyMap keyMap() {
    return {"LMPunchCalendar",
            {
                converted<&LMPunchCalendar::dates, &punch_detail::parseCalendarDates,
                          &punch_detail::formatCalendarDates>("dates"),
                converted<&LMPunchCalendar::user_id, &punch_detail::parseCalendarUserId, &punch_detail::formatText>(
                    "user_id"),
                converted<&LMPunchCalendar::days, &punch_detail::parseCalendarDays, &punch_detail::formatInteger>(
                    "days"),
                field<&LMPunchCalendar::share_urls>("share_urls"),
                field<&LMPunchCalendar::image_url>("image_url"),
                field<&LMPunchCalendar::share_img>("share_img"),
            }};
  }
};

}  // namespace lum
