/*
 * Exposes a notification's create_at text as a parsed time, or nothing when the text does not read
 * with kDateTimeZPattern.
 */
#include "lum/model/community/lc_team_notification.h"

#include "model/community/community_dates.h"

namespace lum {

std::optional<WallTime> LCTeamNotification::createDate() const {
  return community_detail::readDeviceDate(create_at, community_detail::kDateTimeZPattern);
}

}  // namespace lum
