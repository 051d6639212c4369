/*
 * Reads and writes the check-in calendar, a JSON object whose keys are day texts and whose values
 * map to LMPunchCalendarDate records. Lenient readers accept the user id and the day count as
 * strings or numbers. dateStringForDate builds the yyyy-MM-dd key that calendarDateForDate looks
 * up, so a day stored under any other key form is never found by a time.
 */
#include "lum/model/punch/lm_punch_calendar.h"

#include <charconv>
#include <cstdio>

#include "lum/date/date_format.h"
#include "lum/model/value_conversion.h"

namespace lum {
namespace punch_detail {

std::optional<std::map<std::string, LMPunchCalendarDate>> parseCalendarDates(const Json& value) {
  // A non-object gives no map at all, while an object with no usable days gives an empty map.
  if (!value.is_object()) return std::nullopt;
  std::map<std::string, LMPunchCalendarDate> dates;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Only a day with something in it had a check-in.
    if (!it->is_object() || it->empty()) continue;
    // A day that fails to map is dropped rather than failing the whole calendar.
    ModelResult<LMPunchCalendarDate> day = LMPunchCalendarDate::modelWithJSON(*it);
    if (const LMPunchCalendarDate* record = day.model()) dates.emplace(it.key(), *record);
  }
  return dates;
}

Json formatCalendarDates(const std::map<std::string, LMPunchCalendarDate>& dates) {
  Json out = Json::object();
  for (const auto& [day, record] : dates) out[day] = record.json();
  return out;
}

std::optional<std::string> parseCalendarUserId(const Json& value) {
  // Strings pass through as they are and integers are printed in decimal.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_float()) {
    char text[64];
    // Up to 15 significant digits, so 12345.0 prints as "12345" and 1.5 as "1.5".
    std::snprintf(text, sizeof text, "%.15g", value.get<double>());
    return std::string(text);
  }
  return std::nullopt;
}

// Floats truncate toward zero, so 3.9 gives 3.
std::optional<int64_t> parseCalendarDays(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) return truncatedDoubleToInt64(value.get<double>());
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  int64_t number = 0;
  // Reads a leading decimal integer, so "12abc" gives 12; "", "abc", " 12" and out-of-range digits
  // give nothing.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return number;
}

}  // namespace punch_detail

std::string LMPunchCalendarDate::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  // Unset counters print as (null).
  const std::string days = num_checkin_days ? std::to_string(*num_checkin_days) : "(null)";
  const std::string id = punchId ? std::to_string(*punchId) : "(null)";
  return "<LMPunchCalendarDate: " + std::string(address) + ", num_checkin_days : " + days + ", punch id :<NSNumber: " +
         address + ", " + id + ">>";
}

// Counts every stored day; no map gives 0.
int64_t LMPunchCalendar::punchDaysThisMonth() const { return dates ? static_cast<int64_t>(dates->size()) : 0; }

std::string LMPunchCalendar::dateStringForDate(WallTime date) {
  // A fixed locale keeps the key format independent of the device language.
  return formatDate(date, "yyyy'-'MM'-'dd", DateZone::device(), "en/US").value_or("");
}

const LMPunchCalendarDate* LMPunchCalendar::calendarDateForDate(WallTime date) const {
  if (!dates) return nullptr;
  auto it = dates->find(dateStringForDate(date));
  // A day with no entry, or a calendar with no map, gives null; the pointer stays valid only while
  // dates is unchanged.
  return it == dates->end() ? nullptr : &it->second;
}

}  // namespace lum
