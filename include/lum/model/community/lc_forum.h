// A forum: the forum of a study team, or a public forum.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LCForum : LMModel<LCForum> {
  std::optional<std::string> title;
  std::optional<std::string> slug;
  std::optional<int64_t> team_id;
  std::optional<int64_t> forum_id;          // "id"
  std::optional<std::string> forumName;     // as received; screens show a localized name

  // Posting is open in every forum but the questions forum.
  bool isPostEnable() const { return slug != "quora"; }

  static KeyMap keyMap() {
    return {"LCForum",
            {
                field<&LCForum::title>("title"),
                field<&LCForum::slug>("slug"),
                identifier<&LCForum::team_id>("team_id"),
                identifier<&LCForum::forum_id>("id"),
                field<&LCForum::forumName>("forumName"),
            }};
  }
};

}  // namespace lum
