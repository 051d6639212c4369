// A badge of a study team, awarded to members for the team's points.
// Its id is `objectId` ("id", a number or a numeric string).
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LCTeamBadge : LMModel<LCTeamBadge> {
  Json points;  // a number, carried as received
  std::optional<int64_t> team_id;
  std::optional<std::string> title;
  std::optional<std::string> desc;       // "description"
  std::optional<std::string> img;        // URL
  std::optional<std::string> share_img;  // URL
  std::optional<bool> is_awarded;
  Json share_urls;  // dictionary
  std::optional<std::string> share_content;

  static KeyMap keyMap() {
    return {"LCTeamBadge",
            {
                field<&LCTeamBadge::points>("points"),
                identifier<&LCTeamBadge::team_id>("team_id"),
                field<&LCTeamBadge::title>("title"),
                field<&LCTeamBadge::desc>("description"),
                field<&LCTeamBadge::img>("img"),
                field<&LCTeamBadge::share_img>("share_img"),
                field<&LCTeamBadge::is_awarded>("is_awarded"),
                field<&LCTeamBadge::share_urls>("share_urls"),
                field<&LCTeamBadge::share_content>("share_content"),
            }};
  }
};

}  // namespace lum
