// A study plan on offer: a reading, listening or sentence plan that a user
// may join, sometimes for coins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMPlan : LMModel<LMPlan> {
  // objectId <- "id" (a number, or a numeric string)
  std::optional<std::string> name;
  std::optional<std::string> introduction;
  std::optional<int64_t> coins;   // the price in coins
  std::optional<int64_t> period;  // days
  std::optional<int64_t> points;
  std::optional<double> price;
  std::optional<std::string> help_slug;
  std::optional<bool> joined;
  // Not sent by the service: the caller sets the type it asked for
  // (LMPlanType, lum/plan/lm_plan_type.h).
  uint64_t planType = 0;

  static KeyMap keyMap() {
    return {"LMPlan",
            {
                field<&LMPlan::name>("name"),
                field<&LMPlan::introduction>("introduction"),
                field<&LMPlan::coins>("coins"),
                field<&LMPlan::period>("period"),
                field<&LMPlan::points>("points"),
                field<&LMPlan::price>("price"),
                field<&LMPlan::help_slug>("help_slug"),
                field<&LMPlan::joined>("joined"),
            }};
  }
};

}  // namespace lum
