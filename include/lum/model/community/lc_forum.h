// A forum: the forum of a study team, or a public forum.
//
// The name shown for a forum comes from the library's string table when its
// slug has one ("forum_slug_<slug>"), else it is the forum's title; the
// "forumName" the service sends is kept for the stored form only.
//
// Thread safety: plain data; forumName() reads the string table and may be
// called from any thread.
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
  std::optional<int64_t> forum_id;               // "id"
  std::optional<std::string> receivedForumName;  // "forumName", as received; never shown

  // The display name: the localized name of "forum_slug_<slug>", else
  // `title` (also when the forum has no slug).
  std::optional<std::string> forumName() const;

  // Posting is open in every forum but the questions forum.
  bool isPostEnable() const { return slug != "quora"; }

  static KeyMap keyMap() {
    return {"LCForum",
            {
                field<&LCForum::title>("title"),
                field<&LCForum::slug>("slug"),
                identifier<&LCForum::team_id>("team_id"),
                identifier<&LCForum::forum_id>("id"),
                field<&LCForum::receivedForumName>("forumName"),
            }};
  }
};

}  // namespace lum
