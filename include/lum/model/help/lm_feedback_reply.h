// One reply in a feedback thread, from the support staff or the user.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/platform/clock.h"
#include "lum/text/styled_text.h"

namespace lum {

// Reads a feedback time: "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", else
// "yyyy-MM-dd HH:mm:ss", in the device's zone; nothing when neither reads.
std::optional<WallTime> feedbackTime(const std::optional<std::string>& text);

struct LMFeedbackReply : LMModel<LMFeedbackReply> {
  std::optional<std::string> content;
  std::optional<std::string> replier_name;
  std::optional<std::string> reply_time;
  std::optional<int64_t> feedback_id;
  std::optional<StyledText> attributedContent;  // not mapped: `content` parsed for display

  std::optional<WallTime> replyTime() const { return feedbackTime(reply_time); }

  static KeyMap keyMap() {
    return {"LMFeedbackReply",
            {
                field<&LMFeedbackReply::content>("content"),
                field<&LMFeedbackReply::replier_name>("replier_name"),
                field<&LMFeedbackReply::reply_time>("reply_time"),
                identifier<&LMFeedbackReply::feedback_id>("feedback_id"),
            }};
  }
};

}  // namespace lum
