/*
 * Gives a reply's creation time, read from create_at in the device's zone, and a normal date
 * description of it.
 */
#include "lum/model/community/lc_message_reply.h"

#include "lum/date/lm_date.h"
#include "model/community/community_dates.h"

namespace lum {

std::optional<WallTime> LCMessageReply::createDate() const {
  return community_detail::readDeviceDate(create_at, community_detail::kDateTimePattern);
}

std::optional<std::string> LCMessageReply::getTimeForCreateTime() const {
  std::optional<WallTime> date = createDate();
  // A failed parse yields no text at all.
  if (!date) return std::nullopt;
  return LMDate::normalDescription(*date);
}

}  // namespace lum
