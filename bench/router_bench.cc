// Routing a link: canRoute then callBlock, as LMURLHelper does for every
// link it is handed. The trie is measured against the obvious alternative, a
// linear scan over one precompiled ICU expression per pattern (matcher
// objects made once and reset per URL), on the same URLs, over the library's
// own table and over synthetic tables of 100, 1,000 and 10,000 patterns.
#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "lum/router/hh_router.h"
#include "lum/router/lum_router.h"

namespace {

using lum::HHRouter;
using lum::HHRouterParameters;

// The ICU expression of a pattern: literal segments quoted, parameters as
// one non-empty segment, an optional trailing "/", an optional query.
std::string regexFor(const std::string& pattern) {
  std::string body = pattern;
  // The trailing "/" is dropped because the expression's suffix already accepts an optional one.
  if (!body.empty() && body.back() == '/') body.pop_back();
  std::string out = "/?";
  // Skipping a leading "/" keeps the first segment from being empty.
  size_t start = body.empty() || body[0] != '/' ? 0 : 1;
  bool first = true;
  // Splits on "/" and quotes each literal segment. A segment starting with ":" becomes one
  // non-empty capture. For example, "/area0/items/:itemId/" gives
  // "/?\Qarea0\E/\Qitems\E/([^/?#]+)" before the suffix. An empty pattern emits no segment at all.
  while (start <= body.size() && !body.empty()) {
    size_t slash = body.find('/', start);
    if (slash == std::string::npos) slash = body.size();
    const std::string segment = body.substr(start, slash - start);
    if (!first) out += "/";
    first = false;
    if (!segment.empty() && segment[0] == ':') out += "([^/?#]+)";
    else out += "\\Q" + segment + "\\E";
    start = slash + 1;
    if (slash == body.size()) break;
  }
  // The query, when present, is captured as the last group, and a fragment is matched but not
  // captured.
  return out + "/?(?:\\?([^#]*))?(?:#.*)?";
}

// The linear alternative: every pattern is compiled into its own matcher once, and each URL tries
// them in table order.
class RegexScan {
 public:
  explicit RegexScan(const std::vector<std::string>& patterns) {
    for (const auto& p : patterns) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parse;
      std::unique_ptr<icu::RegexPattern> compiled(
          icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(regexFor(p)), parse, status));
      // Patterns that fail to compile or to yield a matcher are skipped, so indices and size()
      // count only the usable ones.
      if (U_FAILURE(status)) continue;
      std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
      if (U_FAILURE(status)) continue;
      // The compiled pattern is kept because an ICU matcher refers to its pattern and must not
      // outlive it.
      patterns_.push_back(std::move(compiled));
      matchers_.push_back(std::move(matcher));
    }
  }
  // The first pattern matching the whole route, with its groups; -1 for none.
  int scan(const icu::UnicodeString& route, std::vector<icu::UnicodeString>* groups) {
    for (size_t i = 0; i < matchers_.size(); ++i) {
      UErrorCode status = U_ZERO_ERROR;
      icu::RegexMatcher& m = *matchers_[i];
      m.reset(route);
      // matches() requires the whole route to match, not just a substring.
      if (!m.matches(status) || U_FAILURE(status)) continue;
      if (groups) {
        groups->clear();
        // The groups include the parameter captures followed by the query capture.
        for (int g = 1; g <= m.groupCount(); ++g) groups->push_back(m.group(g, status));
      }
      return static_cast<int>(i);
    }
    return -1;
  }
  size_t size() const { return matchers_.size(); }

 private:
  std::vector<std::unique_ptr<icu::RegexPattern>> patterns_;
  std::vector<std::unique_ptr<icu::RegexMatcher>> matchers_;
};

std::vector<std::string> syntheticPatterns(int n) {
  std::vector<std::string> out;
  // Cycles through four shapes by i % 4, each with its own area number, until exactly n patterns
  // exist. For example, i = 2 gives "/area2/thread/:teamId/:threadId/".
  for (int i = 0; out.size() < static_cast<size_t>(n); ++i) {
    const std::string s = std::to_string(i);
    switch (i % 4) {
      case 0: out.push_back("/area" + s + "/items/:itemId/"); break;
      case 1: out.push_back("/area" + s + "/list"); break;
      case 2: out.push_back("/area" + s + "/thread/:teamId/:threadId/"); break;
      default: out.push_back("/web/area" + s + "/latest"); break;
    }
  }
  return out;
}

// URLs spread over the table (first, middle, last patterns) and misses.
std::vector<std::string> syntheticURLs(int n) {
  std::vector<std::string> out;
  // Picks the group of four around the first, middle and last pattern: i - i % 4 rounds down to
  // the group's start. With n = 1000, i = 999 gives areas 996 to 999, one URL per shape.
  for (int i : {0, n / 2, n - 1}) {
    const std::string s = std::to_string(i - i % 4);
    out.push_back("/area" + s + "/items/42/?from=push");
    out.push_back("/area" + std::to_string(i - i % 4 + 1) + "/list/");
    out.push_back("/area" + std::to_string(i - i % 4 + 2) + "/thread/12/345/");
    out.push_back("/web/area" + std::to_string(i - i % 4 + 3) + "/latest");
  }
  // For the expression scan these two miss: the parameter needs a non-empty segment, and the
  // second URL has no matching literal.
  out.push_back("/area0/items/");
  out.push_back("/nowhere/at/all");
  return out;
}

std::vector<std::string> realURLs() {
  return {"/team/thread/12/345/", "/web/checkin/diary?checkin_id=77", "/collection/articles/latest",
          "/collection/articles/991", "/footprints", "/studyroom/mobile/posts/abc123", "/web/apps-intro",
          "/checkin/user/calendar/5/2024-05", "/message/compose/", "/nothing/here", "/web/shop?from=banner",
          "/lexio/review/progress/7"};
}

void runTrie(benchmark::State& state, const std::vector<std::string>& patterns, const std::vector<std::string>& urls) {
  HHRouter router;
  // Every handler returns true, so `routed` counts the URLs that are both reported routable and
  // dispatched.
  for (const auto& p : patterns) router.map(p, [](const HHRouterParameters&) { return true; });
  size_t routed = 0;
  for (auto _ : state) {
    for (const auto& url : urls) {
      // An empty result from callBlock counts as not routed.
      if (router.canRoute(url)) routed += router.callBlock(url).value_or(false) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(routed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
  state.counters["patterns"] = static_cast<double>(router.count());
}

void runScan(benchmark::State& state, const std::vector<std::string>& patterns, const std::vector<std::string>& urls) {
  RegexScan scan(patterns);
  std::vector<icu::UnicodeString> groups;
  size_t routed = 0;
  for (auto _ : state) {
    for (const auto& url : urls) {
      // The UTF-8 to UTF-16 conversion stays inside the timed loop, because the trie takes the
      // std::string as it is.
      const icu::UnicodeString route = icu::UnicodeString::fromUTF8(url);
      // Two scans per URL mirror canRoute then callBlock. Only the second one collects groups.
      if (scan.scan(route, nullptr) >= 0 && scan.scan(route, &groups) >= 0) ++routed;
    }
  }
  benchmark::DoNotOptimize(routed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
  // Reports the compiled matchers, not the patterns passed in.
  state.counters["patterns"] = static_cast<double>(scan.size());
}

void BM_TrieRealTable(benchmark::State& state) { runTrie(state, lum::LumRouter::foundationPatterns(), realURLs()); }
void BM_IcuScanRealTable(benchmark::State& state) { runScan(state, lum::LumRouter::foundationPatterns(), realURLs()); }
void BM_TrieSynthetic(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  runTrie(state, syntheticPatterns(n), syntheticURLs(n));
}
void BM_IcuScanSynthetic(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  runScan(state, syntheticPatterns(n), syntheticURLs(n));
}

BENCHMARK(BM_TrieRealTable);
BENCHMARK(BM_IcuScanRealTable);
// Each size registers one run, and syntheticURLs sizes its probes to the same table.
BENCHMARK(BM_TrieSynthetic)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_IcuScanSynthetic)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
