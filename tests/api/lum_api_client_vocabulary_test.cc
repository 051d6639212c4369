// The word, study-list and applet endpoints over HTTPS to the service double.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "lum/api/lum_api_client.h"
#include "lum/model/user/lm_user.h"
#include "lum/store/lm_user_info_store.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::Pairs;
using test::ScriptedResponse;
using Outcome = std::function<void(Json)>;

// Turns an error into its bare code and no error into JSON null, so every outcome compares as
// plain JSON.
Json codeOf(const OptionalError& error) { return error ? Json(error->code) : Json(); }
// Wraps data in a success envelope with status_code 0.
std::string envelope(const Json& data) { return toJsonText(Json{{"status_code", 0}, {"data", data}}); }

// Adapts a data block into an Outcome of the form {"data": data or null, "error": code or null}.
LumDataBlock dataOut(Outcome done) {
  return [done](const std::optional<Json>& d, const OptionalError& e) {
    done(Json{{"data", d.value_or(Json())}, {"error", codeOf(e)}});
  };
}
// A single model becomes its json(), and an array becomes a JSON array of each model's json(). The
// array branch runs last, so it wins if both are set. With neither set, "model" is null.
template <class T>
std::function<void(ModelResult<T>, const OptionalError&)> modelOut(Outcome done) {
  return [done](ModelResult<T> r, const OptionalError& e) {
    Json m;
    if (r.model()) m = r.model()->json();
    if (r.array()) {
      m = Json::array();
      for (const T& x : *r.array()) m.push_back(x.json());
    }
    done(Json{{"model", m}, {"error", codeOf(e)}});
  };
}
// A Json promise reports its value as it is. Any other T must be iterable with elements that have
// json(), and it is turned into a list. A rejection reports only {"error": code}. The returned
// Outcome is just done, which callers ignore.
template <class T>
Outcome promiseOut(Promise<T> promise, Outcome done) {
  promise.then(
      [done](const T& value) {
        if constexpr (std::is_same_v<T, Json>) {
          done(Json{{"value", value}});
        } else {
          Json list = Json::array();
          for (const auto& x : value) list.push_back(x.json());
          done(Json{{"value", list}});
        }
      },
      [done](const Error& e) { done(Json{{"error", e.code}}); });
  return done;
}

// Sorting both sides makes the query and form comparisons ignore the order of the fields.
Pairs sorted(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Builds an applet whose user_applet is present and whose objectId is the given value, which may
// be empty. This lets the missing-id case differ from the missing-applet case.
LMUserApplet appletWithId(std::optional<int64_t> id) {
  LMUserApplet applet;
  applet.user_applet = LMAppletStatus{};
  applet.user_applet->objectId = id;
  return applet;
}

// One endpoint case: the call adapter, the method, query and form fields expected on the wire, the
// scripted reply body, the expected outcome JSON and an optional check run after the request
// checks.
struct Row {
  std::string name;
  std::function<void(LumAPIClient&, Outcome)> call;
  std::string method;
  std::string path;  // as sent
  Pairs query;
  Pairs form;
  std::string reply;
  Json expected;
  std::function<void()> after = nullptr;
};

class VocabularyEndpointsTest : public test::ApiTest {
 protected:
  std::shared_ptr<LumAPIClient> client() { return LumAPIClient::sharedClient(); }
  // Outcomes go into a local vector. After the first one arrives, the main queue is drained so a
  // duplicate completion would fail the size check. If nothing arrived, JSON null is returned so
  // the row's comparison fails instead of crashing.
  Json run(const std::function<void(LumAPIClient&, Outcome)>& call) {
    std::vector<Json> outcomes;
    call(*client(), [&outcomes](Json o) { outcomes.push_back(std::move(o)); });
    EXPECT_TRUE(waitFor([&] { return !outcomes.empty(); }));
    MainQueue::shared()->drain();
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? Json() : outcomes.front();
  }
};

TEST_F(VocabularyEndpointsTest, EndpointTable) {
  LMUser user;  // applet statuses are kept per account
  user.user_id = 42;
  ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  // addWord sends the word's objectId (11) and content_type as form fields. iForgot puts
  // learning_id (22) into the path.
  LMVocabulary word;
  word.objectId = 11;
  word.learning_id = 22;
  word.content_type = "vocabulary";
  // The same status object serves as user_applet in the myApplet reply and as the element of the
  // userAppletsWithUserID list.
  const Json status = {{"id", 5}, {"code_name", "collins"}, {"state", 1}};
  // Notable rows: searchWord sends the word with "+", "&" and non-ASCII text intact plus version
  // 2. A 403 status_code surfaces as error 403. vocabulariesWithIds rejects object data with -998.
  // A code name such as "../a?b" is percent-encoded into one path segment. An integer price of 30
  // decodes to 30.0. setDisable stores the returned state 3 under "roots".
  const std::vector<Row> rows = {
      {"searchWord keeps the word intact", [](LumAPIClient& c, Outcome d) { c.searchWord("C++ a&b naïve", modelOut<LMVocabulary>(d)); },
       "GET", "/api/v1/lexio/search/", {{"word", "C++ a&b naïve"}, {"version", "2"}}, {},
       envelope({{"id", 1}, {"content", "naïve"}}), {{"model", {{"id", 1}, {"content", "naïve"}}}, {"error", nullptr}}},
      {"examplesForVocab", [](LumAPIClient& c, Outcome d) { c.examplesForVocab(9, modelOut<LMExample>(d)); }, "GET",
       "/api/v1/lexio/example/sys/", {{"vocabulary_id", "9"}}, {}, envelope(Json::array({{{"id", 3}}})),
       {{"model", Json::array({{{"id", 3}}})}, {"error", nullptr}}},
      {"addWord", [word](LumAPIClient& c, Outcome d) { c.addWord(word, dataOut(d)); }, "POST",
       "/api/v1/lexio/learning/", {}, {{"id", "11"}, {"content_type", "vocabulary"}}, envelope({{"id", 22}}),
       {{"data", {{"id", 22}}}, {"error", nullptr}}},
      {"iForgot", [word](LumAPIClient& c, Outcome d) { c.iForgot(word, dataOut(d)); }, "PUT",
       "/api/v1/lexio/learning/22", {}, {{"retention", "1"}}, envelope(nullptr), {{"data", nullptr}, {"error", nullptr}}},
      {"applySenseId", [](LumAPIClient& c, Outcome d) { c.applySenseId(2, 22, dataOut(d)); }, "PUT",
       "/api/v1/lexio/learning/22", {}, {{"sense", "2"}}, R"({"status_code":403,"msg":"no"})",
       {{"data", nullptr}, {"error", 403}}},
      {"addVocabularyIds", [](LumAPIClient& c, Outcome d) { promiseOut(c.addVocabularyIds({1, 2}), d); }, "POST",
       "/api/v1/lexio/learning/", {}, {{"vocabulary_ids", "1,2"}}, envelope({{"ok", 1}}), {{"value", {{"ok", 1}}}}},
      {"deleteVocabularyIds", [](LumAPIClient& c, Outcome d) { promiseOut(c.deleteVocabularyIds({3}), d); }, "PUT",
       "/api/v1/lexio/learning/", {}, {{"ids", "3"}, {"pass", "1"}, {"force", "1"}}, envelope({{"ok", 1}}),
       {{"value", {{"ok", 1}}}}},
      {"queryVocabulariesWithIds",
       [](LumAPIClient& c, Outcome d) { promiseOut(c.queryVocabulariesWithIds({4, 5}), d); }, "GET",
       "/api/v1/lexio/learning/", {{"vocabulary_ids", "4,5"}}, {}, envelope(Json::array({{{"id", 4}}})),
       {{"value", Json::array({{{"id", 4}}})}}},
      {"queryLearningsWithIds", [](LumAPIClient& c, Outcome d) { promiseOut(c.queryLearningsWithIds({6}), d); },
       "GET", "/api/v1/lexio/learning/", {{"ids", "6"}}, {}, envelope(Json::array()), {{"value", Json::array()}}},
      {"vocabulariesWithIds", [](LumAPIClient& c, Outcome d) { promiseOut(c.vocabulariesWithIds({7}), d); }, "GET",
       "/api/v1/lexio/vocabulary/", {{"ids", "7"}, {"version", "2"}}, {}, envelope({{"id", 7}}), {{"error", -998}}},
      {"myApplet stores the status", [](LumAPIClient& c, Outcome d) { c.myApplet("collins", modelOut<LMUserApplet>(d)); },
       "GET", "/api/v1/market/userapplet/applet/collins/", {}, {},
       envelope({{"user_applet", status}, {"buy_records", Json::array()}}),
       {{"model", {{"user_applet", status}, {"buy_records", Json::array()}}}, {"error", nullptr}},
       [] { EXPECT_EQ(LMUserInfoStore::appletsStatus().count("collins"), 1u); }},
      {"myApplet code name is one segment",
       [](LumAPIClient& c, Outcome d) { c.myApplet("../a?b", modelOut<LMUserApplet>(d)); }, "GET",
       "/api/v1/market/userapplet/applet/..%2Fa%3Fb/", {}, {}, envelope("not a record"),
       {{"model", nullptr}, {"error", -998}}},
      {"myApplet wrong shape", [](LumAPIClient& c, Outcome d) { c.myApplet("roots", modelOut<LMUserApplet>(d)); },
       "GET", "/api/v1/market/userapplet/applet/roots/", {}, {}, envelope({{"user_applet", "x"}}),
       {{"model", nullptr}, {"error", -998}}},
      {"userAppletsWithUserID", [](LumAPIClient& c, Outcome d) { promiseOut(c.userAppletsWithUserID("42"), d); },
       "GET", "/api/v1/market/userapplet/42/", {}, {}, envelope(Json::array({status})), {{"value", Json::array({status})}}},
      {"pricesForApplet", [](LumAPIClient& c, Outcome d) { c.pricesForApplet("a&b", true, modelOut<LMPrice>(d)); },
       "GET", "/api/v1/market/applet/price/", {{"iap", "1"}, {"code", "a&b"}}, {},
       envelope(Json::array({{{"id", 1}, {"price", 30}}})),
       {{"model", Json::array({{{"id", 1}, {"price", 30.0}}})}, {"error", nullptr}}},
      {"setDisable", [](LumAPIClient& c, Outcome d) { c.setDisable(1, appletWithId(77), modelOut<LMAppletStatus>(d)); },
       "PUT", "/api/v1/market/userapplet/id/77/", {}, {{"disable", "1"}},
       envelope({{"id", 77}, {"code_name", "roots"}, {"state", 3}}),
       {{"model", {{"id", 77}, {"code_name", "roots"}, {"state", 3}}}, {"error", nullptr}},
       [] { EXPECT_EQ(LMUserInfoStore::appletsStatus().at("roots").state, 3); }},
      {"changeAppletState undecodable",
       [](LumAPIClient& c, Outcome d) { c.changeAppletState(0, 78, modelOut<LMAppletStatus>(d)); }, "PUT",
       "/api/v1/market/userapplet/id/78/", {}, {{"disable", "0"}}, envelope(Json::array({1})),
       {{"model", nullptr}, {"error", -998}}},
      {"buyAppletWithCodeName", [](LumAPIClient& c, Outcome d) { c.buyAppletWithCodeName("oxford", "9", dataOut(d)); },
       "POST", "/api/v1/market/oxford/buy/", {}, {{"price_id", "9"}}, envelope({{"ok", true}}),
       {{"data", {{"ok", true}}}, {"error", nullptr}}},
  };
  // Each row scripts its own route just before its call. The request count is taken first, so the
  // checks below can insist on exactly one new request and read it as the last one recorded.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service_.on(row.method, row.path, ScriptedResponse{200, {}, row.reply});
    const size_t sent = service_.requestCount();
    EXPECT_EQ(run(row.call), row.expected);
    auto requests = service_.requests();
    ASSERT_EQ(requests.size(), sent + 1);
    const auto& r = requests.back();
    EXPECT_EQ(r.method, row.method);
    EXPECT_EQ(r.path, row.path);
    EXPECT_EQ(sorted(r.queryParams), sorted(row.query));
    EXPECT_EQ(sorted(r.formFields), sorted(row.form));
    // The after check runs only once the request matched, for example to confirm that the applet
    // store was updated under the returned code name.
    if (row.after) row.after();
  }
}

// Every case is missing an input the endpoint needs and must answer -1000 without any network
// traffic. autocompleteWord and translateWord also return no task in that case.
TEST_F(VocabularyEndpointsTest, MissingArgumentsAnswerAtOnce) {
  struct Case {
    std::string name;
    std::function<void(LumAPIClient&, Outcome)> call;
  };
  const std::vector<Case> cases = {
      {"searchWord empty", [](LumAPIClient& c, Outcome d) { c.searchWord("", modelOut<LMVocabulary>(d)); }},
      {"examples without id", [](LumAPIClient& c, Outcome d) { c.examplesForVocab(std::nullopt, modelOut<LMExample>(d)); }},
      {"addWord without id", [](LumAPIClient& c, Outcome d) { c.addWord(LMVocabulary{}, dataOut(d)); }},
      {"iForgot without learning id", [](LumAPIClient& c, Outcome d) { c.iForgot(LMVocabulary{}, dataOut(d)); }},
      {"applySenseId without learning", [](LumAPIClient& c, Outcome d) { c.applySenseId(1, std::nullopt, dataOut(d)); }},
      {"myApplet empty", [](LumAPIClient& c, Outcome d) { c.myApplet("", modelOut<LMUserApplet>(d)); }},
      {"prices empty", [](LumAPIClient& c, Outcome d) { c.pricesForApplet("", false, modelOut<LMPrice>(d)); }},
      {"setDisable without user applet",
       [](LumAPIClient& c, Outcome d) { c.setDisable(1, LMUserApplet{}, modelOut<LMAppletStatus>(d)); }},
      {"setDisable without its id",
       [](LumAPIClient& c, Outcome d) { c.setDisable(1, appletWithId(std::nullopt), modelOut<LMAppletStatus>(d)); }},
      {"buy without price", [](LumAPIClient& c, Outcome d) { c.buyAppletWithCodeName("roots", "", dataOut(d)); }},
      {"autocomplete empty",
       [](LumAPIClient& c, Outcome d) { EXPECT_EQ(c.autocompleteWord("", modelOut<LumAutocompleteResult>(d)), nullptr); }},
      {"translate empty",
       [](LumAPIClient& c, Outcome d) { EXPECT_EQ(c.translateWord("", modelOut<LumTranslateResult>(d)), nullptr); }},
      {"ids empty", [](LumAPIClient& c, Outcome d) { promiseOut(c.vocabulariesWithIds({}), d); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> outcomes;
    c.call(*client(), [&](Json o) { outcomes.push_back(std::move(o)); });
    // There is no waitFor here. Draining the main queue alone must deliver the answer, which shows
    // the client answered without a round trip to the double.
    MainQueue::shared()->drain();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]["error"], -1000);
  }
  // Across all the cases, the double recorded no request.
  EXPECT_EQ(service_.requestCount(), 0u);
}

// translateWord returns a task handle. The word "hello world" reaches the double as the word query
// parameter with its space intact.
TEST_F(VocabularyEndpointsTest, TaskFormsDecodeTheirModelAndCanBeCancelled) {
  service_.on("GET", "/api/v1/lexio/vocabulary/trans/",
              ScriptedResponse{200, {}, envelope({{"translated", "你好"}, {"defns", Json::array({{{"id", 1}}})}})});
  std::optional<Json> outcome;
  auto task = client()->translateWord("hello world", modelOut<LumTranslateResult>([&](Json o) { outcome = o; }));
  ASSERT_TRUE(task);
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, (Json{{"model", {{"translated", "你好"}, {"defns", Json::array({{{"id", 1}}})}}}, {"error", nullptr}}));
  EXPECT_EQ(service_.requests().back().queryParam("word"), "hello world");

  // A decoding error wins over the model.
  service_.on("GET", "/api/v1/lexio/vocabulary/trans/",
              ScriptedResponse{200, {}, envelope({{"translated", "x"}, {"defns", 3}})});
  // The outcome is cleared before each new call, so the next waitFor only sees that call's answer.
  outcome.reset();
  client()->translateWord("x", modelOut<LumTranslateResult>([&](Json o) { outcome = o; }));
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  EXPECT_EQ((*outcome)["model"], nullptr);
  EXPECT_NE((*outcome)["error"], nullptr);

  service_.on("GET", "/api/v1/lexio/vocabulary/search/",
              ScriptedResponse{200, {}, envelope(Json::array({{{"word", "hello"}, {"defn", "int. 你好"}}}))});
  outcome.reset();
  client()->autocompleteWord("hel", modelOut<LumAutocompleteResult>([&](Json o) { outcome = o; }));
  ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
  EXPECT_EQ((*outcome)["model"], Json::array({{{"word", "hello"}, {"defn", "int. 你好"}}}));

  // A superseded request is cancelled: its completion hears -999, once.
  ScriptedResponse slow{200, {}, envelope(Json::array())};
  // The 3000 ms delay keeps the request in flight long enough for cancel to act before any reply.
  slow.delay = std::chrono::milliseconds(3000);
  service_.on("GET", "/api/v1/lexio/vocabulary/search/", slow);
  std::vector<Json> outcomes;
  auto superseded = client()->autocompleteWord("hell", modelOut<LumAutocompleteResult>([&](Json o) { outcomes.push_back(o); }));
  ASSERT_TRUE(superseded);
  superseded->cancel();
  ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
  MainQueue::shared()->drain();
  // The main queue was drained before this size check, so a late second completion from the
  // cancelled task would be caught.
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0]["error"], -999);
}

}  // namespace
}  // namespace lum
