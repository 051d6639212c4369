// The in-app daily check-in reminder; cached per account by the user info
// store.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>

#include "lum/model/lm_model.h"

namespace lum {

struct LMPunchReminder : LMModel<LMPunchReminder> {
  std::optional<bool> disabled;
  std::optional<int64_t> hour;  // hour of day

  static KeyMap keyMap() {
    return {"LMPunchReminder",
            {field<&LMPunchReminder::disabled>("disabled"), field<&LMPunchReminder::hour>("hour")}};
  }
};

}  // namespace lum
