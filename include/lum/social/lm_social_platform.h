// The outside social platforms the apps share to and sign in with: their
// type numbers, the service name the REST service knows each by, the key of
// its entry in a share-URL dictionary, and the key of its display name.
//
//   type  service name  share URL key  display-name key
//   1     "weibo"       "weibo"        "share_display_name_weibo"
//   2     "renren"      "lumio"        -
//   3     "qq"          "qzone"        "share_display_name_qzone"
//   4     "tqq"         "lumio"        -
//   5     "douban2"     "lumio"        -
//   6     ""            "wechat"       "share_display_name_wechat_timeline"
//   7     ""            "wechat"       "share_display_name_wechat_session"
//   101   "facebook"    "lumio"        -
//   102   "twitter"     "lumio"        -
//   other ""            ""             -
//
// A share-URL dictionary (from the web service, per shareable object) maps
// "wechat", "qzone", "weibo" and "lumio" to URLs; a platform whose own entry
// is missing falls back to the "lumio" entry.
//
// Thread safety: every function may be called from any thread. Nothing is
// persisted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/platform/json.h"

namespace lum {

enum LMSocialType : int64_t {
  LMSocialTypeWeibo = 1,
  LMSocialTypeRenren = 2,
  LMSocialTypeQZone = 3,
  LMSocialTypeTencentWeibo = 4,
  LMSocialTypeDouban = 5,
  LMSocialTypeWechatTimeline = 6,
  LMSocialTypeWechatSession = 7,
  LMSocialTypeFacebook = 101,
  LMSocialTypeTwitter = 102,
};

inline constexpr const char* kLMShareUrlKeyLumio = "lumio";

class LMSocialPlatform {
 public:
  LMSocialPlatform() = delete;

  // The name the REST service knows the platform by ("" for WeChat and for
  // unknown types).
  static std::string serviceNameByType(int64_t type);
  // The platform's key in a share-URL dictionary ("" for unknown types).
  static std::string shareUrlsKeyForType(int64_t type);
  // The key of the platform's display name in the string table ("" when it
  // has none).
  static std::string displayNameKeyForType(int64_t type);
  // The localized display name ("" when the platform has none).
  static std::string displayNameByType(int64_t type);

  // The URL to share for `type`: its own entry, else (unless its key is
  // "lumio") the "lumio" entry. Nothing for an empty or missing dictionary.
  static std::optional<std::string> getShareUrlForType(int64_t type, const Json& shareUrls);
  // The "lumio" entry.
  static std::optional<std::string> getDefaultShareUrl(const Json& shareUrls);
};

}  // namespace lum
