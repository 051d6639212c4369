// A badge the user earned, can still earn, or may collect (a deferred award).
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumUserBadge : LMModel<LumUserBadge> {
  Json count;   // carried as received
  Json amount;  // carried as received
  Json coins;   // carried as received
  std::optional<std::string> img;        // badge picture
  std::optional<std::string> share_img;  // share picture page
  std::optional<std::string> title;
  std::optional<std::string> badgeDescription;  // "description"
  std::optional<std::string> badge_type_name;   // section title of badges not yet achieved
  std::optional<bool> is_outdate;               // "is_hidden": a retired badge

  static KeyMap keyMap() {
    return {"LumUserBadge",
            {
                field<&LumUserBadge::count>("count"),
                field<&LumUserBadge::amount>("amount"),
                field<&LumUserBadge::coins>("coins"),
                field<&LumUserBadge::img>("img"),
                field<&LumUserBadge::share_img>("share_img"),
                field<&LumUserBadge::title>("title"),
                field<&LumUserBadge::badgeDescription>("description"),
                field<&LumUserBadge::badge_type_name>("badge_type_name"),
                field<&LumUserBadge::is_outdate>("is_hidden"),
            }};
  }
};

}  // namespace lum
