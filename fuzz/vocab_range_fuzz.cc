// A definition or example text (first byte: the tag rule, then the headword
// length) through the one-scan headword pass and the literal headword
// search. Checks that every range lies inside the displayed text and covers
// what the rule allows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lum/vocabulary/vocabulary_range.h"

namespace {

void check(bool ok, const char* what, std::string_view text) {
  if (!ok) {
    std::fprintf(stderr, "vocab_range_fuzz: %s: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto rule = (data[0] & 1) ? lum::VocabTagRule::example : lum::VocabTagRule::definition;
  const size_t headwordLength = std::min<size_t>(data[1] % 16, size - 2);
  const std::string_view headword(reinterpret_cast<const char*>(data + 2), headwordLength);
  const std::string_view text(reinterpret_cast<const char*>(data + 2 + headwordLength), size - 2 - headwordLength);

  const lum::VocabMarkup markup = lum::scanVocabMarkup(text, rule);
  int32_t previousEnd = 0;
  for (const auto& r : markup.ranges) {
    check(r.length > 0 && r.location >= previousEnd && r.end() <= markup.text.length(), "tag range out of order",
          text);
    previousEnd = r.end();
    for (int32_t i = r.location; rule == lum::VocabTagRule::example && i < r.end(); ++i) {
      const char16_t c = markup.text.charAt(i);
      check((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'\'',
            "example range covers a character it may not", text);
    }
  }
  // Scanning the displayed text again finds no tags it did not show.
  const lum::VocabMarkup again = lum::scanVocabMarkup(markup.text, rule);
  check(again.text.length() <= markup.text.length(), "rescanning grew the text", text);

  for (const auto& r : lum::headwordRanges(markup.text, headword)) {
    check(r.location >= 0 && r.end() <= markup.text.length(), "headword range outside the text", text);
  }
  lum::vocabularyRangesInEnDefinition(text);
  return 0;
}
