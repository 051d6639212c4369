/*
 * Parses a year-month-day string in the device's time zone; a failed parse gives no value.
 */
#include "lum/model/plan/lm_user_plan.h"

#include "lum/date/date_format.h"

namespace lum {

std::optional<WallTime> LMUserPlan::dateFormatting(std::string_view string) {
  return parseDate(string, "yyyy-MM-dd", DateZone::device());
}

}  // namespace lum
