// Badge and points endpoint operations of the API client.
//
// Every operation follows the request convention of lum_api_client.h. Ids
// put into a path are required: an empty or absent one calls the block at
// once with error -1000 ("uId is nil!!" for the user badge look-ups) and
// sends nothing. The current user's badges and points are also handed to
// LMUserInfoStore.
//
// Threads: blocks run on the main queue, except the -1000 answers, which run
// at once on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/notification/lum_user_badge.h"
#include "lum/model/purchase/lm_points.h"

namespace lum {

class LumAPIClientBadge {
 public:
  void deferredBadgesWithBlock(LumModelBlock<LumUserBadge> block);
  void badgeNotAchieveWithBlock(LumModelBlock<LumUserBadge> block);
  void awardBadgeWithID(const std::string& ID, LumDataBlock block);
  void badgeShareInfoWithID(const std::string& ID, LumDataBlock block);
  // For the current user the badges are also stored (setUserBadges): by the
  // numeric account id here, by the lum id ("user_id_str",
  // LMUser::isCurrentUserWithLumId) in the second form.
  void userBadgesWithUserId(std::optional<int64_t> userId, LumModelBlock<LumUserBadge> block);
  void userBadgesWithLumUserId(const std::string& lumUserId, LumModelBlock<LumUserBadge> block);
  void userTodayBadgesWithBlock(LumDataBlock block);
  // For the current user the points are also stored (setUserPoints).
  void userPointsWithUserId(int64_t userId, LumModelBlock<LMPoints> block);

 protected:
  LumAPIClientBadge() = default;
  ~LumAPIClientBadge() = default;
};

}  // namespace lum
