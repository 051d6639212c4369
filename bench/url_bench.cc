// URL splitting and escaping run for every request the transport sends.
#include <benchmark/benchmark.h>

#include "lum/platform/url.h"

namespace {

void BM_ParseURL(benchmark::State& state) {
  // The URL holds a scheme, host, path, a query with a key that has no value, and a fragment.
  const std::string url = "https://api.lumio.test/api/v1/forum/thread/7/post/?page=2&reverse#latest";
  // DoNotOptimize keeps each result observed, so the compiler cannot drop the call being timed.
  for (auto _ : state) benchmark::DoNotOptimize(lum::parseURL(url));
}
BENCHMARK(BM_ParseURL);

void BM_PercentEscapeURL(benchmark::State& state) {
  // Multibyte UTF-8 text and a space sit among the query's '?', '&' and '=' separators.
  const std::string url = "/api/v1/search/words/?q=单词 look up&type=all&ipp=20&page=1";
  for (auto _ : state) benchmark::DoNotOptimize(lum::percentEscapeURL(url));
}
BENCHMARK(BM_PercentEscapeURL);

void BM_PercentEncodeComponent(benchmark::State& state) {
  const std::string text = "单词 look-up & more";
  for (auto _ : state) benchmark::DoNotOptimize(lum::percentEncodeComponent(text));
}
BENCHMARK(BM_PercentEncodeComponent);

}  // namespace

BENCHMARK_MAIN();
