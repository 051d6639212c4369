// Character classes shared by the text helpers.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace lum::text_internal {

// White space and line breaks: horizontal space separators, tab, LF, VT, FF,
// CR, NEL, and the line and paragraph separators.
inline bool isWhitespaceOrNewline(UChar32 c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  return u_charType(c) == U_SPACE_SEPARATOR;
}

// The text without white space and line breaks at either end.
inline icu::UnicodeString trimWhitespaceAndNewlines(const icu::UnicodeString& text) {
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && isWhitespaceOrNewline(text.char32At(start))) start += U16_LENGTH(text.char32At(start));
  while (end > start) {
    int32_t prev = text.moveIndex32(end, -1);
    if (!isWhitespaceOrNewline(text.char32At(prev))) break;
    end = prev;
  }
  return icu::UnicodeString(text, start, end - start);
}

}  // namespace lum::text_internal
