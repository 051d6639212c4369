// Building 500 thread-like records (a nested user, a nested forum and an array
// of tags each) from raw JSON bytes: through the key maps, and through
// hand-written nlohmann from_json on the same bytes. Both include the parse.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/lm_model.h"

namespace {

using lum::Json;

// --- Records with key maps ---------------------------------------------------

struct BUser : lum::LMModel<BUser> {
  std::optional<std::string> avatar;
  std::optional<bool> is_staff;
  std::optional<std::string> nickname;
  std::optional<int64_t> user_id;
  std::optional<std::string> username;

  // The JSON key "id" is bound to user_id through lum::identifier rather than lum::field, and so
  // is topic_post_id in BThread; every other key goes through field under its own name.
  static lum::KeyMap keyMap() {
    return {"BUser",
            {lum::field<&BUser::avatar>("avatar"), lum::field<&BUser::is_staff>("is_staff"),
             lum::field<&BUser::nickname>("nickname"), lum::identifier<&BUser::user_id>("id"),
             lum::field<&BUser::username>("username")}};
  }
};

// BForum has no member for the "id" key that each forum in the input carries, while HForum reads
// it, so the two paths do not fill exactly the same set of values.
struct BForum : lum::LMModel<BForum> {
  std::optional<std::string> title;
  std::optional<std::string> slug;
  std::optional<int64_t> team_id;

  static lum::KeyMap keyMap() {
    return {"BForum",
            {lum::field<&BForum::title>("title"), lum::field<&BForum::slug>("slug"),
             lum::field<&BForum::team_id>("team_id")}};
  }
};

// Like BForum, BTag declares no member for the tag's "id" key, which HTag does read.
struct BTag : lum::LMModel<BTag> {
  std::optional<std::string> name;

  static lum::KeyMap keyMap() { return {"BTag", {lum::field<&BTag::name>("name")}}; }
};

struct BThread : lum::LMModel<BThread> {
  std::optional<std::string> latest_post_time;
  std::optional<BForum> forum;
  std::optional<std::string> title;
  std::optional<BUser> author;
  std::optional<int64_t> posts;
  std::optional<int64_t> sticky;
  std::optional<bool> dead;
  std::optional<bool> is_new;
  std::optional<bool> closed;
  std::optional<int64_t> thread_id;
  std::optional<int64_t> topic_post_id;
  // share_urls stays an untyped Json value, so the nested object of links is carried as a whole
  // rather than mapped into a record.
  Json share_urls;
  std::optional<double> activity;
  std::optional<std::string> topic_post_image;
  std::vector<BTag> tags;

  static lum::KeyMap keyMap() {
    return {"BThread",
            {
                lum::field<&BThread::latest_post_time>("latest_post_time"),
                lum::field<&BThread::forum>("forum"),
                lum::field<&BThread::title>("title"),
                lum::field<&BThread::author>("author"),
                lum::field<&BThread::posts>("posts"),
                lum::field<&BThread::sticky>("sticky"),
                lum::field<&BThread::dead>("dead"),
                lum::field<&BThread::is_new>("is_new"),
                lum::field<&BThread::closed>("closed"),
                lum::identifier<&BThread::thread_id>("id"),
                lum::identifier<&BThread::topic_post_id>("topic_post_id"),
                lum::field<&BThread::share_urls>("share_urls"),
                lum::field<&BThread::activity>("activity"),
                lum::field<&BThread::topic_post_image>("topic_post_image"),
                lum::field<&BThread::tags>("tags"),
            }};
  }
};

// --- The same records, hand-written ------------------------------------------

template <class T>
void optional(const Json& j, const char* key, std::optional<T>& out) {
  // A missing key or a JSON null leaves out untouched. Any other value is converted with get<T>,
  // which throws if the stored type does not match T, for example a string under "posts".
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->template get<T>();
}

struct HUser {
  std::optional<int64_t> id;
  std::optional<std::string> avatar, nickname, username;
  std::optional<bool> is_staff;
};
// get<HUser>, reached through optional() for "author", finds this overload by argument-dependent
// lookup, so it has to stay in the same namespace as HUser. The same holds for the other from_json
// overloads.
void from_json(const Json& j, HUser& u) {
  optional(j, "id", u.id);
  optional(j, "avatar", u.avatar);
  optional(j, "is_staff", u.is_staff);
  optional(j, "nickname", u.nickname);
  optional(j, "username", u.username);
}

struct HForum {
  std::optional<int64_t> id, team_id;
  std::optional<std::string> title, slug;
};
void from_json(const Json& j, HForum& f) {
  optional(j, "id", f.id);
  optional(j, "title", f.title);
  optional(j, "slug", f.slug);
  optional(j, "team_id", f.team_id);
}

struct HTag {
  std::optional<int64_t> id;
  std::optional<std::string> name;
};
void from_json(const Json& j, HTag& t) {
  optional(j, "id", t.id);
  optional(j, "name", t.name);
}

struct HThread {
  std::optional<int64_t> id, posts, sticky, topic_post_id;
  std::optional<std::string> latest_post_time, title, topic_post_image;
  std::optional<HForum> forum;
  std::optional<HUser> author;
  std::optional<bool> dead, is_new, closed;
  Json share_urls;
  std::optional<double> activity;
  std::vector<HTag> tags;
};
// find() looks keys up by name, so the order of these reads does not need to match the order of
// keys in the text.
void from_json(const Json& j, HThread& t) {
  optional(j, "id", t.id);
  optional(j, "latest_post_time", t.latest_post_time);
  optional(j, "forum", t.forum);
  optional(j, "title", t.title);
  optional(j, "author", t.author);
  optional(j, "posts", t.posts);
  optional(j, "sticky", t.sticky);
  optional(j, "dead", t.dead);
  optional(j, "is_new", t.is_new);
  optional(j, "closed", t.closed);
  optional(j, "topic_post_id", t.topic_post_id);
  // Unlike the optional fields, share_urls is copied whenever the key exists, null included.
  if (auto it = j.find("share_urls"); it != j.end()) t.share_urls = *it;
  optional(j, "activity", t.activity);
  optional(j, "topic_post_image", t.topic_post_image);
  // tags are taken only when the value is an array; otherwise the vector stays empty. Each element
  // goes through the HTag overload.
  if (auto it = j.find("tags"); it != j.end() && it->is_array()) t.tags = it->get<std::vector<HTag>>();
}

// --- Input ---------------------------------------------------------------------

const std::string& threadsJSON() {
  // The text is built on the first call only, as a function-local static, so generating the JSON
  // never falls inside a timed loop.
  static const std::string text = [] {
    Json threads = Json::array();
    // The count of 500 is what the size checks in BM_ModelWithJSON and BM_NlohmannFromJson expect.
    // The values vary with i: posts is i % 40 (i = 45 gives 5), is_new is true for i = 0, 3, …,
    // 498 (167 records), and activity is 12.5 + i.
    for (int i = 0; i < 500; ++i) {
      threads.push_back({
          {"id", 100000 + i},
          {"latest_post_time", "2017-03-05T09:05:00Z"},
          {"forum", {{"id", 7}, {"title", "Daily reading"}, {"slug", "daily-reading"}, {"team_id", 31}}},
          {"title", "Thread number " + std::to_string(i) + " about phrasal verbs"},
          {"author",
           {{"id", 5000 + i},
            {"avatar", "https://media.example.com/avatars/" + std::to_string(i) + ".png"},
            {"is_staff", false},
            {"nickname", "Reader " + std::to_string(i)},
            {"username", "reader_" + std::to_string(i)}}},
          {"posts", i % 40},
          {"sticky", 0},
          {"dead", false},
          {"is_new", i % 3 == 0},
          {"closed", false},
          {"topic_post_id", 900000 + i},
          {"share_urls", {{"wechat", "https://example.com/s/w"}, {"weibo", "https://example.com/s/b"}}},
          {"activity", 12.5 + i},
          {"topic_post_image", "https://media.example.com/posts/" + std::to_string(i) + ".jpg"},
          {"tags", {{{"id", 1}, {"name", "grammar"}}, {{"id", 2}, {"name", "vocabulary"}}, {{"id", 3}, {"name", "reading"}}}},
      });
    }
    // dump() with no indent writes compact text without whitespace, and that is the byte count
    // both parse-and-map benchmarks report.
    return threads.dump();
  }();
  return text;
}

void BM_ParseOnly(benchmark::State& state) {
  const std::string& text = threadsJSON();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  // Bytes processed is iterations times the text size, so the report shows parse throughput, a
  // yardstick for the two benchmarks below that add mapping on top.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond);

void BM_ModelWithJSON(benchmark::State& state) {
  const std::string& text = threadsJSON();
  for (auto _ : state) {
    // An empty result or a count other than 500 marks the run as failed through SkipWithError,
    // instead of timing a mapping that produced nothing.
    auto threads = BThread::modelWithJSON(text).takeArray();
    if (!threads || threads->size() != 500) state.SkipWithError("mapping failed");
    benchmark::DoNotOptimize(threads);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ModelWithJSON)->Unit(benchmark::kMicrosecond);

void BM_NlohmannFromJson(benchmark::State& state) {
  const std::string& text = threadsJSON();
  for (auto _ : state) {
    // The whole array is converted at once. get<std::vector<HThread>> calls from_json for each
    // element.
    auto threads = Json::parse(text).get<std::vector<HThread>>();
    if (threads.size() != 500) state.SkipWithError("mapping failed");
    benchmark::DoNotOptimize(threads);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannFromJson)->Unit(benchmark::kMicrosecond);

// The mapping alone, from an already parsed value.
void BM_ModelWithJSONMappingOnly(benchmark::State& state) {
  // Parsing happens once, before the loop, so the time covers only building the records from the
  // already parsed value.
  const Json parsed = Json::parse(threadsJSON());
  for (auto _ : state) benchmark::DoNotOptimize(BThread::modelWithJSON(parsed).takeArray());
}
BENCHMARK(BM_ModelWithJSONMappingOnly)->Unit(benchmark::kMicrosecond);

void BM_NlohmannFromJsonMappingOnly(benchmark::State& state) {
  const Json parsed = Json::parse(threadsJSON());
  // This is the hand-written counterpart of the mapping-only run above, reading the same parsed
  // value on each iteration.
  for (auto _ : state) benchmark::DoNotOptimize(parsed.get<std::vector<HThread>>());
}
BENCHMARK(BM_NlohmannFromJsonMappingOnly)->Unit(benchmark::kMicrosecond);

void BM_ModelJson(benchmark::State& state) {
  // The records are mapped once before the loop, so only the conversion back to JSON through
  // json() is timed.
  const std::vector<BThread> threads = *BThread::modelWithJSON(threadsJSON()).takeArray();
  for (auto _ : state) {
    Json out = Json::array();
    // Each record is turned into JSON on its own and appended, so out ends with 500 elements per
    // iteration.
    for (const BThread& t : threads) out.push_back(t.json());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ModelJson)->Unit(benchmark::kMicrosecond);

}  // namespace

// BENCHMARK_MAIN supplies main, so this file builds as its own benchmark executable and runs every
// benchmark registered above.
BENCHMARK_MAIN();
