// The HTML text helpers, the entity tables and the tapped-word look-ups on one
// text. Run with a short per-input time-out: a slow text is a finding.
// Checks the round trip of entity escaping.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

#include "fuzz_support.h"
#include "lum/text/html_entities.h"
#include "lum/text/html_text.h"
#include "lum/text/tap_text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes are the tapped index.
  const int32_t index = static_cast<int32_t>(data[0] | (data[1] << 8)) - 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  lum::stringByConvertingHTMLToPlainText(text);
  lum::stringByStrippingTags(text);
  lum::stringByDecodingHTMLEntities(text);
  lum::stringByEncodingHTMLEntities(text);
  lum::stringWithNewLinesAsBRs(text);
  lum::stringByRemovingNewLinesAndWhitespace(text);
  lum::stringByLinkifyingURLs(text);

  // Escaping every character the table names, or every non-ASCII one, and
  // unescaping gives the text back (as valid UTF-8 normalises it).
  std::string normal;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(normal);
  for (const std::string& escaped :
       {lum::gtm_stringByEscapingForHTML(normal), lum::gtm_stringByEscapingForAsciiHTML(normal)}) {
    const std::string back = lum::gtm_stringByUnescapingFromHTML(escaped);
    if (back != normal) {
      std::fprintf(stderr, "html_text_fuzz: escape/unescape changed the text\n");
      std::abort();
    }
  }
  lum::gtm_stringByUnescapingFromHTML(text);
  lum::htmlEntityCodePoint(text);

  lum::makeupString(text);
  lum::getTapWordRange(text, index);
  lum::getTapSentenceRange(text, index);
  lum::getTapWord(text, index);
  lum::getTapSentence(text, index);
  lum::getTapwordIndexInSentence(text, index);
  lum::wordContainsCharacterAtIndex(text, index);
  lum::paragraphContainsCharacterAtIndex(text, index);
  return 0;
}
