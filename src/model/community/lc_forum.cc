#include "lum/model/community/lc_forum.h"

#include "lum/platform/resources.h"

namespace lum {

std::optional<std::string> LCForum::forumName() const {
  if (!slug || slug->empty()) return title;
  const std::string key = "forum_slug_" + *slug;
  std::string localized = LMResourceHelper::localizedString(key, "");
  // The platform's look-up answers the key itself when the table has no
  // entry; either way the title is shown rather than a key or nothing.
  if (!localized.empty() && localized != key) return localized;
  return title;
}

}  // namespace lum
