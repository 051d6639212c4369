/*
 * Wraps the notification, settings, broadcast and feedback endpoints of the API client. Each
 * method reaches the client through clientOf and hands its block to one request helper:
 * modelWithMethod for parsed models, resultWithAPI for result flags, dataWithAPI for raw JSON, or
 * the networking layer directly. Methods that need an id first check for an empty one. In that
 * case they answer the block synchronously with the missing-argument error and send nothing.
 */
#include "lum/api/lum_api_client_notification.h"

#include "api/lum_api_endpoint_support.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"

namespace lum {

using endpoint_detail::boolValue;
using endpoint_detail::clientOf;
using endpoint_detail::errorOnly;

namespace {
// Both the list request and the per-notification clear path are built from this prefix, so its
// trailing slash separates the id.
constexpr const char* kNotificationsPath = "/api/v2/notification/usernotifications/";
constexpr const char* kSettingsPath = "/api/v2/notification/settings/";
constexpr const char* kFeedbackPath = "/api/v1/feedback/";
}  // namespace

void LumAPIClientNotification::newNotifications(LumModelBlock<LumUserNotification> block) {
  clientOf(*this).modelWithMethod<LumUserNotification>("GET", kNotificationsPath, Json(), std::move(block));
}

void LumAPIClientNotification::setNotificaionAsReadWithId(const std::string& Id, LumResultBlock block) {
  if (Id.empty()) {
    // The block is called only if set, before any request is made.
    if (block) block(true, LumAPIClient::missingArgumentError());
    return;
  }
  // The id is passed through lumPathComponent before being joined, so an id "42" yields
  // "/api/v2/notification/usernotifications/42/clear/".
  clientOf(*this).resultWithAPI(std::string(kNotificationsPath) + lumPathComponent(Id) + "/clear/", "POST", Json(),
                                true, std::move(block));
}

void LumAPIClientNotification::canBeDisabledNotifications(LumModelBlock<LumUserNotification> block) {
  // Reads the same settings path that the subscribe change below writes with PUT.
  clientOf(*this).modelWithMethod<LumUserNotification>("GET", kSettingsPath, Json(), std::move(block));
}

void LumAPIClientNotification::changeNotificationSubscribeStatus(bool status, const std::string& notificationId,
                                                                 LumErrorBlock block) {
  if (notificationId.empty()) {
    if (block) block(LumAPIClient::missingArgumentError());
    return;
  }
  // Goes straight to the networking layer with a JSON body. errorOnly adapts the data completion
  // so the block receives only the error.
  clientOf(*this).networking().dataWithHTTPMethod("PUT", kSettingsPath, LumParameterEncodingTypeJSON,
                                                  Json{{"notification_id", notificationId}, {"subscribed", status}},
                                                  errorOnly(std::move(block)));
}

void LumAPIClientNotification::broadcastsWithBlock(LumModelBlock<LumBroadcast> block) {
  // Unlike the other endpoints here, this path is written inline rather than as a named constant.
  clientOf(*this).modelWithMethod<LumBroadcast>("GET", "/api/v2/notification/broadcasts/active/", Json(),
                                                std::move(block));
}

void LumAPIClientNotification::postFeedback(const std::string& content, LumResultBlock block) {
  // No check is made on content, so an empty string is still posted.
  clientOf(*this).resultWithAPI(kFeedbackPath, "POST", Json{{"content", content}}, true, std::move(block));
}

void LumAPIClientNotification::feedbackForId(const std::string& Id, LumModelBlock<LMFeedback> block) {
  if (Id.empty()) {
    // An empty ModelResult accompanies the error so the block's shape matches a normal reply.
    if (block) block(ModelResult<LMFeedback>(), LumAPIClient::missingArgumentError());
    return;
  }
  // The id goes into the query string, not the path: id "7" gives "/api/v1/feedback/?id=7".
  clientOf(*this).modelWithMethod<LMFeedback>("GET", std::string(kFeedbackPath) + "?id=" + lumPathComponent(Id),
                                              Json(), std::move(block));
}

void LumAPIClientNotification::feedbacksWithBlock(LumModelBlock<LMFeedback> block) {
  clientOf(*this).modelWithMethod<LMFeedback>("GET", kFeedbackPath, Json(), std::move(block));
}

void LumAPIClientNotification::feedbackAPIStatusWithBlock(std::function<void(bool enabled)> block) {
  clientOf(*this).dataWithAPI("/api/v1/feedback/status/", "GET", Json(), true,
                              [block](const std::optional<Json>& data, const OptionalError& error) {
                                if (!block) return;
                                // Any unreadable status (an error, no data or a non-object)
                                // reports enabled as true. An object that simply lacks "enable"
                                // reports false.
                                if (error || !data || !data->is_object()) return block(true);
                                block(boolValue(data, "enable").value_or(false));
                              });
}

void LumAPIClientNotification::replyFeedback(const std::string& feedback, const std::string& content,
                                             LumResultBlock Blcok) {
  // Only the feedback id is checked; empty reply content is still sent.
  if (feedback.empty()) {
    if (Blcok) Blcok(true, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).resultWithAPI("/api/v1/feedback/reply/", "POST",
                                Json{{"feedback_id", feedback}, {"content", content}}, true, std::move(Blcok));
}

}  // namespace lum
