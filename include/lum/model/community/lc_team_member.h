// A user's membership of a study team; the signed-in user's own membership
// is kept by the user info store.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

  // The members of `objects` that `Total` does not hold, by their user's
  // `user_id`; members without a user id are always kept.
  static std::vector<LCTeamMember> removeDuplicated(const std::vector<LCTeamMember>& objects,
                                                    const std::vector<LCTeamMember>& Total);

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
