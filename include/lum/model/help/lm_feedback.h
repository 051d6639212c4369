// One feedback thread: the user's message and the replies to it.
//
// Building differs from other records: an array gives one record per element,
// each with `feedback_replies` set (empty when the element had none); an
// object gives one record from the object under "feedback" (nothing when
// there is none).
//
// Thread safety: plain data.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/model/help/lm_feedback_reply.h"
#include "lum/model/lm_model.h"

namespace lum {

struct LMFeedback : LMModel<LMFeedback> {
  std::optional<std::string> report_time;
  std::optional<std::string> content;  // markdown with image references
  std::optional<int64_t> status;       // 2: closed
  std::optional<bool> read_status;
  std::optional<std::string> last_modify_time;
  std::optional<std::vector<LMFeedbackReply>> feedback_replies;
  std::optional<StyledText> attributedContent;  // not mapped: `content` parsed for display

  bool hasRead() const { return !read_status.value_or(false); }
  bool canReply() const { return status != 2; }
  std::optional<WallTime> reportTime() const { return feedbackTime(report_time); }
  std::optional<WallTime> lastModifyTime() const { return feedbackTime(last_modify_time); }

  static KeyMap keyMap() {
    return {"LMFeedback",
            {
                field<&LMFeedback::report_time>("report_time"),
                field<&LMFeedback::content>("content"),
                field<&LMFeedback::status>("status"),
                field<&LMFeedback::read_status>("read_status"),
                field<&LMFeedback::last_modify_time>("last_modify_time"),
                field<&LMFeedback::feedback_replies>("feedback_replies"),
            }};
  }

  static ModelResult<LMFeedback> modelWithJSON(std::string_view bytes, Error* error = nullptr) {
    return LMModel<LMFeedback>::modelWithJSON(bytes, error);
  }
  template <std::same_as<Json> J>
  static ModelResult<LMFeedback> modelWithJSON(const J& json, Error* error = nullptr) {
    if (json.is_object()) {
      const Json* inner = jsonMember(json, "feedback");
      if (!inner || !inner->is_object()) return {};
      return LMModel<LMFeedback>::modelWithJSON(*inner, error);
    }
    ModelResult<LMFeedback> result = LMModel<LMFeedback>::modelWithJSON(json, error);
    if (auto models = result.takeArray()) {
      for (LMFeedback& feedback : *models)
        if (!feedback.feedback_replies) feedback.feedback_replies.emplace();
      return ModelResult<LMFeedback>(std::move(*models));
    }
    return result;
  }
};

}  // namespace lum
