/*
 * Records shares with the API server, fetches the app-share image and logs shared links. A share
 * request needs content. It names the target platform through LMSocialPlatform's service name and
 * gains image and link fields only when they are non-empty.
 */
#include "lum/api/lum_api_client_social.h"

#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/platform/log.h"
#include "lum/social/lm_social_platform.h"

namespace lum {
namespace {

constexpr const char* kSharePath = "/api/v1/common/share/";

}  // namespace

void LumAPIClientSocial::shareContent(const std::string& content, int64_t toPlatform, LumResultBlock block) {
  // Forwards an empty image and link, which the longer form leaves out of the request.
  shareContent(content, "", "", toPlatform, std::move(block));
}

void LumAPIClientSocial::shareContent(const std::string& content, const std::string& ImageUrl,
                                      const std::string& Url, int64_t toPlatform, LumResultBlock block) {
  // Nothing was shared, so there is nothing to record; the caller still
  // hears back.
  if (content.empty()) {
    if (block) block(true, LumAPIClient::missingArgumentError());
    return;
  }
  // The platform number becomes a service name through LMSocialPlatform, and text is sent with
  // every share.
  Json parameters{{"service", LMSocialPlatform::serviceNameByType(toPlatform)}, {"text", content}};
  if (!ImageUrl.empty()) parameters["img_url"] = ImageUrl;
  if (!Url.empty()) parameters["url"] = Url;
  static_cast<LumAPIClient&>(*this).resultWithAPI(kSharePath, "POST", parameters, true, std::move(block));
}

void LumAPIClientSocial::imageForAppShareWithBlock(LumDataBlock block) {
  static_cast<LumAPIClient&>(*this).dataWithAPI("/api/v1/mobile/product/image/ios", "GET", Json(), true,
                                                std::move(block));
}

void LumAPIClientSocial::logShareUrl(const std::optional<std::string>& url, LumResultBlock block) {
  // With no url there is nothing to log; the block is told true with no error, and no request goes
  // out.
  if (!url || url->empty()) {
    if (block) block(true, std::nullopt);
    return;
  }
  // A shared page's address may carry a token in its query.
  Log::line(redactSecrets("log share : " + *url));
  static_cast<LumAPIClient&>(*this).resultWithAPI("/api/v1/share/log/", "POST", Json{{"url", *url}}, false,
                                                  std::move(block));
}

}  // namespace lum
