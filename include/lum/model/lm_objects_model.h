// LMObjectsModel: one page of a paged list, with its records of class T.
//
//   auto page = LMObjectsModel<LCThread>::modelWithObjectsName("threads", payload);
//   if (page && page->hasNextPageForCurrentPage(2)) ...
//
// modelWithObjectsName(name, payload):
//   1. a payload that is not a JSON object gives nothing
//   2. `ipp` and `total` are read from "ipp" and "total" (numbers, or numeric
//      strings; anything else leaves them unset with a log line)
//   3. the records come from the array under `name`, else from the array
//      under "objects", else `objects` stays empty
//   4. if the records do not map (an element that is not an object, a nested
//      key of the wrong shape), "LMObjectsModel error: <description> for
//      model: <class name>" is logged and the page is still returned, with no
//      objects
// `page` is never filled here; callers that need it set it.
//
// Thread safety: plain data; the factory may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/json.h"

namespace lum {

namespace objects_detail {
std::optional<int64_t> pageCount(const Json& payload, const char* key);
const Json* listOf(const Json& payload, std::string_view name);
void logMappingError(const Error& error, std::string_view className);
bool hasNextPage(bool hasObjects, std::optional<int64_t> ipp, std::optional<int64_t> total, int64_t currentPage);
}  // namespace objects_detail

template <class T>
struct LMObjectsModel {
  std::optional<int64_t> ipp;    // items per page
  std::optional<int64_t> total;  // items over all pages
  std::vector<T> objects;        // the records of this page
  std::optional<int64_t> page;   // set by the caller

  static std::optional<LMObjectsModel> modelWithObjectsName(std::string_view name, const Json& json) {
    if (!json.is_object()) return std::nullopt;
    LMObjectsModel result;
    result.ipp = objects_detail::pageCount(json, "ipp");
    result.total = objects_detail::pageCount(json, "total");
    const Json* list = objects_detail::listOf(json, name);
    if (!list) return result;
    Error error;
    if (auto models = T::modelsWithJSONArray(*list, &error)) {
      result.objects = std::move(*models);
    } else {
      objects_detail::logMappingError(error, T::JSONKeyPathsByPropertyKey().className());
    }
    return result;
  }

  // `currentPage` counts from 1. False for a page without objects; otherwise
  // true exactly when ipp x currentPage < total. A page that lacks ipp or
  // total cannot tell, and answers false rather than asking for pages forever.
  bool hasNextPageForCurrentPage(int64_t currentPage) const {
    return objects_detail::hasNextPage(!objects.empty(), ipp, total, currentPage);
  }
};

}  // namespace lum
