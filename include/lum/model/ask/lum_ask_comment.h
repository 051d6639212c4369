// A user's comment on a question-and-answer answer.
//
// Dates are read with "yyyy-MM-dd'T'kk:mm:ssZ" (hours 1-24, a numeric zone
// offset at the end); a text that does not read leaves the date unset.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/ask/lum_ask_user.h"
#include "lum/model/lm_model.h"
#include "lum/platform/clock.h"

namespace lum {

namespace ask_detail {
std::optional<WallTime> parseCommentDate(const Json& value);
Json formatCommentDate(const WallTime& date);
}  // namespace ask_detail

struct LumAskComment : LMModel<LumAskComment> {
  std::optional<std::string> commentID;  // "id", kept as text
  std::optional<WallTime> createdAt;
  std::optional<WallTime> updatedAt;
  std::optional<std::string> body;
  std::optional<LumAskUser> user;
  std::optional<std::string> reportURL;  // where a report of this comment is posted
  std::optional<bool> isVoted;
  std::optional<int64_t> favoriteCount;  // "num_vote"

  static KeyMap keyMap() {
    using ask_detail::formatCommentDate;
    using ask_detail::parseCommentDate;
    return {"LumAskComment",
            {
                field<&LumAskComment::commentID>("id"),
                converted<&LumAskComment::createdAt, &parseCommentDate, &formatCommentDate>("created_at"),
                converted<&LumAskComment::updatedAt, &parseCommentDate, &formatCommentDate>("updated_at"),
                field<&LumAskComment::body>("body"),
                field<&LumAskComment::user>("user"),
                field<&LumAskComment::reportURL>("report_url"),
                field<&LumAskComment::isVoted>("voted"),
                field<&LumAskComment::favoriteCount>("num_vote"),
            }};
  }
};

}  // namespace lum
