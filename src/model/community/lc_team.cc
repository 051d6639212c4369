/*
 * Derives two display texts from a team's create_time and deduplicates team lists. Both date
 * accessors parse create_time with kDateTimeZPattern and differ only in the text they produce from
 * the parsed time.
 */
#include "lum/model/community/lc_team.h"

#include "lum/model/community/lc_remove_duplicated.h"
#include "model/community/community_dates.h"

namespace lum {

using community_detail::kDateTimeZPattern;
using community_detail::readDeviceDate;

std::optional<std::string> LCTeam::creatDate() const {
  std::optional<WallTime> date = readDeviceDate(create_time, kDateTimeZPattern);
  return date ? community_detail::slashDayText(*date) : std::nullopt;
}

std::optional<std::string> LCTeam::creatTime() const {
  std::optional<WallTime> date = readDeviceDate(create_time, kDateTimeZPattern);
  return date ? community_detail::monthDayTimeText(*date) : std::nullopt;
}

std::vector<LCTeam> LCTeam::removeDuplicated(const std::vector<LCTeam>& objects, const std::vector<LCTeam>& Total) {
  // Teams count as duplicates when their team_id matches.
  return community_detail::removeDuplicated(objects, Total, [](const LCTeam& team) { return team.team_id; });
}

}  // namespace lum
