// The time machine's records: its status for the user, the missed day it
// sends the user back to, and the check-in made for that day.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumTimeMachineStatus : LMModel<LumTimeMachineStatus> {
  std::optional<int64_t> num_left;  // missed days that can still be made up
  std::optional<bool> can_open;

  static KeyMap keyMap() {
    return {"LumTimeMachineStatus",
            {
                field<&LumTimeMachineStatus::num_left>("num_left"),
                field<&LumTimeMachineStatus::can_open>("can_open"),
            }};
  }
};

// objectId ("id") is the check-in id of the day to make up.
struct LumTimeMachineDays : LMModel<LumTimeMachineDays> {
  std::optional<std::string> time_machine_date;  // "yyyy-MM-dd"

  static KeyMap keyMap() {
    return {"LumTimeMachineDays", {field<&LumTimeMachineDays::time_machine_date>("time_machine_date")}};
  }
};

// objectId ("id") is the check-in made.
struct LumTimeMachinePunch : LMModel<LumTimeMachinePunch> {
  static KeyMap keyMap() { return {"LumTimeMachinePunch", {}}; }
};

}  // namespace lum
