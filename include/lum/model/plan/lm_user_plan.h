// The user's enrolment in a study plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lum/model/lm_model.h"
#include "lum/model/plan/lm_plan.h"
#include "lum/platform/clock.h"
#include "lum/platform/json.h"

namespace lum {

struct LMUserPlan : LMModel<LMUserPlan> {
  std::optional<std::string> dateExpired;  // "yyyy-MM-dd"
  std::optional<int64_t> usedDays;
  std::optional<int64_t> validDays;
  Json validDates;  // kept as received
  std::optional<bool> finished;
  std::optional<bool> valid;
  std::optional<LMPlan> plan;
  std::optional<std::string> dateJoined;  // "yyyy-MM-dd"
  std::optional<uint64_t> status;
  Json share_urls;  // kept as received
  std::optional<int64_t> numFinished;
  // Not sent by the service.
  std::optional<double> progress;
  uint64_t planType = 0;  // set by the caller, like LMPlan's

  // The start of the day "yyyy-MM-dd" in the device's zone; nothing for text
  // that is not such a day.
  static std::optional<WallTime> dateFormatting(std::string_view string);

  static KeyMap keyMap() {
    return {"LMUserPlan",
            {
                field<&LMUserPlan::dateExpired>("date_expired"),
                field<&LMUserPlan::usedDays>("used_days"),
                field<&LMUserPlan::validDays>("valid_days"),
                field<&LMUserPlan::validDates>("valid_dates"),
                field<&LMUserPlan::finished>("finished"),
                field<&LMUserPlan::valid>("valid"),
                field<&LMUserPlan::plan>("plan"),
                field<&LMUserPlan::dateJoined>("date_joined"),
                field<&LMUserPlan::status>("status"),
                field<&LMUserPlan::share_urls>("share_urls"),
                field<&LMUserPlan::numFinished>("num_finished"),
            }};
  }
};

}  // namespace lum
