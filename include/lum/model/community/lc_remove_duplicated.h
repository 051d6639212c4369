// The merge rule of paged community lists: a freshly loaded page keeps only
// the records that the list already on screen does not show, in their order.
// Each record's removeDuplicated(objects, Total) applies it with its own
// identity (a numeric id, a user's id or a tag name).
//
// A record without an identity (its id missing) is never a duplicate: two
// records whose ids are both missing are different records, and a missing id
// does not equal id 0.
//
// Thread safety: a pure function.
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

namespace lum::community_detail {

// `identityOf(record)` gives a std::optional of a hashable key.
template <class Record, class IdentityOf>
std::vector<Record> removeDuplicated(const std::vector<Record>& objects, const std::vector<Record>& total,
                                     IdentityOf identityOf) {
  using Key = typename decltype(identityOf(std::declval<const Record&>()))::value_type;
  std::unordered_set<Key> shown;
  shown.reserve(total.size());
  for (const Record& record : total) {
    if (auto key = identityOf(record)) shown.insert(std::move(*key));
  }
  std::vector<Record> fresh;
  fresh.reserve(objects.size());
  for (const Record& record : objects) {
    auto key = identityOf(record);
    if (!key || !shown.contains(*key)) fresh.push_back(record);
  }
  return fresh;
}

}  // namespace lum::community_detail
