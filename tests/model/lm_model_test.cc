/*
 * Tests of the model base's JSON reading and writing, run through the records in test_records.
 * modelWithJSON takes raw bytes or a parsed Json and gives back nothing, one model or an array of
 * models. On a parse or mapping error it fills the optional Error and logs a three-line block
 * framed by kRule. The per-field cases show how identifiers, text, integers, doubles and flags are
 * coerced: a value that does not convert is left unset and logged on one line, and the record is
 * still built. json() is checked as the reverse of the key map.
 */
#include "lum/model/lm_model.h"

#include <gtest/gtest.h>

#include "lum/platform/log.h"
#include "model/test_records.h"

namespace lum {
namespace {

using test_records::TestPlain;
using test_records::TestPost;
using test_records::TestSoup;
using test_records::TestTag;
using test_records::TestThread;
using test_records::TestUser;

// Frame line of a logged error block, which is rule, message, rule; the tests recognise such a
// block by its first captured line equalling this.
const std::string kRule = "==============================";

// The three outcomes of a result; each case expects exactly one of isNothing, isModel and isArray
// to be true.
enum class Shape { kNothing, kModel, kArray };

// Every input rule of modelWithJSON on raw bytes: what comes back, which
// error (0: none) and whether the three lines were logged with it.
TEST(LMModelTest, BuildsFromBytesByTheInputRules) {
  // One input: the bytes given to the string_view overload, the expected shape, and the expected
  // error code, where 0 means the Error is left as it was and no block is logged.
  struct Case {
    const char* bytes;
    Shape shape;
    int64_t errorCode;
  } cases[] = {
      {"", Shape::kNothing, 0},
      {"{}", Shape::kNothing, 0},
      {"[]", Shape::kNothing, 0},
      {"42", Shape::kNothing, 0},
      {"\"text\"", Shape::kNothing, 0},
      {"true", Shape::kNothing, 0},
      {"null", Shape::kNothing, 0},
      {R"({"id": 1})", Shape::kModel, 0},
      {R"({"unknown": 1})", Shape::kModel, 0},
      {R"([{"id": 1}, {"id": 2}])", Shape::kArray, 0},
      {R"([{}])", Shape::kArray, 0},
      {"{bad", Shape::kNothing, kModelInvalidJSON},
      {R"({"id": 1} trailing)", Shape::kNothing, kModelInvalidJSON},
      {R"([{"id": 1}, 3])", Shape::kNothing, kModelWrongShape},
      {R"([null])", Shape::kNothing, kModelWrongShape},
      {R"({"author": "ann"})", Shape::kNothing, kModelWrongShape},
      {R"({"forum": [1]})", Shape::kNothing, kModelWrongShape},
      {R"({"tags": {"name": "a"}})", Shape::kNothing, kModelWrongShape},
      {R"({"tags": [{"name": "a"}, "b"]})", Shape::kNothing, kModelWrongShape},
      {R"({"badges": 3})", Shape::kNothing, kModelWrongShape},
      {R"([{"id": 1}, {"author": {"avatar": "x"}, "forum": 7}])", Shape::kNothing, kModelWrongShape},
      // Nulls leave nested records unset; plain values that do not convert are logged, not errors.
      {R"({"author": null, "tags": null, "forum": null})", Shape::kModel, 0},
      {R"({"author": {"avatar": [1]}, "posts": "many"})", Shape::kModel, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    LogCapture capture;
    // A sentinel domain lets a case with no error prove that modelWithJSON never wrote to the
    // Error. "{}" and "[]" give nothing and leave it alone, while {"unknown": 1} is a model
    // because unmapped keys are ignored.
    Error error{"untouched", 99};
    auto result = TestThread::modelWithJSON(std::string_view(c.bytes), &error);
    EXPECT_EQ(result.isNothing(), c.shape == Shape::kNothing);
    EXPECT_EQ(result.isModel(), c.shape == Shape::kModel);
    EXPECT_EQ(result.isArray(), c.shape == Shape::kArray);
    // Only the first line is compared, so the single conversion line logged for {"posts": "many"}
    // does not count as an error block.
    const bool logged = !capture.lines().empty() && capture.lines().front() == kRule;
    if (c.errorCode == 0) {
      EXPECT_EQ(error.domain, "untouched");
      EXPECT_FALSE(logged);
    } else {
      EXPECT_EQ(error.domain, kModelErrorDomain);
      EXPECT_EQ(error.code, c.errorCode);
      EXPECT_TRUE(logged);
    }
  }
}

// The bad value sits in the TestThread nested under "thread". The description names TestThread,
// the class holding the key, while the log line names TestPost, the class the call was made on.
TEST(LMModelTest, MappingErrorLogsThreeLinesNamingTheReceivingClass) {
  LogCapture capture;
  Error error;
  auto result = TestPost::modelWithJSON(Json::parse(R"({"body": "hi", "thread": {"author": 3}})"), &error);
  EXPECT_TRUE(result.isNothing());
  const std::string description = "\"author\" of TestThread holds a number, expected an object";
  EXPECT_EQ(error, Error::make(kModelErrorDomain, kModelWrongShape, description));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{kRule, "model error: " + description + " in class: TestPost", kRule}));
}

// Element indexes count from 0, so the 5 in [{"name": "a"}, 5] is element 1 and "x" in [{}, {},
// "x"] is element 2. A top-level array is called "the array" instead of a key.
TEST(LMModelTest, ArrayElementErrorNamesTheElement) {
  LogCapture capture;
  Error error;
  EXPECT_FALSE(TestThread::modelWithJSON(Json::parse(R"({"tags": [{"name": "a"}, 5]})"), &error));
  EXPECT_EQ(error.localizedDescription(), "element 1 of \"tags\" of TestThread holds a number, expected an object");
  EXPECT_FALSE(TestThread::modelWithJSON(Json::parse(R"([{}, {}, "x"])"), &error));
  EXPECT_EQ(error.localizedDescription(), "element 2 of the array holds a string, expected an object");
}

// The unterminated string makes the bytes fail to parse. The message line must start with "model
// error: ", and no captured line may contain any part of the input text.
TEST(LMModelTest, ParseErrorKeepsInputTextOutOfTheLog) {
  LogCapture capture;
  Error error;
  EXPECT_FALSE(TestThread::modelWithJSON(std::string_view(R"({"token": "s3cr3t-value)"), &error));
  EXPECT_EQ(error.domain, kModelErrorDomain);
  EXPECT_EQ(error.code, kModelInvalidJSON);
  ASSERT_EQ(capture.lines().size(), 3u);
  EXPECT_EQ(capture.lines()[1].rfind("model error: ", 0), 0u);
  EXPECT_FALSE(capture.contains("s3cr3t"));
}

// With no Error pointer the call still returns nothing and still logs the full three-line block.
TEST(LMModelTest, WorksWithoutAnErrorOutParameter) {
  LogCapture capture;
  EXPECT_FALSE(TestThread::modelWithJSON(std::string_view("{bad")));
  EXPECT_EQ(capture.lines().size(), 3u);
}

// Models come back in input order, and a tag without "id" keeps objectId unset.
TEST(LMModelTest, ModelsOfAnArrayKeepTheirOrder) {
  auto result = TestTag::modelWithJSON(Json::parse(R"([{"name": "a", "id": 3}, {"name": "b"}, {"name": "c"}])"));
  ASSERT_TRUE(result.isArray());
  std::vector<TestTag> tags = *result.takeArray();
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].name, "a");
  EXPECT_EQ(tags[0].objectId, 3);
  EXPECT_EQ(tags[1].name, "b");
  EXPECT_EQ(tags[2].name, "c");
  EXPECT_FALSE(tags[1].objectId);
}

// The text id "17" fills both objectId and thread_id, "8" becomes team_id 8 and is_staff 1 becomes
// true. share_urls is kept as raw Json with its inner null. An empty "badges" array gives a set
// but empty list, not an unset one.
TEST(LMModelTest, ReadsEveryKindOfField) {
  auto thread = TestThread::modelWithJSON(std::string_view(R"({
      "id": "17", "title": "Hello", "latest_post_time": "2017-03-05T09:05:00Z", "posts": 4, "dead": false,
      "forum": {"id": 2, "title": "Daily", "slug": "daily", "team_id": "8"},
      "author": {"id": 9, "nickname": "Ann", "is_staff": 1},
      "share_urls": {"wechat": "https://w", "weibo": null, "list": [1, "two"]},
      "tags": [{"name": "grammar"}, {"name": "listening"}],
      "badges": []})")).takeModel();
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->objectId, 17);
  EXPECT_EQ(thread->thread_id, 17);
  EXPECT_EQ(thread->title, "Hello");
  EXPECT_EQ(thread->latest_post_time, "2017-03-05T09:05:00Z");
  EXPECT_EQ(thread->posts, 4);
  EXPECT_EQ(thread->dead, false);
  ASSERT_TRUE(thread->forum);
  EXPECT_EQ(thread->forum->objectId, 2);
  EXPECT_EQ(thread->forum->team_id, 8);
  EXPECT_EQ(thread->forum->slug, "daily");
  ASSERT_TRUE(thread->author);
  EXPECT_EQ(thread->author->user_id, 9);
  EXPECT_EQ(thread->author->is_staff, true);
  EXPECT_FALSE(thread->author->avatar);
  EXPECT_EQ(thread->share_urls, Json::parse(R"({"wechat": "https://w", "weibo": null, "list": [1, "two"]})"));
  ASSERT_EQ(thread->tags.size(), 2u);
  EXPECT_EQ(thread->tags[1].name, "listening");
  ASSERT_TRUE(thread->badges);
  EXPECT_TRUE(thread->badges->empty());
}

// A std::string and a string literal both reach the bytes overload and are parsed. A Json built
// from a string is a JSON string value, not an object, so it gives nothing.
TEST(LMModelTest, StringArgumentsGoToTheBytesOverload) {
  const std::string text = R"({"title": "t"})";
  EXPECT_TRUE(TestThread::modelWithJSON(text).isModel());
  EXPECT_TRUE(TestThread::modelWithJSON(R"({"title": "t"})").isModel());
  EXPECT_TRUE(TestThread::modelWithJSON(Json("{\"title\": \"t\"}")).isNothing());  // a JSON string value
}

// Ids are whole numbers, read from a number or from text with an optional sign. 42.0 gives 42, but
// "4.5", "1e3", " 42" and values past the int64 range give nothing, and so do 2^63 as text and
// 2^64−1 as a number.
TEST(LMModelTest, IdentifierConversion) {
  struct Case {
    const char* id;  // JSON text of the "id" value
    std::optional<int64_t> objectId;
  } cases[] = {
      {"42", 42},
      {"\"42\"", 42},
      {"\"-7\"", -7},
      {"\"+5\"", 5},
      {"42.0", 42},
      {"\"9223372036854775807\"", INT64_MAX},
      {"\"abc\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\" 42\"", std::nullopt},
      {"\"1e3\"", std::nullopt},
      {"\"4.5\"", std::nullopt},  // whole values only: never truncated to another id
      {"4.5", std::nullopt},
      {"\"9223372036854775808\"", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"true", std::nullopt},
      {"{}", std::nullopt},
      {"[1]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    LogCapture capture;
    Error error{"untouched", 0};
    // The id text is spliced into an object that also has a name, so every case is a non-empty
    // object and yields a model.
    auto tag = TestTag::modelWithJSON(std::string("{\"name\": \"n\", \"id\": ") + c.id + "}", &error).takeModel();
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->objectId, c.objectId);
    // An id that does not convert never becomes a mapping error.
    EXPECT_EQ(error.domain, "untouched");
    // A present value that does not convert is logged once; null is simply unset.
    const bool present = std::string_view(c.id) != "null";
    // One line for a present value that fails ("abc" gives 1), none for a converted value or for
    // null.
    EXPECT_EQ(capture.lines().size(), !c.objectId && present ? 1u : 0u);
  }
}

// This transformer serves double fields: text "4.5" becomes the number 4.5 instead of being
// rejected, text "42" becomes the integer 42, and kinds other than numbers and strings give
// nullopt.
TEST(LMModelTest, IdentifierTransformerKeepsDecimalsForDoubleFields) {
  EXPECT_EQ(LMModelBase::objectIdJSONValueTransformer(Json("42")), Json(42));
  EXPECT_EQ(LMModelBase::objectIdJSONValueTransformer(Json("4.5")), Json(4.5));
  EXPECT_EQ(LMModelBase::objectIdJSONValueTransformer(Json(7)), Json(7));
  EXPECT_EQ(LMModelBase::objectIdJSONValueTransformer(Json("abc")), std::nullopt);
  EXPECT_EQ(LMModelBase::objectIdJSONValueTransformer(Json(true)), std::nullopt);
  EXPECT_EQ(LMModelBase::objectIdJSONValueTransformer(Json::object()), std::nullopt);

  auto plain = TestPlain::modelWithJSON(Json{{"decimal_id", "4.5"}}).takeModel();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->decimal_id, 4.5);
}

// The line names the class, the key, the JSON kind and the target type. The text value itself
// stays out of the log, and the other fields are still read.
TEST(LMModelTest, UnconvertibleValueLogNamesKeyAndKindButNotTheValue) {
  LogCapture capture;
  auto plain = TestPlain::modelWithJSON(Json{{"count", "tok-123abc"}, {"text", "ok"}}).takeModel();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->count);
  EXPECT_EQ(plain->text, "ok");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "TestPlain: \"count\" holds a string that does not convert to an integer; left unset"});
}

// Plain values are lenient: 5 and "5" alike; what cannot convert stays unset.
TEST(LMModelTest, PlainValuesConvertLeniently) {
  // expected is what json() holds for the key, with null meaning unset. count accepts 5.0 and
  // "5.0" but not 5.5. small takes 2147483647 but not 2147483648. unsigned_count takes 2^64−1 but
  // not −1. price rejects "4,5", "nan" and "inf".
  struct Case {
    const char* json;
    const char* key;
    Json expected;  // the field's json() value, null when unset
  } cases[] = {
      {R"({"text": "hi"})", "text", "hi"},
      {R"({"text": 5})", "text", "5"},
      {R"({"text": -5})", "text", "-5"},
      {R"({"text": 4.5})", "text", "4.5"},
      {R"({"text": true})", "text", nullptr},
      {R"({"text": {"a": 1}})", "text", nullptr},
      {R"({"text": ""})", "text", ""},
      {R"({"count": 5})", "count", 5},
      {R"({"count": "5"})", "count", 5},
      {R"({"count": "-12"})", "count", -12},
      {R"({"count": 5.0})", "count", 5},
      {R"({"count": "5.0"})", "count", 5},
      {R"({"count": 5.5})", "count", nullptr},
      {R"({"count": "five"})", "count", nullptr},
      {R"({"count": false})", "count", nullptr},
      {R"({"count": [5]})", "count", nullptr},
      {R"({"small": 2147483647})", "small", 2147483647},
      {R"({"small": 2147483648})", "small", nullptr},
      {R"({"unsigned_count": 18446744073709551615})", "unsigned_count", 18446744073709551615ull},
      {R"({"unsigned_count": "18446744073709551615"})", "unsigned_count", 18446744073709551615ull},
      {R"({"unsigned_count": -1})", "unsigned_count", nullptr},
      {R"({"price": 4.5})", "price", 4.5},
      {R"({"price": "4.5"})", "price", 4.5},
      {R"({"price": 3})", "price", 3.0},
      {R"({"price": "-.5"})", "price", -0.5},
      {R"({"price": "4,5"})", "price", nullptr},
      {R"({"price": "nan"})", "price", nullptr},
      {R"({"price": "inf"})", "price", nullptr},
      {R"({"flag": true})", "flag", true},
      {R"({"flag": 0})", "flag", false},
      {R"({"flag": 2})", "flag", true},
      {R"({"flag": "1"})", "flag", true},
      {R"({"flag": "0"})", "flag", false},
      {R"({"flag": "yes"})", "flag", nullptr},
      {R"({"flag": null})", "flag", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    LogCapture capture;
    Json input = Json::parse(c.json);
    // Adding "id" keeps the object non-empty even when the case's only key holds null, as in
    // {"flag": null}, so it still yields a model.
    input["id"] = 1;  // keeps the object non-empty whatever the case
    auto plain = TestPlain::modelWithJSON(input).takeModel();
    ASSERT_TRUE(plain);
    Json out = plain->json();
    // A key missing from json() is compared as null, the same as an unset field.
    EXPECT_EQ(out.contains(c.key) ? out[c.key] : Json(), c.expected);
    // Exactly one line is expected when a non-null input ends unset. {"flag": null} expects null
    // and logs nothing.
    const bool unconvertible = c.expected.is_null() && !input[c.key].is_null();
    EXPECT_EQ(capture.lines().size(), unconvertible ? 1u : 0u);
  }
}

TEST(LMModelTest, JsonIsTheReverseOfTheKeyMapWithoutNulls) {
  // The nulls in latest_post_time and forum.slug, and the unmapped key, all disappear from the
  // output.
  const Json input = Json::parse(R"({
      "id": 17, "title": "Hello", "posts": 4, "dead": false, "latest_post_time": null,
      "forum": {"id": 2, "title": "Daily", "slug": null},
      "author": {"id": 9, "nickname": "Ann"},
      "share_urls": {"wechat": "https://w", "weibo": null},
      "tags": [{"name": "grammar"}, {}],
      "not_in_the_map": 1})");
  auto thread = TestThread::modelWithJSON(input).takeModel();
  // TestUser writes every one of its keys, so the author comes back with null avatar, is_staff and
  // username. share_urls is raw Json and keeps its inner "weibo": null.
  ASSERT_TRUE(thread);
  // The nested user keeps its nulls (its own choice); nothing else does.
  const Json expected = Json::parse(R"({
      "id": 17, "title": "Hello", "posts": 4, "dead": false,
      "forum": {"id": 2, "title": "Daily"},
      "author": {"id": 9, "nickname": "Ann", "avatar": null, "is_staff": null, "username": null},
      "share_urls": {"wechat": "https://w", "weibo": null},
      "tags": [{"name": "grammar"}, {}]})");
  EXPECT_EQ(thread->json(), expected);

  // Reading json() back gives the same output and equal nested records, so one round trip is
  // stable.
  auto again = TestThread::modelWithJSON(thread->json()).takeModel();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->json(), expected);
  EXPECT_EQ(*again->forum, *thread->forum);
  EXPECT_EQ(*again->author, *thread->author);
}

// A default TestThread has no tags, yet "tags": [] is still written. "badges" appears only after
// emplace sets it.
TEST(LMModelTest, JsonOfAnEmptyArrayKeepsTheKey) {
  // A non-optional list is always there: empty, it is "[]", not a dropped
  // null. An optional one is dropped while unset and kept once set.
  TestThread thread;
  thread.title = "t";
  EXPECT_EQ(thread.json(), Json::parse(R"({"title": "t", "tags": []})"));
  thread.badges.emplace();
  EXPECT_EQ(thread.json(), Json::parse(R"({"title": "t", "tags": [], "badges": []})"));
  auto read = TestThread::modelWithJSON(Json::parse(R"({"id": 1, "tags": []})")).takeModel();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->json(), Json::parse(R"({"id": 1, "tags": []})"));
}

// objectId and user_id both write "id". Whichever one is unset must not put its kept null over the
// one that is set, and both directions are tried.
TEST(LMModelTest, KeptNullsNeverOverwriteASharedKey) {
  TestUser user;
  user.objectId = 7;  // user_id, which also reads "id", is unset
  EXPECT_EQ(user.json(),
            Json::parse(R"({"id": 7, "avatar": null, "is_staff": null, "nickname": null, "username": null})"));
  user.objectId.reset();
  user.user_id = 8;
  EXPECT_EQ(user.json()["id"], 8);
}

// date_joined goes through a Day conversion both ways: "2017-03-05" becomes {2017, 3, 5} and is
// written back as the same text. "March" is left unset, dropped from json() and logged once.
TEST(LMModelTest, ConvertedFieldReadsAndWritesThroughItsOwnConversion) {
  auto plan = test_records::TestPlan::modelWithJSON(Json{{"date_joined", "2017-03-05"}}).takeModel();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->date_joined, (test_records::Day{2017, 3, 5}));
  EXPECT_EQ(plan->json(), (Json{{"date_joined", "2017-03-05"}}));

  LogCapture capture;
  plan = test_records::TestPlan::modelWithJSON(Json{{"date_joined", "March"}, {"id", 1}}).takeModel();
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->date_joined);
  EXPECT_EQ(plan->json(), (Json{{"id", 1}}));
  EXPECT_EQ(capture.lines().size(), 1u);
}

// TestSoup keeps the whole object it read. "id" is still in json() even though "abc" left objectId
// unset and was logged.
TEST(LMModelTest, WholeObjectComesBackWithoutItsNullEntries) {
  const Json input = Json::parse(R"({"content": "Keep going", "author": {"name": "x", "n": null},
                                     "extra": null, "id": "abc", "list": [1, null]})");
  LogCapture capture;  // "id" does not convert and is logged
  auto soup = TestSoup::modelWithJSON(input).takeModel();
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->content, "Keep going");
  EXPECT_FALSE(soup->objectId);
  // Entries whose value is null go, as for every record; nulls inside a
  // kept value are part of that value and stay.
  Json expected = input;
  expected.erase("extra");
  EXPECT_EQ(soup->json(), expected);

  // A changed field replaces the kept object's entry in json(), so edits are not hidden by the
  // stored copy.
  soup->content = "Changed";
  expected["content"] = "Changed";
  EXPECT_EQ(soup->json(), expected);
}

}  // namespace
}  // namespace lum
