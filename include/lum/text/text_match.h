// One match of a regular expression over a text: its range and the ranges of
// its capture groups, in UTF-16 code units.
//
// Thread safety: plain data.
#pragma once

#include <cstddef>
#include <vector>

#include "lum/text/styled_text.h"

namespace lum {

struct TextMatch {
  TextRange range;
  // Group 0 is the whole match; a group that did not take part has location -1.
  std::vector<TextRange> groups;

  bool has(size_t group) const { return group < groups.size() && groups[group].location >= 0; }
  TextRange group(size_t group) const { return groups.at(group); }
};

}  // namespace lum
