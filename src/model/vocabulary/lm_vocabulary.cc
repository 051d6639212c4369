/*
 * Trims leading and trailing white space from an example's annotation.
 */
#include "lum/model/vocabulary/lm_vocabulary.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace lum {

std::optional<std::string> LMExample::trimmedAnnotation() const {
  if (!annotation) return std::nullopt;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(annotation->data(), static_cast<int32_t>(annotation->size())));
  // White space and newlines, NEL included.
  auto isSpace = [](UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85; };
  int32_t start = 0;
  int32_t end = u.length();
  while (start < end && isSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start) {
    const int32_t previous = u.moveIndex32(end, -1);
    if (!isSpace(u.char32At(previous))) break;
    end = previous;
  }
  std::string out;
  icu::UnicodeString(u, start, end - start).toUTF8String(out);
  return out;
}

}  // namespace lum
