#include "lum/model/purchase/lm_purchase_record.h"

#include "lum/date/date_format.h"

namespace lum {

std::optional<std::string> LMPurchaseRecord::buyDateStringFormat(std::string_view time) {
  // Both steps in one zone, so the calendar day written is the one read.
  std::optional<WallTime> date = parseDate(time, "yyyy-MM-dd HH:mm:ss", DateZone::device());
  if (!date) return std::nullopt;
  return formatDate(*date, "yyyy.M.d", DateZone::device(), kPOSIXLocaleIdentifier);
}

}  // namespace lum
