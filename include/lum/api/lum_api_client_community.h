// Community operations of the API client (category LCAPIClient): the forum
// list, the notices of the user's study team and the study-room status.
//
// Every operation follows the request convention of lum_api_client.h; the
// forum list and the team notices are read in the model style (GET, mapped,
// block posted to the main queue).
//   - forumsWithBlock: on success the forums are also written to the user
//     info store (cacheForums).
//   - getStudyRoomStatusWithUserId: the block gets the "created" flag, false
//     on any error; asked for the signed-in user (no id) the flag is also
//     stored (LMUserInfoStore::setStudyRoomCreated). A given id is encoded
//     as one path segment.
//
// Errors: the runner's (lum_networking.h), handed to the block unchanged.
// Threads: callable from any thread; blocks run on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/community/lc_forum.h"
#include "lum/model/community/lc_team_notification.h"

namespace lum {

using LCStudyRoomStatusBlock = std::function<void(bool created, const OptionalError& error)>;

class LCAPIClient {
 public:
  void forumsWithBlock(LumModelBlock<LCForum> block);
  void teamNotificationWithBlock(LumModelBlock<LCTeamNotification> block);
  void getStudyRoomStatusWithUserId(const std::optional<std::string>& userId, LCStudyRoomStatusBlock block);

 protected:
  LCAPIClient() = default;
  ~LCAPIClient() = default;
};

}  // namespace lum
