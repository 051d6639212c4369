// Share records of the API client: telling the REST service what was shared
// to which social platform, the app's share image, and the share log.
//
// These live on the client (like every other endpoint category) rather than
// on the social service because they are plain REST requests: the social
// service that runs the share flows calls them on the shared client.
//
// Platforms are the types of lum/social/lm_social_platform.h; the service
// is told the platform's service name.
//
// Threads: callable from any thread; blocks run on the main queue, except
// the argument checks, which answer at once on the caller's thread. Nothing
// is persisted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/api/lum_api_blocks.h"

namespace lum {

class LumAPIClientSocial {
 public:
  // POST "/api/v1/common/share/": "service", "text". Empty content is a
  // missing argument (error -1000, nothing sent).
  void shareContent(const std::string& content, int64_t toPlatform, LumResultBlock block);
  // As above, plus "img_url" and "url" when non-empty.
  void shareContent(const std::string& content, const std::string& ImageUrl, const std::string& Url,
                    int64_t toPlatform, LumResultBlock block);
  // GET "/api/v1/mobile/product/image/ios": the raw payload.
  void imageForAppShareWithBlock(LumDataBlock block);
  // POST "/api/v1/share/log/": "url", after the log line "log share : <url>".
  // Without a URL the block gets (true, nothing) at once.
  void logShareUrl(const std::optional<std::string>& url, LumResultBlock block);

 protected:
  LumAPIClientSocial() = default;
  ~LumAPIClientSocial() = default;
};

}  // namespace lum
