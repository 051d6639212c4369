// One row of the square of teams: a tag with its teams.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lum/model/community/lc_team.h"
#include "lum/model/lm_model.h"

namespace lum {

struct LCTaggedTeamList : LMModel<LCTaggedTeamList> {
  std::optional<std::string> tag_name;
  std::optional<std::vector<LCTeam>> tag_teams;  // decoded element by element

  // The rows of `objects` that `Total` does not hold, by `tag_name`; rows
  // without a tag name are always kept.
  static std::vector<LCTaggedTeamList> removeDuplicated(const std::vector<LCTaggedTeamList>& objects,
                                                        const std::vector<LCTaggedTeamList>& Total);

  static KeyMap keyMap() {
    return {"LCTaggedTeamList",
            {
                field<&LCTaggedTeamList::tag_name>("tag_name"),
                field<&LCTaggedTeamList::tag_teams>("tag_teams"),
            }};
  }
};

}  // namespace lum
