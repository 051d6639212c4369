/*
 * Message helpers: the update time as relative-age text, and duplicate removal keyed on message_id
 * through the shared community helper.
 */
#include "lum/model/community/lc_message.h"

#include "lum/date/lm_date.h"
#include "lum/model/community/lc_remove_duplicated.h"
#include "model/community/community_dates.h"

namespace lum {

std::optional<std::string> LCMessage::getUpdateTime() const {
  // A missing, empty or unparsable update_at gives nullopt rather than a text.
  std::optional<WallTime> date = community_detail::readDeviceDate(update_at, community_detail::kDateTimePattern);
  if (!date) return std::nullopt;
  return LMDate::timesAgoDescription(*date);
}

std::vector<LCMessage> LCMessage::removeDuplicated(const std::vector<LCMessage>& objects,
                                                   const std::vector<LCMessage>& Total) {
  // Rows are compared only by message_id.
  return community_detail::removeDuplicated(objects, Total,
                                            [](const LCMessage& message) { return message.message_id; });
}

}  // namespace lum
