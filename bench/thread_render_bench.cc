// Loading and rendering a 200-post thread as the thread screen does: the
// answer's JSON parsed, mapped to LCPost records, and every body styled
// (renderPostBodies). The yardstick is the same JSON parsed by nlohmann alone
// plus md4c parsing each body (the dialects differ, so the comparison is of
// cost, not output). The goal is within 5x of the yardstick.
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_BENCH=ON
//   cmake --build build/release --target thread_render_bench && ./build/release/bench/thread_render_bench
#include <benchmark/benchmark.h>

#include <md4c.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "lum/community/lc_thread_screens.h"
#include "lum/model/lm_objects_model.h"
#include "lum/platform/json.h"
#include "lum/platform/log.h"

namespace {

// Bodies of the kinds forum posts have: short replies, replies quoting the
// post they answer, notes with lists and references, links and pictures.
const char* const kBodies[] = {
    "Thanks, this helped a lot!",
    "_I review the words every morning..._...\r\n\r\nMe too, and I add **five new ones** each day.",
    "# Week 3 notes\n\nFinished the **Graded Reader** chapter on *phrasal verbs*.\n\n - read twice\n - write the "
    "verbs down\n - review before bed\n\n1. Guess from context first.\n2. Then look it up.",
    "The article is [here][1] and the audio [on the podcast page][2].\n\n[1]: https://www.lumio.test/articles/42\n"
    "[2]: https://www.lumio.test/podcast/7",
    "My notebook page: ![notebook](https://img.lumio.test/uploads/notebook-page.jpg)\nIt took a week.",
    "> Reading is to the mind what exercise is to the body.\n\nSo true. I read for 20 minutes on the bus every day "
    "and it adds up: 140 minutes a week, more than 100 hours a year.",
    "Try https://www.lumio.test/web/checkin/diary?checkin_id=77 for the diary, it lists every day you checked in.",
    "我每天背 50 个单词，坚持了三个月，现在读新闻轻松多了。大家加油！",
    "Does anyone know the difference between *affect* and *effect*? I always mix them up.",
    "---\nUpdate: day 30 done.\n---",
};

std::string threadJSON() {
  nlohmann::json posts = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) {
    posts.push_back({{"id", 1000 + i},
                     {"body", kBodies[i % (sizeof kBodies / sizeof kBodies[0])]},
                     {"time", "2024-03-01T12:30:45.123456"},
                     {"author", {{"id", 42 + i % 7}, {"username", "user" + std::to_string(i % 7)}, {"nickname", "Ann"}}},
                     {"thread", {{"id", 7}, {"title", "Study plan"}}},
                     {"post_to", nullptr}});
  }
  return nlohmann::json{{"ipp", 200}, {"total", 200}, {"posts", posts}}.dump();
}

const std::string& fixture() {
  static const std::string text = threadJSON();
  return text;
}

void setLabels(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture().size()));
}

void BM_ThreadLoadAndRender(benchmark::State& state) {
  for (auto _ : state) {
    auto payload = lum::parseJson(fixture());
    auto page = lum::LMObjectsModel<lum::LCPost>::modelWithObjectsName("posts", *payload);
    lum::renderPostBodies(page->objects);
    benchmark::DoNotOptimize(page);
  }
  setLabels(state);
}
BENCHMARK(BM_ThreadLoadAndRender)->Unit(benchmark::kMicrosecond);

// The parts on their own: JSON to records, and the styling of the bodies.
void BM_ThreadLoadOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto payload = lum::parseJson(fixture());
    auto page = lum::LMObjectsModel<lum::LCPost>::modelWithObjectsName("posts", *payload);
    benchmark::DoNotOptimize(page);
  }
  setLabels(state);
}
BENCHMARK(BM_ThreadLoadOnly)->Unit(benchmark::kMicrosecond);

void BM_ThreadRenderOnly(benchmark::State& state) {
  auto payload = lum::parseJson(fixture());
  const auto page = lum::LMObjectsModel<lum::LCPost>::modelWithObjectsName("posts", *payload);
  for (auto _ : state) {
    std::vector<lum::LCPost> posts = page->objects;
    lum::renderPostBodies(posts);
    benchmark::DoNotOptimize(posts);
  }
  setLabels(state);
}
BENCHMARK(BM_ThreadRenderOnly)->Unit(benchmark::kMicrosecond);

int onBlock(MD_BLOCKTYPE, void*, void* count) { return ++*static_cast<int*>(count), 0; }
int onSpan(MD_SPANTYPE, void*, void* count) { return ++*static_cast<int*>(count), 0; }
int onText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* count) { return ++*static_cast<int*>(count), 0; }

void BM_NlohmannPlusMd4c(benchmark::State& state) {
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_PERMISSIVEAUTOLINKS;
  parser.enter_block = onBlock;
  parser.leave_block = onBlock;
  parser.enter_span = onSpan;
  parser.leave_span = onSpan;
  parser.text = onText;
  for (auto _ : state) {
    nlohmann::json payload = nlohmann::json::parse(fixture());
    int count = 0;
    for (const auto& post : payload["posts"]) {
      const std::string& body = post["body"].get_ref<const std::string&>();
      md_parse(body.data(), static_cast<MD_SIZE>(body.size()), &parser, &count);
    }
    benchmark::DoNotOptimize(count);
  }
  setLabels(state);
}
BENCHMARK(BM_NlohmannPlusMd4c)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  lum::Log::setSink([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
