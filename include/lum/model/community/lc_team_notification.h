// A notice of the user's study team.
//
// Thread safety: plain data; createDate() reads the device's zone and may be
// called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/platform/clock.h"

namespace lum {

struct LCTeamNotification : LMModel<LCTeamNotification> {
  std::optional<std::string> create_at;  // date and time with a trailing Z
  std::optional<std::string> content;
  std::optional<int64_t> team_id;

  // `create_at` ("2018-03-01T12:30:00Z", read in the device's zone); nothing
  // when it does not read.
  std::optional<WallTime> createDate() const;

  static KeyMap keyMap() {
    return {"LCTeamNotification",
            {
                field<&LCTeamNotification::create_at>("create_at"),
                field<&LCTeamNotification::content>("content"),
                identifier<&LCTeamNotification::team_id>("team_id"),
            }};
  }
};

}  // namespace lum
