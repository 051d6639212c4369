// One published answer of the daily question-and-answer feature.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumAskAnswer : LMModel<LumAskAnswer> {
  std::optional<std::string> answerID;  // "id", kept as text
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
  std::optional<std::string> question;
  std::optional<std::string> body;
  std::optional<std::string> publishedDate;
  std::optional<int64_t> numComment;
  std::optional<int64_t> numVote;
  std::optional<std::string> shareText;
  Json shareUrls;  // share URLs by channel
  std::optional<bool> isVoted;

  // An answer without "voted" reads as not voted.
  bool voted() const { return isVoted.value_or(false); }

  static KeyMap keyMap() {
    return {"LumAskAnswer",
            {
                field<&LumAskAnswer::answerID>("id"),
                field<&LumAskAnswer::createdAt>("created_at"),
                field<&LumAskAnswer::updatedAt>("updated_at"),
                field<&LumAskAnswer::question>("question"),
                field<&LumAskAnswer::body>("body"),
                field<&LumAskAnswer::publishedDate>("published_date"),
                field<&LumAskAnswer::numComment>("num_comment"),
                field<&LumAskAnswer::numVote>("num_vote"),
                field<&LumAskAnswer::shareText>("share_text"),
                field<&LumAskAnswer::shareUrls>("share_urls"),
                field<&LumAskAnswer::isVoted>("voted"),
            }};
  }
};

}  // namespace lum
