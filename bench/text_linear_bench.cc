// Cost of every public text function on hostile posts: one pattern repeated
// 200,000 times (and the smaller counts that show the growth), one call per
// iteration. A linear function costs about twice as much for twice the
// repetitions; a quadratic one four times. The yardstick is a plain copy of
// the same text (std::string), the least any function reading it pays.
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_BENCH=ON -DLUM_BUILD_TESTS=OFF
//   cmake --build build/rel --target text_linear_bench && ./build/rel/bench/text_linear_bench
//
// Benchmarks are registered in the order of the table below, so one case at
// 200,000 repetitions runs alone as, for example (links: 3, message links: 9,
// linkify: 17):
//
//   ./build/rel/bench/text_linear_bench --benchmark_filter='BM_TextHostile/3/200000/'
//
// At 200,000 repetitions a call takes about the minimum time (0.2 s), so a
// figure is one cold call in a fresh process, destroying its result included,
// or the mean of two calls when the first took less.
// The three passes led by a regular expression, CPU time, medians of five
// runs interleaved with the previous build's (2 cores, load average 6-7):
//
//   startParse/links (3.4 MB)                       341 ms -> 307 ms
//   attributedStringByProcessingMarkup (1.4 MB)     232 ms -> 131 ms
//   stringByLinkifyingURLs (2.2 MB)                 297 ms ->  71 ms
//
// What the links case still cost was mostly its result: 400,000 runs, each a
// map node holding its own 232-byte TextAttributes. Runs now share immutable
// attribute sets, and restyling piece after piece the same way reuses the
// last merged set, so the 200,000 link runs share one set and the result is
// about a quarter of the memory. One cold call in a fresh process on a quiet
// machine, the result's destruction included: 400 ms -> 191 ms (medians of
// 10-11 processes). The distinct-links case, where no two link runs can
// share a set, is the harder one (about 330 ms for its 4.7 MB).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "lum/model/community/lc_post.h"
#include "lum/platform/log.h"
#include "lum/text/html_entities.h"
#include "lum/text/html_text.h"
#include "lum/text/lc_markdown_syntax_generator.h"
#include "lum/text/lm_markdown_html.h"
#include "lum/text/message_markup.h"
#include "lum/text/tap_text.h"

namespace {

std::string repeat(const std::string& unit, int64_t times) {
  std::string out;
  out.reserve(unit.size() * static_cast<size_t>(times));
  for (int64_t i = 0; i < times; ++i) out += unit;
  return out;
}

struct Case {
  const char* name;
  // The hostile text for `n` repetitions of the pattern.
  std::function<std::string(int64_t n)> text;
  std::function<void(const std::string&)> run;
};

const lum::LCMarkdownSyntaxGenerator& generator() {
  static const lum::LCMarkdownSyntaxGenerator g;
  return g;
}

template <typename T>
void keep(T&& value) {
  benchmark::DoNotOptimize(value);
}

lum::StyledText styleEveryWord(const std::string& text, bool backwards) {
  lum::StyledText styled = lum::StyledText::fromUTF8(text);
  lum::TextAttributes bold;
  bold.font = lum::TextFont{"HelveticaNeue-Bold", 14, true, false};
  const int32_t words = styled.length() / 2;
  for (int32_t i = 0; i < words; ++i) {
    const int32_t word = backwards ? words - 1 - i : i;
    styled.addAttributes(bold, lum::TextRange{2 * word, 1});
  }
  return styled;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // The header pass takes a whole line after the first "#" and removes every "#" of it.
      {"startParse/header \"#a\"", [](int64_t n) { return repeat("#a", n); },
       [](const std::string& t) { keep(generator().startParse(t)); }},
      {"parseToTypical/CR LF \"x\\r\\n\"", [](int64_t n) { return repeat("x\r\n", n); },
       [](const std::string& t) { keep(generator().parseToTypical(t)); }},
      // Uses of an index no definition gives, before as many definitions.
      {"parseToTypical/uses \"[a][0] \" + definitions",
       [](int64_t n) { return repeat("[a][0] ", n / 2) + "\n" + repeat("[1]: http://x.cn\n", n / 2); },
       [](const std::string& t) { keep(generator().parseToTypical(t)); }},
      {"startParse/links \"[a](http://b.cn) \"", [](int64_t n) { return repeat("[a](http://b.cn) ", n); },
       [](const std::string& t) { keep(generator().startParse(t)); }},
      {"convertToStringForMarkdown \"[a](b) \"", [](int64_t n) { return repeat("[a](b) ", n); },
       [](const std::string& t) { keep(lum::LMMarkdown_HTML::convertToStringForMarkdown(t)); }},
      {"convertToStringForHtml \"<a href=\\\"u\\\">t</a> \"",
       [](int64_t n) { return repeat("<a href=\"u\">t</a> ", n); },
       [](const std::string& t) { keep(lum::LMMarkdown_HTML::convertToStringForHtml(t)); }},
      {"detectLinkForMarkdown \"[a](b) \"", [](int64_t n) { return repeat("[a](b) ", n); },
       [](const std::string& t) { keep(lum::LMMarkdown_HTML::detectLinkForMarkdown(t)); }},
      // A reply quote's terminator, then underscores that each open a quote
      // which never closes on its line.
      {"repliedBody \"_\" after \"...\\r\\n\\r\\n\"", [](int64_t n) { return "...\r\n\r\n" + repeat("_", n); },
       [](const std::string& t) {
         lum::LCPost post;
         post.body = t;
         keep(post.repliedBody());
       }},
      {"repliedBody quotes \"_a_...\\r\\n\\r\\n\"", [](int64_t n) { return repeat("_a_...\r\n\r\n", n); },
       [](const std::string& t) {
         lum::LCPost post;
         post.body = t;
         keep(post.repliedBody());
       }},
      {"attributedStringByProcessingMarkup \"[a](b) \"", [](int64_t n) { return repeat("[a](b) ", n); },
       [](const std::string& t) { keep(lum::attributedStringByProcessingMarkup(t)); }},
      {"stringByConvertingHTMLToPlainText \"<p>a \"", [](int64_t n) { return repeat("<p>a ", n); },
       [](const std::string& t) { keep(lum::stringByConvertingHTMLToPlainText(t)); }},
      {"stringByConvertingHTMLToPlainText \"<!--\"", [](int64_t n) { return repeat("<!--", n); },
       [](const std::string& t) { keep(lum::stringByConvertingHTMLToPlainText(t)); }},
      {"stringByStrippingTags \"<b\"", [](int64_t n) { return repeat("<b", n); },
       [](const std::string& t) { keep(lum::stringByStrippingTags(t)); }},
      {"stringByDecodingHTMLEntities \"&#1&amp;\"", [](int64_t n) { return repeat("&#1&amp;", n); },
       [](const std::string& t) { keep(lum::stringByDecodingHTMLEntities(t)); }},
      {"gtm_stringByEscapingForAsciiHTML \"<\xC3\xA9\"", [](int64_t n) { return repeat("<\xC3\xA9", n); },
       [](const std::string& t) { keep(lum::gtm_stringByEscapingForAsciiHTML(t)); }},
      {"stringWithNewLinesAsBRs \"\\r\\n\"", [](int64_t n) { return repeat("\r\n", n); },
       [](const std::string& t) { keep(lum::stringWithNewLinesAsBRs(t)); }},
      {"stringByRemovingNewLinesAndWhitespace \"a \\n\"", [](int64_t n) { return repeat("a \n", n); },
       [](const std::string& t) { keep(lum::stringByRemovingNewLinesAndWhitespace(t)); }},
      {"stringByLinkifyingURLs \"http://a.b \"", [](int64_t n) { return repeat("http://a.b ", n); },
       [](const std::string& t) { keep(lum::stringByLinkifyingURLs(t)); }},
      {"makeupString \"a.\"", [](int64_t n) { return repeat("a.", n); },
       [](const std::string& t) { keep(lum::makeupString(t)); }},
      {"getTapwordIndexInSentence \"a \" at the end", [](int64_t n) { return repeat("a ", n) + "b"; },
       [](const std::string& t) { keep(lum::getTapwordIndexInSentence(t, static_cast<int32_t>(t.size()) - 1)); }},
      {"wordContainsCharacterAtIndex \"a\"", [](int64_t n) { return repeat("a", n); },
       [](const std::string& t) { keep(lum::wordContainsCharacterAtIndex(t, static_cast<int32_t>(t.size() / 2))); }},
      {"paragraphContainsCharacterAtIndex \"a\\r\\n\" at the end", [](int64_t n) { return repeat("a\r\n", n); },
       [](const std::string& t) {
         keep(lum::paragraphContainsCharacterAtIndex(t, static_cast<int32_t>(t.size()) - 3));
       }},
      // A screen styling every word of a long text, in either order.
      {"StyledText::addAttributes each word of \"a \", front to back", [](int64_t n) { return repeat("a ", n); },
       [](const std::string& t) { keep(styleEveryWord(t, false)); }},
      {"StyledText::addAttributes each word of \"a \", back to front", [](int64_t n) { return repeat("a ", n); },
       [](const std::string& t) { keep(styleEveryWord(t, true)); }},
      {"yardstick: copy of \"#a\"", [](int64_t n) { return repeat("#a", n); },
       [](const std::string& t) { keep(std::string(t)); }},
      // As the links case, but every link goes somewhere else, so no two
      // link runs can share their attributes.
      {"startParse/distinct links \"[a](http://b.cn/<i>) \"",
       [](int64_t n) {
         std::string out;
         for (int64_t i = 0; i < n; ++i) out += "[a](http://b.cn/" + std::to_string(i) + ") ";
         return out;
       },
       [](const std::string& t) { keep(generator().startParse(t)); }},
  };
  return all;
}

void BM_TextHostile(benchmark::State& state) {
  const Case& c = cases()[static_cast<size_t>(state.range(0))];
  const std::string text = c.text(state.range(1));
  state.SetLabel(c.name);
  for (auto _ : state) c.run(text);
  state.counters["bytes"] = static_cast<double>(text.size());
}

void registerAll() {
  for (size_t i = 0; i < cases().size(); ++i) {
    for (int64_t n : {40000, 50000, 100000, 200000}) {
      benchmark::RegisterBenchmark("BM_TextHostile", BM_TextHostile)
          ->Args({static_cast<int64_t>(i), n})
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Bounded passes log a line each time; keep the report readable.
  lum::Log::setSink([](std::string_view) {});
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
