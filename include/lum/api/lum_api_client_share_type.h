// Check-in share mode (link or picture) and posting to Weibo.
//
// Weibo posts go to the Weibo open API (host "/service/weiboAPIHost",
// default "api.weibo.com"), not to the REST host. They are sent by the REST
// session manager, which keeps the service's cookies and "X-CSRFToken" to
// the service cookie domain, so neither reaches Weibo. A post succeeds when
// Weibo answers with an object holding "id"; any other successful answer is
// error -998.
//
// Threads: callable from any thread; blocks run on the main queue. Nothing
// is persisted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lum/api/lum_api_blocks.h"

namespace lum {

// (share type, error): "is_link" of the answer, 0 when absent or on error.
using LumShareTypeBlock = std::function<void(int64_t shareType, const OptionalError& error)>;
// (success, error)
using LumWeiboShareBlock = std::function<void(bool success, const OptionalError& error)>;

inline constexpr const char* kWeiboAPIHostSetting = "/service/weiboAPIHost";
inline constexpr const char* kWeiboAPIDefaultHost = "api.weibo.com";

class LumAPIClientShareType {
 public:
  // GET "/api/v1/checkin/sharetype/".
  void requestShareTypeWithBlock(LumShareTypeBlock block);
  // PUT "/api/v1/checkin/sharetype/" with "is_link" 0 for type 0 and 1 for
  // type 1; other types send no parameters.
  void updateShareTypeForType(int64_t type, LumDataBlock WithBlock);
  // POST "/2/statuses/update.json" on the Weibo host, form fields
  // "access_token" and "status".
  void weiboShareWithContent(const std::string& content, const std::string& accessToken, LumWeiboShareBlock block);
  // Multipart POST "/2/statuses/upload.json" on the Weibo host: the same
  // fields and `imageJPEG` as file part "pic" ("img.jpg", "image/jpeg").
  void weiboShareWithImage(const std::string& imageJPEG, const std::string& content, const std::string& accessToken,
                           LumWeiboShareBlock block);

  // "https://<weibo host><path>".
  static std::string weiboAPIURL(const std::string& path);

 protected:
  LumAPIClientShareType() = default;
  ~LumAPIClientShareType() = default;
};

}  // namespace lum
