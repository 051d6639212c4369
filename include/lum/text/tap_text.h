// Which word, sentence or paragraph a tap on article or post text falls on.
//
// Texts are UTF-8; indices and ranges count UTF-16 code units, as the text
// views report taps.
//
// The tapped word and sentence work on the text with white space and line
// breaks trimmed from both ends, and their ranges refer to that trimmed text
// (the views hand in text they already trimmed).
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "lum/text/styled_text.h"

namespace lum {

// What getTapwordIndexInSentence returns when the word is not in the sentence.
inline constexpr int64_t kTapWordNotFound = std::numeric_limits<int64_t>::max();

// Line feeds, ".", ",", the double quote, "?" and "!" each become a space.
std::string makeupString(std::string_view text);

// From just after the last space before `index` to the first space at or
// after it (or the end). An index beyond the text gives the empty range at
// the end of the trimmed text.
TextRange getTapWordRange(std::string_view text, int32_t index);
// The same with "." as the separator and without makeupString.
TextRange getTapSentenceRange(std::string_view text, int32_t index);
// The text of that range, trimmed; nothing when the range starts at or beyond
// the end of the trimmed text.
std::optional<std::string> getTapWord(std::string_view text, int32_t index);
std::optional<std::string> getTapSentence(std::string_view text, int32_t index);
// The position of the tapped word among the words of the tapped sentence, or
// kTapWordNotFound.
int64_t getTapwordIndexInSentence(std::string_view text, int32_t index);

// The run of word characters around `index`: from `index` forward to the
// first word character (else back to the last one before it), then out to
// both ends of that run. Word characters are all but white space, line breaks
// and ?'!,.:"() and the curly double quotes. The empty range at 0 for an index
// outside the text or a text without word characters.
TextRange wordContainsCharacterAtIndex(std::string_view text, int32_t index);
// The paragraph holding `index` (line feed, carriage return, CR LF, NEL and
// PARAGRAPH SEPARATOR end paragraphs), without its terminator; an index on a
// terminator belongs to the paragraph it ends. The empty range at 0 for an
// index outside the text.
TextRange paragraphContainsCharacterAtIndex(std::string_view text, int32_t index);

}  // namespace lum
