// Cost of styling community posts, against two CommonMark parsers reading the
// same text as a yardstick (the dialects differ, so compare costs per byte,
// not output), and the cost of hostile inputs that run into the step bound.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_BENCH=ON -DLUM_BUILD_TESTS=OFF
//   cmake --build build/release --target markdown_bench && ./build/release/bench/markdown_bench
#include <benchmark/benchmark.h>

#include <cmark.h>
#include <md4c.h>

#include <fstream>
#include <sstream>
#include <string>

#include "lum/platform/log.h"
#include "lum/text/lc_markdown_syntax_generator.h"
#include "lum/text/message_markup.h"

namespace {

std::string readFixture(const char* name) {
  std::ifstream in(std::string(LUM_BENCH_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& fixture(int which) {
  static const std::string small = readFixture("post_1k.md");
  static const std::string large = readFixture("post_5k.md");
  return which == 0 ? small : large;
}

void setLabels(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  // Nanoseconds per byte: time per iteration over the bytes of one text.
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(text.size()) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_StartParse(benchmark::State& state) {
  const std::string& text = fixture(static_cast<int>(state.range(0)));
  auto& generator = lum::LCMarkdownSyntaxGenerator::defaultGenerator();
  for (auto _ : state) {
    lum::StyledText styled = generator.startParse(text);
    benchmark::DoNotOptimize(styled);
  }
  setLabels(state, text);
}
BENCHMARK(BM_StartParse)->Arg(0)->Arg(1);

int onBlock(MD_BLOCKTYPE, void*, void* count) { return ++*static_cast<int*>(count), 0; }
int onSpan(MD_SPANTYPE, void*, void* count) { return ++*static_cast<int*>(count), 0; }
int onText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* count) { return ++*static_cast<int*>(count), 0; }

void BM_Md4c(benchmark::State& state) {
  const std::string& text = fixture(static_cast<int>(state.range(0)));
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_PERMISSIVEAUTOLINKS;
  parser.enter_block = onBlock;
  parser.leave_block = onBlock;
  parser.enter_span = onSpan;
  parser.leave_span = onSpan;
  parser.text = onText;
  for (auto _ : state) {
    int count = 0;
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &count);
    benchmark::DoNotOptimize(count);
  }
  setLabels(state, text);
}
BENCHMARK(BM_Md4c)->Arg(0)->Arg(1);

void BM_Cmark(benchmark::State& state) {
  const std::string& text = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cmark_node* document = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(document);
    cmark_node_free(document);
  }
  setLabels(state, text);
}
BENCHMARK(BM_Cmark)->Arg(0)->Arg(1);

// Hostile bodies: 0 = "[a] " repeated, 1 = "![" repeated, 2 = "[" repeated,
// each after a bold word and before one reference definition, so that every
// pass, the reference uses included, searches them.
std::string hostile(int kind, int64_t kilobytes) {
  static const char* const kUnits[] = {"[a] ", "![", "["};
  std::string body = "**bold** ";
  while (static_cast<int64_t>(body.size()) < kilobytes * 1024) body += kUnits[kind];
  return body + "\n[1]: http://x.com";
}

void BM_StartParseHostile(benchmark::State& state) {
  const std::string text = hostile(static_cast<int>(state.range(0)), state.range(1));
  auto& generator = lum::LCMarkdownSyntaxGenerator::defaultGenerator();
  for (auto _ : state) {
    lum::StyledText styled = generator.startParse(text);
    benchmark::DoNotOptimize(styled);
  }
  setLabels(state, text);
}
BENCHMARK(BM_StartParseHostile)->ArgsProduct({{0, 1, 2}, {8, 16, 32, 64}})->Unit(benchmark::kMillisecond);

void BM_MessageMarkupHostile(benchmark::State& state) {
  const std::string text = hostile(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    auto styled = lum::attributedStringByProcessingMarkup(text);
    benchmark::DoNotOptimize(styled);
  }
  setLabels(state, text);
}
BENCHMARK(BM_MessageMarkupHostile)->ArgsProduct({{0, 1, 2}, {8, 16, 32, 64}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Bounded passes log a line each time; keep the report readable.
  lum::Log::setSink([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
