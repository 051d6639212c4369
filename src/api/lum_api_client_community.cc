/*
 * Fetches the forum list, the team notification and the study-room status through the shared
 * client. Forum results and the signed-in user's study-room flag are written to LMUserInfoStore
 * before the caller's block runs, so the store is already current when the block sees the result.
 */
#include "lum/api/lum_api_client_community.h"

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {

using endpoint_detail::boolValue;
using endpoint_detail::clientOf;

void LCAPIClient::forumsWithBlock(LumModelBlock<LCForum> block) {
  clientOf(*this).modelWithAPI<LCForum>(
      "/api/v1/forum/", Json(), true, [block = std::move(block)](ModelResult<LCForum> result, const OptionalError& error) {
        // Only a successful answer is cached. An array is stored whole and a single forum as a
        // one-element list; the caller's block gets the result either way.
        if (!error) {
          if (const auto* forums = result.array()) LMUserInfoStore::cacheForums(*forums);
          else if (const LCForum* forum = result.model()) LMUserInfoStore::cacheForums({*forum});
        }
        if (block) block(std::move(result), error);
      });
}

void LCAPIClient::teamNotificationWithBlock(LumModelBlock<LCTeamNotification> block) {
  clientOf(*this).modelWithAPI<LCTeamNotification>("/api/v1/team/notification/", Json(), true, std::move(block));
}

void LCAPIClient::getStudyRoomStatusWithUserId(const std::optional<std::string>& userId,
                                               LCStudyRoomStatusBlock block) {
  // No userId means the signed-in user, and only then is the created flag stored. A missing or
  // non-boolean "created", or any error, yields false.
  const bool signedInUser = !userId.has_value();
  const std::string path = signedInUser ? std::string("/api/v2/studyroom/user/active/")
                                        : lumFillPath("/api/v2/studyroom/users/{id}/active/", {{"id", *userId}});
  clientOf(*this).dataWithAPI(path, "GET", Json(), true,
                              [signedInUser, block = std::move(block)](const std::optional<Json>& data,
                                                                        const OptionalError& error) {
                                const bool created = !error && boolValue(data, "created").value_or(false);
                                if (signedInUser && !error) LMUserInfoStore::setStudyRoomCreated(created);
                                if (block) block(created, error);
                              });
}

}  // namespace lum
