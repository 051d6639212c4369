/*
 * Finds the word, sentence or paragraph around a tapped UTF-16 index. Word and sentence lookups
 * trim white space from both ends first, so their ranges count from the trimmed text; words split
 * at spaces after makeup turns line breaks and some punctuation into spaces one for one, keeping
 * indices aligned, while sentences split at periods only. The word-character and paragraph lookups
 * work on the untrimmed text.
 */
#include "lum/text/tap_text.h"

#include <vector>

#include "text/text_chars.h"

namespace lum {
namespace {

using text_internal::trimWhitespaceAndNewlines;

icu::UnicodeString makeup(const icu::UnicodeString& text) {
  icu::UnicodeString out(text);
  for (int32_t i = 0; i < out.length(); ++i) {
    UChar c = out[i];
    if (c == u'\n' || c == u'.' || c == u',' || c == u'"' || c == u'?' || c == u'!') out.setCharAt(i, u' ');
  }
  return out;
}

TextRange rangeBetween(const icu::UnicodeString& text, int32_t index, UChar separator) {
  const int32_t n = text.length();
  // Taps past the end would make no sense of the separators; they find
  // nothing rather than a word.
  if (index < 0 || index > n) return TextRange{n, 0};
  int32_t end = text.indexOf(separator, index);
  if (end < 0) end = n;
  // lastIndexOf searches [0, index), so a separator at index closes the piece before it: in "ab
  // cd", index 2 gives {0, 2} and index 3 gives {3, 2}.
  int32_t start = text.lastIndexOf(separator, 0, index) + 1;
  return TextRange{start, end - start};
}

std::optional<std::string> pick(const icu::UnicodeString& trimmed, TextRange range) {
  // Only ranges starting at the trimmed length give nothing: an out-of-range tap, empty text, or
  // an index at the end right after a final separator.
  if (range.location >= trimmed.length()) return std::nullopt;
  return toUTF8(trimWhitespaceAndNewlines(icu::UnicodeString(trimmed, range.location, range.length)));
}

bool isWordCharacter(UChar c) {
  static const char16_t kPunctuation[] = u"?'!,.:\"()\u201C\u201D";
  if (text_internal::isWhitespaceOrNewline(c)) return false;
  for (const char16_t* p = kPunctuation; *p; ++p) {
    if (*p == c) return false;
  }
  return true;
}

}  // namespace

std::string makeupString(std::string_view text) { return toUTF8(makeup(toUnicode(text))); }

TextRange getTapWordRange(std::string_view text, int32_t index) {
  return rangeBetween(makeup(trimWhitespaceAndNewlines(toUnicode(text))), index, u' ');
}

TextRange getTapSentenceRange(std::string_view text, int32_t index) {
  return rangeBetween(trimWhitespaceAndNewlines(toUnicode(text)), index, u'.');
}

std::optional<std::string> getTapWord(std::string_view text, int32_t index) {
  icu::UnicodeString trimmed = trimWhitespaceAndNewlines(toUnicode(text));
  return pick(trimmed, rangeBetween(makeup(trimmed), index, u' '));
}

std::optional<std::string> getTapSentence(std::string_view text, int32_t index) {
  icu::UnicodeString trimmed = trimWhitespaceAndNewlines(toUnicode(text));
  return pick(trimmed, rangeBetween(trimmed, index, u'.'));
}

int64_t getTapwordIndexInSentence(std::string_view text, int32_t index) {
  auto sentence = getTapSentence(text, index);
  auto word = getTapWord(text, index);
  if (!sentence || !word) return kTapWordNotFound;
  icu::UnicodeString words = makeup(toUnicode(*sentence));
  icu::UnicodeString wanted = toUnicode(*word);
  int64_t position = 0;
  for (int32_t i = 0; i < words.length();) {
    int32_t end = words.indexOf(u' ', i);
    if (end < 0) end = words.length();
    if (end > i) {
      // Counts only non-empty pieces, so runs of spaces add no positions, and returns the first
      // piece equal to the word: in "the cat saw the dog", the second "the" also gives 0.
      if (words.compare(i, end - i, wanted) == 0) return position;
      ++position;
    }
    i = end + 1;
  }
  return kTapWordNotFound;
}

TextRange wordContainsCharacterAtIndex(std::string_view utf8, int32_t index) {
  icu::UnicodeString text = toUnicode(utf8);
  const int32_t n = text.length();
  if (index < 0 || index >= n) return TextRange{0, 0};
  int32_t at = index;
  while (at < n && !isWordCharacter(text[at])) ++at;
  if (at == n) {
    at = index - 1;
    while (at >= 0 && !isWordCharacter(text[at])) --at;
    if (at < 0) return TextRange{0, 0};
  }
  int32_t start = at;
  while (start > 0 && isWordCharacter(text[start - 1])) --start;
  int32_t end = at + 1;
  while (end < n && isWordCharacter(text[end])) ++end;
  return TextRange{start, end - start};
}

TextRange paragraphContainsCharacterAtIndex(std::string_view utf8, int32_t index) {
  icu::UnicodeString text = toUnicode(utf8);
  const int32_t n = text.length();
  if (index < 0 || index >= n) return TextRange{0, 0};
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    UChar c = text[i];
    if (c != u'\n' && c != u'\r' && c != 0x85 && c != 0x2029) continue;
    // CR LF counts as one terminator, and a terminator belongs to the paragraph before it: in
    // "ab\r\ncd", index 3 gives {0, 2} and index 4 gives {4, 2}.
    int32_t terminatorEnd = (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? i + 2 : i + 1;
    if (index < terminatorEnd) return TextRange{start, i - start};
    start = terminatorEnd;
    i = terminatorEnd - 1;
  }
  return TextRange{start, n - start};
}

}  // namespace lum
