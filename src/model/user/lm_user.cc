/*
 * Decides whether a user's username should be replaced.
 */
#include "lum/model/user/lm_user.h"

#include <unicode/unistr.h>

#include <string_view>

namespace lum {

// True for an empty or missing name, a name starting with one of the listed login prefixes, or a
// name holding any code point in U+4E00 to U+9FA5; code points are read whole, so surrogate pairs
// are not split.
bool LMUser::isUsernameNeedsUpdate() const {
  if (!username || username->empty()) return true;
  for (std::string_view prefix : {"qq_", "wechat_", "renren_", "weibo_"}) {
    if (username->starts_with(prefix)) return true;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(*username);
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    UChar32 c = text.char32At(i);
    if (c >= 0x4E00 && c <= 0x9FA5) return true;
  }
  return false;
}

}  // namespace lum
