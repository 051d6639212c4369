#include "model/community/community_dates.h"

#include "lum/date/date_format.h"
#include "lum/platform/resources.h"

namespace lum::community_detail {
namespace {

// `text` as quoted literal text of a date pattern, so that a word of the
// string table is written as it stands even when it holds pattern letters
// (an English "month" would otherwise write fields of the date).
void appendQuoted(std::string& pattern, std::string_view text) {
  if (text.empty()) return;
  pattern += '\'';
  for (char c : text) {
    if (c == '\'') pattern += '\'';  // a quote inside quotes is written twice
    pattern += c;
  }
  pattern += '\'';
}

}  // namespace

std::optional<WallTime> readDeviceDate(const std::optional<std::string>& text, std::string_view pattern) {
  if (!text || text->empty()) return std::nullopt;
  return parseDate(*text, pattern, DateZone::device());
}

std::optional<std::string> slashDayText(WallTime date) {
  return formatDate(date, "yyyy/MM/dd", DateZone::device());
}

std::optional<std::string> monthDayTimeText(WallTime date) {
  // "M%@d%@, HH:mm" with the two words put in.
  std::string pattern = "M";
  appendQuoted(pattern, LMResourceHelper::localizedString("post_time_month"));
  pattern += 'd';
  appendQuoted(pattern, LMResourceHelper::localizedString("post_time_day"));
  pattern += ", HH:mm";
  return formatDate(date, pattern, DateZone::device());
}

}  // namespace lum::community_detail
