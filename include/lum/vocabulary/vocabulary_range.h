// Where the headword lies in a definition or an example sentence.
//
// Definitions and examples mark the headword with "<vocab>" ... "</vocab>"
// and may hold HTML character references. scanVocabMarkup() turns such a
// text, in one left-to-right pass, into the text that is displayed (tags
// removed, references decoded) and the ranges of the tagged words in it, so
// the ranges always index the displayed text, whatever unmatched or nested
// tags come before. A pair counts when its inner text is not empty and fits
// the rule of its kind: for definitions any text on one line, for examples
// only letters, hyphens and apostrophes. Tags that form no pair are removed
// and mark nothing.
//
// headwordRanges() finds the headword without tags: every occurrence,
// case-insensitively, bounded by non-word characters or the ends of the
// text. The headword is matched as literal text ("c++" is found as "c++"),
// and the search runs under the text helpers' step budget.
//
// Ranges are in UTF-16 code units. Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "lum/text/styled_text.h"

namespace lum {

enum class VocabTagRule {
  definition,  // any inner text on one line
  example,     // letters, "-" and "'" only
};

struct VocabMarkup {
  icu::UnicodeString text;         // displayed: without tags, references decoded
  std::vector<TextRange> ranges;   // the tagged words in `text`
  std::string displayText() const;  // `text` as UTF-8
};

VocabMarkup scanVocabMarkup(const icu::UnicodeString& raw, VocabTagRule rule);
VocabMarkup scanVocabMarkup(std::string_view raw, VocabTagRule rule);

// The tag ranges of a definition; nothing for an empty text or when no pair
// marks a word.
std::optional<std::vector<TextRange>> vocabularyRangesInEnDefinition(std::string_view text);

// Occurrences of `headword` in `text` (see above); empty for an empty headword.
std::vector<TextRange> headwordRanges(const icu::UnicodeString& text, std::string_view headword);

// The ICU expression that finds `headword` as a whole word in lower-cased
// text, with the headword quoted.
std::string headwordPattern(std::string_view lowercasedHeadword);

// Edit distance (unit costs) between the ASCII forms of two strings; any
// character without an ASCII form becomes "?". 0 when either is empty or the
// other is absent. The second form first removes every character of
// `skipping` from both strings.
float asciiLevenshteinDistanceWithString(std::string_view self, const std::optional<std::string>& other);
float asciiLevenshteinDistanceWithString(std::string_view self, const std::optional<std::string>& other,
                                         std::string_view skipping);

}  // namespace lum
