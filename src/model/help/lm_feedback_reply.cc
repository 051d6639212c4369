/*
 * Parses a feedback reply's time text, trying two layouts in turn.
 */
#include "lum/model/help/lm_feedback_reply.h"

#include "lum/date/date_format.h"

namespace lum {

std::optional<WallTime> feedbackTime(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The Z is quoted, so it is matched as text and the time is still read in the device zone; a
  // text without it falls through to the space-separated form.
  if (auto date = parseDate(*text, "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", DateZone::device())) return date;
  return parseDate(*text, "yyyy-MM-dd HH:mm:ss", DateZone::device());
}

}  // namespace lum
