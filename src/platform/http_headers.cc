/*
 * Holds header fields as an ordered list of name/value pairs whose names match ASCII
 * case-insensitively. set leaves one field for a name, add appends repeats, and value reads the
 * first match while values reads every match in order.
 */
#include "lum/platform/http_headers.h"

#include <algorithm>

namespace lum {

// Folds only A-Z to lowercase, so "Content-Type" equals "content-type", while any other byte must
// match exactly.
bool HttpHeaders::namesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void HttpHeaders::set(std::string_view name, std::string value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& f) { return namesEqual(f.first, name); });
  if (first == fields_.end()) {
    fields_.emplace_back(std::string(name), std::move(value));
    return;
  }
  // The first match keeps its place and its name spelling, and later duplicates go: [A:1, B:2,
  // a:3] set to x gives [A:x, B:2].
  first->second = std::move(value);
  auto rest = std::remove_if(first + 1, fields_.end(),
                             [&](const Field& f) { return namesEqual(f.first, name); });
  fields_.erase(rest, fields_.end());
}

void HttpHeaders::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

size_t HttpHeaders::remove(std::string_view name) {
  const size_t before = fields_.size();
  std::erase_if(fields_, [&](const Field& f) { return namesEqual(f.first, name); });
  // The number of fields removed, zero when none matched.
  return before - fields_.size();
}

bool HttpHeaders::contains(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
  for (const auto& f : fields_) {
    // Only the first match, even when add stored several.
    if (namesEqual(f.first, name)) return f.second;
  }
  return std::nullopt;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& f : fields_) {
    if (namesEqual(f.first, name)) out.push_back(f.second);
  }
  return out;
}

}  // namespace lum
