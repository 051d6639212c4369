/*
 * Formats a thread's latest post time for display and deduplicates thread lists by thread_id.
 */
#include "lum/model/community/lc_thread.h"

#include "lum/date/date_format.h"
#include "lum/date/lm_date.h"
#include "lum/model/community/lc_remove_duplicated.h"
#include "model/community/community_dates.h"

namespace lum {

std::optional<std::string> LCThread::lastPostTime() const {
  std::optional<WallTime> date =
      community_detail::readDeviceDate(latest_post_time, community_detail::kDateTimeZPattern);
  // A latest_post_time that is missing or does not parse gives no text.
  if (!date) return std::nullopt;
  const DateZone zone = DateZone::device();
  // The text narrows with age: a post from today shows only the clock time, e.g. "09:05"; an
  // earlier day this year shows "3/7"; an older year adds the year in front.
  if (LMDate::lum_isDateToday(*date)) return formatDate(*date, "HH:mm", zone);
  // Both years are taken in the device zone, so a post late last year is not mistaken for this
  // year near midnight.
  if (calendarDayOf(*date, zone).year() == calendarDayOf(Clock::shared()->wallNow(), zone).year()) {
    return formatDate(*date, "M/d", zone);
  }
  return formatDate(*date, "yyyy/M/d", zone);
}

std::vector<LCThread> LCThread::removeDuplicated(const std::vector<LCThread>& objects,
                                                 const std::vector<LCThread>& Total) {
  return community_detail::removeDuplicated(objects, Total, [](const LCThread& thread) { return thread.thread_id; });
}

}  // namespace lum
