/*
 * Duplicate removal for tagged team rows through the shared community helper.
 */
#include "lum/model/community/lc_tagged_team_list.h"

#include "lum/model/community/lc_remove_duplicated.h"

namespace lum {

std::vector<LCTaggedTeamList> LCTaggedTeamList::removeDuplicated(const std::vector<LCTaggedTeamList>& objects,
                                                                 const std::vector<LCTaggedTeamList>& Total) {
  // tag_name is the only key: rows with the same tag name count as duplicates whatever else
  // differs.
  return community_detail::removeDuplicated(objects, Total,
                                            [](const LCTaggedTeamList& row) { return row.tag_name; });
}

}  // namespace lum
