/*
 * Maps a social platform type to the names and keys used with it: a service-side name, the key of
 * its share URL in a JSON object, and a localization key for its display name. getShareUrlForType
 * reads the platform's own share URL and falls back to the default entry, except for platforms
 * that already use the default key. Unknown types map to empty strings.
 */
#include "lum/social/lm_social_platform.h"

#include "lum/platform/resources.h"

namespace lum {

std::string LMSocialPlatform::serviceNameByType(int64_t type) {
  switch (type) {
    case LMSocialTypeWeibo: return "weibo";
    case LMSocialTypeRenren: return "renren";
    case LMSocialTypeQZone: return "qq";
    case LMSocialTypeTencentWeibo: return "tqq";
    case LMSocialTypeDouban: return "douban2";
    case LMSocialTypeFacebook: return "facebook";
    case LMSocialTypeTwitter: return "twitter";
    default: return "";  // WeChat has no service-side name
  }
}

// Renren, Tencent Weibo, Douban, Facebook and Twitter have no share URL of their own and use the
// default key; both WeChat types share "wechat".
std::string LMSocialPlatform::shareUrlsKeyForType(int64_t type) {
  switch (type) {
    case LMSocialTypeWeibo: return "weibo";
    case LMSocialTypeQZone: return "qzone";
    case LMSocialTypeWechatTimeline:
    case LMSocialTypeWechatSession: return "wechat";
    case LMSocialTypeRenren:
    case LMSocialTypeTencentWeibo:
    case LMSocialTypeDouban:
    case LMSocialTypeFacebook:
    case LMSocialTypeTwitter: return kLMShareUrlKeyLumio;
    default: return "";
  }
}

// Only Weibo, QZone and the two WeChat types have display names; every other type returns "".
std::string LMSocialPlatform::displayNameKeyForType(int64_t type) {
  switch (type) {
    case LMSocialTypeWeibo: return "share_display_name_weibo";
    case LMSocialTypeQZone: return "share_display_name_qzone";
    case LMSocialTypeWechatTimeline: return "share_display_name_wechat_timeline";
    case LMSocialTypeWechatSession: return "share_display_name_wechat_session";
    default: return "";
  }
}

std::string LMSocialPlatform::displayNameByType(int64_t type) {
  const std::string key = displayNameKeyForType(type);
  // An empty key is returned as is, without a resource lookup.
  return key.empty() ? key : LMResourceHelper::localizedString(key, key);
}

std::optional<std::string> LMSocialPlatform::getShareUrlForType(int64_t type, const Json& shareUrls) {
  const std::string key = shareUrlsKeyForType(type);
  // Example: WechatSession reads "wechat" first, and if that is missing it reads the default
  // entry. Twitter reads the default key directly, and a miss returns nullopt without a second
  // lookup of the same key.
  if (auto own = jsonString(shareUrls, key)) return own;
  if (key == kLMShareUrlKeyLumio) return std::nullopt;
  return getDefaultShareUrl(shareUrls);
}

std::optional<std::string> LMSocialPlatform::getDefaultShareUrl(const Json& shareUrls) {
  return jsonString(shareUrls, kLMShareUrlKeyLumio);
}

}  // namespace lum
