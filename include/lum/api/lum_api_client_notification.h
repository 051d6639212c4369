// Notification and feedback endpoint operations of the API client.
//
// Every operation follows the request convention of lum_api_client.h. Ids
// put into a path or a body are required: an empty one calls the block at
// once with error -1000 and sends nothing.
//
// Threads: blocks run on the main queue, except the -1000 answers, which run
// at once on the caller's thread. Nothing is persisted.
#pragma once

#include <functional>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/help/lm_feedback.h"
#include "lum/model/notification/lum_broadcast.h"
#include "lum/model/notification/lum_user_notification.h"

namespace lum {

class LumAPIClientNotification {
 public:
  void newNotifications(LumModelBlock<LumUserNotification> block);
  void setNotificaionAsReadWithId(const std::string& Id, LumResultBlock block);
  void canBeDisabledNotifications(LumModelBlock<LumUserNotification> block);
  // A JSON PUT of "notification_id" and "subscribed".
  void changeNotificationSubscribeStatus(bool status, const std::string& notificationId, LumErrorBlock block);
  void broadcastsWithBlock(LumModelBlock<LumBroadcast> block);

  void postFeedback(const std::string& content, LumResultBlock block);
  void feedbackForId(const std::string& Id, LumModelBlock<LMFeedback> block);
  void feedbacksWithBlock(LumModelBlock<LMFeedback> block);
  // "enable" of the payload; true when the request fails or the payload is
  // not an object, so feedback stays accepted.
  void feedbackAPIStatusWithBlock(std::function<void(bool enabled)> block);
  void replyFeedback(const std::string& feedback, const std::string& content, LumResultBlock Blcok);

 protected:
  LumAPIClientNotification() = default;
  ~LumAPIClientNotification() = default;
};

}  // namespace lum
