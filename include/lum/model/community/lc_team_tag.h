// A tag that groups study teams on the square of teams.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LCTeamTag : LMModel<LCTeamTag> {
  std::optional<int64_t> tag_id;  // "id"
  std::optional<std::string> name;

  static KeyMap keyMap() {
    return {"LCTeamTag",
            {
                identifier<&LCTeamTag::tag_id>("id"),
                field<&LCTeamTag::name>("name"),
            }};
  }
};

}  // namespace lum
