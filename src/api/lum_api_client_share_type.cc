/*
 * Reads and sets the account's share type on the API server and posts statuses to Weibo.
 * Share-type calls go through the client's dataWithAPI on one fixed path. Weibo posts go straight
 * through the session manager to a host read from Settings, which falls back to a default host.
 * Both the text post and the image post end in finishWeiboPost, which turns the reply into a yes
 * or no for the caller.
 */
#include "lum/api/lum_api_client_share_type.h"

#include "api/lum_api_endpoint_support.h"

#include <cstdlib>
#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

constexpr const char* kShareTypePath = "/api/v1/checkin/sharetype/";


// Weibo answers a post with the new status; one without "id" was not posted.
void finishWeiboPost(const std::optional<Json>& response, const LumWeiboShareBlock& block) {
  if (!block) return;
  const Json* id = response ? jsonMember(*response, "id") : nullptr;
  // Any non-null id counts as posted, whatever its type.
  if (id && !id->is_null()) return block(true, std::nullopt);
  block(false, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
}

}  // namespace

std::string LumAPIClientShareType::weiboAPIURL(const std::string& path) {
  return "https://" + Settings::shared()->string(kWeiboAPIHostSetting, kWeiboAPIDefaultHost) + path;
}

void LumAPIClientShareType::requestShareTypeWithBlock(LumShareTypeBlock block) {
  static_cast<LumAPIClient&>(*this).dataWithAPI(
      kShareTypePath, "GET", Json(), true, [block](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(0, error);
        // When intValue reads no is_link, 0 is handed on.
        block(endpoint_detail::intValue(data, "is_link").value_or(0), std::nullopt);
      });
}

void LumAPIClientShareType::updateShareTypeForType(int64_t type, LumDataBlock WithBlock) {
  Json parameters;
  // Only 0 and 1 are sent as is_link; any other type sends the PUT with an empty body.
  if (type == 0 || type == 1) parameters = Json{{"is_link", type}};
  static_cast<LumAPIClient&>(*this).dataWithAPI(kShareTypePath, "PUT", parameters, true, std::move(WithBlock));
}

void LumAPIClientShareType::weiboShareWithContent(const std::string& content, const std::string& accessToken,
                                                  LumWeiboShareBlock block) {
  auto& client = static_cast<LumAPIClient&>(*this);
  // The access token travels in the form parameters next to the status text. A transport failure
  // reaches the block as false together with its error.
  client.networking().sessionManager().POST(
      weiboAPIURL("/2/statuses/update.json"), nullptr, Json{{"access_token", accessToken}, {"status", content}},
      nullptr,
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const std::optional<Json>& response) {
        finishWeiboPost(response, block);
      },
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const Error& error) {
        if (block) block(false, error);
      });
}

void LumAPIClientShareType::weiboShareWithImage(const std::string& imageJPEG, const std::string& content,
                                                const std::string& accessToken, LumWeiboShareBlock block) {
  auto& client = static_cast<LumAPIClient&>(*this);
  client.networking().sessionManager().POST(
      weiboAPIURL("/2/statuses/upload.json"), nullptr, Json{{"access_token", accessToken}, {"status", content}},
      [&imageJPEG](LumMultipartFormData& form) { form.appendPartWithFileData(imageJPEG, "pic", "img.jpg", "image/jpeg"); },
      nullptr,
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const std::optional<Json>& response) {
        finishWeiboPost(response, block);
      },
      [block](const std::shared_ptr<LumURLSessionDataTask>&, const Error& error) {
        if (block) block(false, error);
      });
}

}  // namespace lum
