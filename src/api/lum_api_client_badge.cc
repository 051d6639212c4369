/*
 * Fetches badges, badge sharing data and points from the badge and points endpoints. User badge
 * lookups go through badgesOf, which writes the result into LMUserInfoStore before the caller sees
 * it, but only for the signed-in user and only when there is no error. Points follow the same
 * rule. A numeric id counts as the current user when it matches the stored id as a decimal string;
 * a lum id is checked by LMUser. Empty or absent ids get a missing-argument error and no request.
 */
#include "lum/api/lum_api_client_badge.h"

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/model/user/lm_user.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

using endpoint_detail::clientOf;

namespace {

// Sent as the message of the missing-argument error by both user badge lookups.
constexpr const char* kNoUserId = "uId is nil!!";

// Badges of `userId`; stored as the user's own when `isCurrentUser`.
void badgesOf(LumAPIClient& client, const std::string& userId, bool isCurrentUser,
              LumModelBlock<LumUserBadge> block) {
  // The id is escaped and appended with no trailing slash.
  client.modelWithMethod<LumUserBadge>(
      "GET", "/api/v1/badger/award/" + lumPathComponent(userId), Json(),
      [block = std::move(block), isCurrentUser](ModelResult<LumUserBadge> result, const OptionalError& error) {
        if (!error && isCurrentUser) {
          // A list is stored as is and a single badge as a one-element list, both before the
          // caller's block runs.
          if (const auto* list = result.array()) LMUserInfoStore::setUserBadges(*list);
          else if (const LumUserBadge* one = result.model()) LMUserInfoStore::setUserBadges({*one});
        }
        if (block) block(std::move(result), error);
      });
}

bool isCurrentUserId(const std::string& userId) {
  const std::optional<int64_t> current = LMUserInfoStore::getCurrentUserId();
  // With no signed-in user this is false. With current id 42, "42" matches but "042" does not.
  return current && std::to_string(*current) == userId;
}

}  // namespace

void LumAPIClientBadge::deferredBadgesWithBlock(LumModelBlock<LumUserBadge> block) {
  // The query flag picks which set of awards the server returns; badgeNotAchieveWithBlock differs
  // only in its flag.
  clientOf(*this).modelWithMethod<LumUserBadge>("GET", "/api/v1/badger/award/?deferred", Json(), std::move(block));
}

void LumAPIClientBadge::badgeNotAchieveWithBlock(LumModelBlock<LumUserBadge> block) {
  clientOf(*this).modelWithMethod<LumUserBadge>("GET", "/api/v1/badger/award/?notachieve", Json(), std::move(block));
}

void LumAPIClientBadge::awardBadgeWithID(const std::string& ID, LumDataBlock block) {
  // An empty id ends here with no payload and a missing-argument error.
  if (ID.empty()) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).dataWithAPI("/api/v1/badger/award/badge/" + lumPathComponent(ID), "POST", Json(), true,
                              std::move(block));
}

void LumAPIClientBadge::badgeShareInfoWithID(const std::string& ID, LumDataBlock block) {
  if (ID.empty()) {
    if (block) block(std::nullopt, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).dataWithAPI("/api/v1/badger/" + lumPathComponent(ID), "GET", Json(), true, std::move(block));
}

void LumAPIClientBadge::userBadgesWithUserId(std::optional<int64_t> userId, LumModelBlock<LumUserBadge> block) {
  if (!userId) {
    if (block) block(ModelResult<LumUserBadge>(), LumAPIClient::missingArgumentError(kNoUserId));
    return;
  }
  const std::string id = std::to_string(*userId);
  // The numeric id becomes its decimal string both for the path and for the current-user check.
  badgesOf(clientOf(*this), id, isCurrentUserId(id), std::move(block));
}

void LumAPIClientBadge::userBadgesWithLumUserId(const std::string& lumUserId, LumModelBlock<LumUserBadge> block) {
  if (lumUserId.empty()) {
    if (block) block(ModelResult<LumUserBadge>(), LumAPIClient::missingArgumentError(kNoUserId));
    return;
  }
  // A lum id ("user_id_str") is another kind of id than the numeric one.
  badgesOf(clientOf(*this), lumUserId, LMUser::isCurrentUserWithLumId(lumUserId), std::move(block));
}

void LumAPIClientBadge::userTodayBadgesWithBlock(LumDataBlock block) {
  clientOf(*this).dataWithAPI("/api/v1/badger/award/?today", "GET", Json(), true, std::move(block));
}

void LumAPIClientBadge::userPointsWithUserId(int64_t userId, LumModelBlock<LMPoints> block) {
  const std::string id = std::to_string(userId);
  // Whether the user is current is decided before the request, so a sign-out while it is in flight
  // does not change the choice.
  const bool isCurrentUser = isCurrentUserId(id);
  clientOf(*this).modelWithMethod<LMPoints>(
      "GET", "/api/v1/points/" + id, Json(),
      [block = std::move(block), isCurrentUser](ModelResult<LMPoints> result, const OptionalError& error) {
        if (!error && isCurrentUser) {
          // Points are stored only when the reply decodes to a single model.
          if (const LMPoints* points = result.model()) LMUserInfoStore::setUserPoints(*points);
        }
        if (block) block(std::move(result), error);
      });
}

}  // namespace lum
