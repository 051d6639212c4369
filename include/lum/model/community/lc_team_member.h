// A user's membership of a study team; the signed-in user's own membership
// is kept by the user info store.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/community/lc_team.h"
#include "lum/model/lm_model.h"
#include "lum/model/user/lm_user.h"

namespace lum {

struct LCTeamMember : LMModel<LCTeamMember> {
  std::optional<std::string> checkin_rate;
  Json rank;    // a number, carried as received
  std::optional<LCTeam> team;
  Json points;  // a number, carried as received
  std::optional<LMUser> user;

  static KeyMap keyMap() {
    return {"LCTeamMember",
            {
                field<&LCTeamMember::checkin_rate>("checkin_rate"),
                field<&LCTeamMember::rank>("rank"),
                field<&LCTeamMember::team>("team"),
                field<&LCTeamMember::points>("points"),
                field<&LCTeamMember::user>("user"),
            }};
  }
};

}  // namespace lum
