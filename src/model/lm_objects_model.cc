/*
 * Helpers for paged object lists: reading page counters, finding the object array, logging mapping
 * errors and deciding whether another page follows.
 */
#include "lum/model/lm_objects_model.h"

#include "lum/model/value_conversion.h"
#include "lum/platform/log.h"

namespace lum::objects_detail {

std::optional<int64_t> pageCount(const Json& payload, const char* key) {
  const Json* value = jsonMember(payload, key);
  // A missing or null counter is left unset without a log line; only a value that is present but
  // not convertible is logged.
  if (!value || value->is_null()) return std::nullopt;
  int64_t count = 0;
  if (convertJSONToInt64(*value, count)) return count;
  Log::line("LMObjectsModel: \"", key, "\" holds ", describeJSONKind(*value),
            " that does not convert to an integer; left unset");
  return std::nullopt;
}

// Prefers the array under name and falls back to "objects"; a non-array under name is skipped
// rather than treated as an error.
const Json* listOf(const Json& payload, std::string_view name) {
  const Json* list = jsonMember(payload, name);
  if (list && list->is_array()) return list;
  list = jsonMember(payload, "objects");
  if (list && list->is_array()) return list;
  return nullptr;
}

void logMappingError(const Error& error, std::string_view className) {
  Log::line("LMObjectsModel error: ", error.localizedDescription(), " for model: ", className);
}

// Another page follows while ipp times currentPage is below total, e.g. ipp 20, page 2, total 45
// gives 40 < 45, so true. No objects or an unset counter gives false.
bool hasNextPage(bool hasObjects, std::optional<int64_t> ipp, std::optional<int64_t> total, int64_t currentPage) {
  if (!hasObjects || !ipp || !total) return false;
  int64_t shown = 0;
  // A product beyond 64 bits lies beyond any total on its side of zero.
  if (__builtin_mul_overflow(*ipp, currentPage, &shown)) return (*ipp < 0) != (currentPage < 0);
  return shown < *total;
}

}  // namespace lum::objects_detail
