// Headword ranges over a 10 KB definition holding 200 tagged words: the
// one-scan pass the library uses against the expression-based pass it
// replaces (HTML-unescape the text, then ICU's "\<vocab\>.+?\</vocab\>" with
// a fixed 15-unit shift per earlier match), and the literal headword search.
#include <benchmark/benchmark.h>

#include <unicode/regex.h>

#include <string>
#include <vector>

#include "lum/text/html_entities.h"
#include "lum/vocabulary/vocabulary_range.h"

namespace {

// About 10 KB: 200 tagged words among plain text and a few entities.
std::string definition() {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "to move swiftly &amp; with purpose, as one <vocab>runs</vocab> ahead ";
  }
  return text;
}

// The expression-based pass, as the original texts describe it.
std::vector<lum::TextRange> expressionRanges(const icu::UnicodeString& raw) {
  static icu::RegexPattern* pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    return icu::RegexPattern::compile(u"\\<vocab\\>.+?\\</vocab\\>", 0, parse, status);
  }();
  const icu::UnicodeString text = lum::unescapeHTML(raw);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  std::vector<lum::TextRange> out;
  int32_t i = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t location = matcher->start(status);
    const int32_t length = matcher->end(status) - location;
    if (length >= 16 && location >= 15 * i) out.push_back({location - 15 * i, length - 15});
    ++i;
  }
  return out;
}

void BM_OneScan(benchmark::State& state) {
  const icu::UnicodeString raw = icu::UnicodeString::fromUTF8(definition());
  for (auto _ : state) {
    auto markup = lum::scanVocabMarkup(raw, lum::VocabTagRule::definition);
    benchmark::DoNotOptimize(markup.ranges.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * raw.length() * 2);
}
BENCHMARK(BM_OneScan);

void BM_ICUExpression(benchmark::State& state) {
  const icu::UnicodeString raw = icu::UnicodeString::fromUTF8(definition());
  for (auto _ : state) {
    auto ranges = expressionRanges(raw);
    benchmark::DoNotOptimize(ranges.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * raw.length() * 2);
}
BENCHMARK(BM_ICUExpression);

void BM_HeadwordSearch(benchmark::State& state) {
  const auto markup = lum::scanVocabMarkup(definition(), lum::VocabTagRule::definition);
  for (auto _ : state) {
    auto ranges = lum::headwordRanges(markup.text, "runs");
    benchmark::DoNotOptimize(ranges.data());
  }
}
BENCHMARK(BM_HeadwordSearch);

}  // namespace

BENCHMARK_MAIN();
