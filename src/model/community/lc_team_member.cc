/*
 * Deduplicates team member lists through the shared community helper, keyed by the user id of each
 * member.
 */
#include "lum/model/community/lc_team_member.h"

#include "lum/model/community/lc_remove_duplicated.h"

namespace lum {

std::vector<LCTeamMember> LCTeamMember::removeDuplicated(const std::vector<LCTeamMember>& objects,
                                                         const std::vector<LCTeamMember>& Total) {
  return community_detail::removeDuplicated(objects, Total, [](const LCTeamMember& member) {
    // A member without a user gives an empty key, and so does a user whose user_id is unset.
    return member.user ? member.user->user_id : std::nullopt;
  });
}

}  // namespace lum
