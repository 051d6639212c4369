/*
 * Reads and writes comment dates as text in one fixed pattern, in the device's zone, so both
 * directions share one form.
 */
#include "lum/model/ask/lum_ask_comment.h"

#include "lum/date/date_format.h"

namespace lum::ask_detail {
namespace {
constexpr const char* kCommentDatePattern = "yyyy-MM-dd'T'kk:mm:ssZ";
}

std::optional<WallTime> parseCommentDate(const Json& value) {
  // Any JSON value that is not a string, null included, yields no date.
  if (!value.is_string()) return std::nullopt;
  return parseDate(value.get_ref<const std::string&>(), kCommentDatePattern, DateZone::device());
}

Json formatCommentDate(const WallTime& date) {
  auto text = formatDate(date, kCommentDatePattern, DateZone::device());
  // A failed format becomes a null JSON value.
  return text ? Json(*text) : Json();
}

}  // namespace lum::ask_detail
