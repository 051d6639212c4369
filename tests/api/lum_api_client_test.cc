/*
 * Checks LumAPIClient's generic request helpers against a scripted service double: block-based
 * model mapping, the promise forms fetchModel and fetchModels, the result flag, the experiment
 * membership lookup, multipart image uploads and the missing-argument error. Each test scripts
 * replies with reply() and issues its calls through the shared client. It then waits with waitFor,
 * drains the main queue where call counts matter, and checks decoded models, error codes and the
 * requests the double recorded. A non-zero status_code in a 200 reply becomes an error with that
 * code. Data of the wrong shape fails with code -998.
 */
#include "lum/api/lum_api_client.h"

#include <gtest/gtest.h>

#include "lum/model/lm_model.h"
#include "lum/platform/clock.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// A minimal model with a single optional field. keyMap names the model and maps the JSON key
// "content" onto it. objectId comes from the LMModel base and is read from "id": a string "7"
// decodes to 7.
struct TestWord : LMModel<TestWord> {
  std::optional<std::string> content;
  static KeyMap keyMap() { return {"TestWord", {field<&TestWord::content>("content")}}; }
};

class LumAPIClientTest : public test::ApiTest {
 protected:
  std::shared_ptr<LumAPIClient> client() { return LumAPIClient::sharedClient(); }
  // Each scripted reply is a 200 with no headers, so success or failure is decided only by the
  // envelope's status_code.
  void reply(const std::string& method, const std::string& path, const std::string& body) {
    service_.on(method, path, ScriptedResponse{200, {}, body});
  }
};

TEST_F(LumAPIClientTest, ModelOperationsMapOnTheMainQueue) {
  reply("GET", "/api/v1/word/one/", R"({"status_code":0,"data":{"id":"7","content":"apple"}})");
  reply("GET", "/api/v1/word/two/", R"({"status_code":0,"data":[{"id":1},{"id":2}]})");
  reply("GET", "/api/v1/word/empty/", R"({"status_code":0,"data":{}})");
  reply("GET", "/api/v1/word/fail/", R"({"status_code":12,"msg":"no"})");

  // Seen keeps one request's call count, result and error, so four requests can be checked side by
  // side.
  struct Seen {
    int calls = 0;
    ModelResult<TestWord> result;
    OptionalError error;
  } one, two, empty, fail;
  // The callback holds its Seen by reference. That only works because the test waits for all four
  // callbacks before the locals go out of scope.
  auto record = [](Seen& s) {
    return [&s](ModelResult<TestWord> r, const OptionalError& e) {
      EXPECT_TRUE(MainQueue::isMainThread());
      ++s.calls;
      s.result = std::move(r);
      s.error = e;
    };
  };
  client()->modelWithAPI<TestWord>("/api/v1/word/one/", Json(), true, record(one));
  // When data is an array, the result holds an array of two models instead of a single model.
  client()->modelWithAPI<TestWord>("/api/v1/word/two/", Json(), "id", false, record(two));
  // An empty data object yields a result with nothing in it and no error. It does not yield an
  // empty model.
  client()->modelWithMethod<TestWord>("GET", "/api/v1/word/empty/", Json(), record(empty));
  // status_code 12 gives a result with nothing in it and an error whose code is 12.
  client()->modelWithAPI<TestWord>("/api/v1/word/fail/", Json(), true, record(fail));
  ASSERT_TRUE(waitFor([&] { return one.calls && two.calls && empty.calls && fail.calls; }));
  MainQueue::shared()->drain();

  ASSERT_TRUE(one.result.model());
  EXPECT_EQ(one.result.model()->objectId, 7);
  EXPECT_EQ(one.result.model()->content, "apple");
  ASSERT_TRUE(two.result.array());
  EXPECT_EQ(two.result.array()->size(), 2u);
  EXPECT_TRUE(empty.result.isNothing());
  EXPECT_FALSE(empty.error);
  EXPECT_TRUE(fail.result.isNothing());
  EXPECT_EQ(fail.error->code, 12);
  // Each of the four callbacks ran exactly once, even after the main queue was drained.
  for (const Seen* s : {&one, &two, &empty, &fail}) EXPECT_EQ(s->calls, 1);
}

// fetchModel needs an object as data and fetchModels needs an array of objects. Each promise
// either resolves with the decoded value or rejects with an error.
TEST_F(LumAPIClientTest, PromisesMapOneModelOrAList) {
  reply("GET", "/api/v1/word/one/", R"({"status_code":0,"data":{"id":7,"content":"apple"}})");
  reply("GET", "/api/v1/word/empty/", R"({"status_code":0,"data":{}})");
  reply("GET", "/api/v1/word/list/", R"({"status_code":0,"data":"not an object"})");
  reply("GET", "/api/v1/words/", R"({"status_code":0,"data":[{"id":1},{"id":2,"content":"b"}]})");
  reply("GET", "/api/v1/words/none/", R"({"status_code":0,"data":[]})");
  reply("GET", "/api/v1/words/object/", R"({"status_code":0,"data":{"id":1}})");
  reply("GET", "/api/v1/words/bad/", R"({"status_code":0,"data":[{"id":1},3]})");
  reply("GET", "/api/v1/words/fail/", R"({"status_code":12,"msg":"no"})");

  auto one = client()->fetchModel<TestWord>("/api/v1/word/one/", 0, Json());
  auto empty = client()->fetchModel<TestWord>("/api/v1/word/empty/", 0, Json());
  auto notObject = client()->fetchModel<TestWord>("/api/v1/word/list/", 0, Json());
  auto list = client()->fetchModels<TestWord>("/api/v1/words/", 0, Json());
  auto none = client()->fetchModels<TestWord>("/api/v1/words/none/", 0, Json());
  auto object = client()->fetchModels<TestWord>("/api/v1/words/object/", 0, Json());
  auto bad = client()->fetchModels<TestWord>("/api/v1/words/bad/", 0, Json());
  auto failed = client()->fetchModels<TestWord>("/api/v1/words/fail/", 0, Json());
  ASSERT_TRUE(waitFor([&] {
    return !one.isPending() && !empty.isPending() && !notObject.isPending() && !list.isPending() &&
           !none.isPending() && !object.isPending() && !bad.isPending() && !failed.isPending();
  }));

  ASSERT_TRUE(one.value());
  EXPECT_EQ(one.value()->objectId, 7);
  EXPECT_EQ(one.value()->content, "apple");
  // An empty object is one model with nothing set, not a malformed answer.
  ASSERT_TRUE(empty.value()) << (empty.error() ? empty.error()->localizedDescription() : "");
  EXPECT_FALSE(empty.value()->objectId);
  EXPECT_FALSE(empty.value()->content);
  // String data cannot be decoded as a single model, so the promise rejects with -998.
  EXPECT_EQ(notObject.error()->code, -998);

  ASSERT_TRUE(list.value());
  ASSERT_EQ(list.value()->size(), 2u);
  EXPECT_EQ(list.value()->at(0).objectId, 1);
  EXPECT_EQ(list.value()->at(1).content, "b");
  ASSERT_TRUE(none.value());
  EXPECT_TRUE(none.value()->empty());
  // An object where a list was expected rejects with -998. A list holding a non-object element
  // fails inside model decoding and reports kModelErrorDomain instead.
  EXPECT_EQ(object.error()->code, -998);
  ASSERT_TRUE(bad.error());
  EXPECT_EQ(bad.error()->domain, kModelErrorDomain);
  EXPECT_EQ(failed.error()->code, 12);
}

// The flag passed to the block is true on failure. status 0 gives (false, no error) and status 9
// gives (true, error).
TEST_F(LumAPIClientTest, ResultFlagIsAFailureFlag) {
  reply("POST", "/api/v1/ok/", R"({"status_code":0})");
  reply("POST", "/api/v1/bad/", R"({"status_code":9,"msg":"bad"})");
  std::optional<std::pair<bool, bool>> ok, bad;
  client()->resultWithAPI("/api/v1/ok/", "POST", Json(), true,
                          [&](bool failed, const OptionalError& e) { ok = {failed, e.has_value()}; });
  client()->resultWithAPI("/api/v1/bad/", "POST", Json(), true,
                          [&](bool failed, const OptionalError& e) { bad = {failed, e.has_value()}; });
  ASSERT_TRUE(waitFor([&] { return ok && bad; }));
  EXPECT_EQ(*ok, std::make_pair(false, false));
  EXPECT_EQ(*bad, std::make_pair(true, true));
}

// The first list entry whose experiment matches the code name decides membership. "new_home" first
// appears in the control group, so the answer is false even though a later entry says experiment.
// "other" is in the experiment group, so it is true. A code name with no entry is false.
TEST_F(LumAPIClientTest, ExperimentMembershipFirstMatchDecides) {
  const std::string path = "/api/v2/experiment/user_experiment/";
  reply("GET", path,
        R"({"status_code":0,"data":[{"experiment":"other","group":"experiment"},
            {"experiment":"new_home","group":"control"},{"experiment":"new_home","group":"experiment"}]})");
  std::optional<bool> newHome, other, missing;
  client()->hasExperimentQualificationWithCodeName("new_home", [&](bool in) { newHome = in; });
  client()->hasExperimentQualificationWithCodeName("other", [&](bool in) { other = in; });
  client()->hasExperimentQualificationWithCodeName("absent", [&](bool in) { missing = in; });
  ASSERT_TRUE(waitFor([&] { return newHome && other && missing; }));
  EXPECT_FALSE(*newHome);
  EXPECT_TRUE(*other);
  EXPECT_FALSE(*missing);
  // The lookup request carries a device_id query parameter with the value checked here.
  EXPECT_EQ(service_.requests()[0].queryParam("device_id"), "6B29FC40-CA47-1067-B31D-00DD010662DA");
}

TEST_F(LumAPIClientTest, ImageUploadsAreMultipartWithTypeRules) {
  // The shared clock is pinned to 1'700'000'000'123'456 microseconds so the upload's file name is
  // predictable.
  auto clock = std::make_shared<ManualClock>(WallTime(std::chrono::microseconds(1'700'000'000'123'456)));
  Clock::setShared(clock);
  reply("POST", "/api/v1/media/image/user/upload", R"({"status_code":0,"data":{"url":"https://img/1.jpg"}})");
  reply("POST", "/api/v1/media/fail/", R"({"status_code":5,"msg":"too big"})");
  std::optional<Json> posted;
  OptionalError failed;
  int calls = 0;
  client()->uploadPostImageWithImageData("JPEGDATA", [&](const std::optional<Json>& d, const OptionalError&) {
    posted = d;
    ++calls;
  });
  // The arguments are the raw data, the path, the method, the multipart field name, the type
  // number and an optional name part.
  client()->uploadImageData("X", "/api/v1/media/fail/", "PUT", "file", 3, std::string("n"),
                            [&](const std::optional<Json>&, const OptionalError& e) {
                              failed = e;
                              ++calls;
                            });
  ASSERT_TRUE(waitFor([&] { return calls == 2; }));
  // The shared clock is cleared before the checks below, so a failing check does not leave the
  // pinned clock in place.
  Clock::setShared(nullptr);
  EXPECT_EQ(posted, (Json{{"url", "https://img/1.jpg"}}));
  // A failed upload reports code -999 rather than the envelope's status_code, and its description
  // is the envelope's msg.
  EXPECT_EQ(failed->code, -999);
  EXPECT_EQ(failed->localizedDescription(), "too big");

  auto r = service_.requests();
  ASSERT_EQ(r.size(), 2u);
  // The two uploads run at the same time, so the recorded order is not fixed and each request is
  // picked by its path.
  const auto& post = r[0].path == "/api/v1/media/image/user/upload" ? r[0] : r[1];
  const auto& other = r[0].path == "/api/v1/media/image/user/upload" ? r[1] : r[0];
  ASSERT_TRUE(post.part("image_file"));
  // The file name is the shared clock's time written as microseconds in decimal, so
  // 1'700'000'000'123'456 becomes "1700000000123456".
  EXPECT_EQ(post.part("image_file")->fileName, "1700000000123456");
  EXPECT_EQ(post.part("image_file")->contentType, "image/jpeg");
  EXPECT_EQ(post.part("image_file")->content, "JPEGDATA");
  ASSERT_TRUE(post.part("type"));
  // Post-image uploads send the type part as "2".
  EXPECT_EQ(post.part("type")->content, "2");
  EXPECT_EQ(other.method, "POST");  // the method argument is not used
  EXPECT_FALSE(other.part("type"));  // type 3 leaves "type" out
  EXPECT_EQ(other.part("name")->content, "n");
}

// missingArgumentError defaults to code -1000 with a default description. Passing a string
// replaces only the description. Building the error sends no request.
TEST_F(LumAPIClientTest, MissingArgumentAnswersAtOnceWithoutARequest) {
  Error e = LumAPIClient::missingArgumentError();
  EXPECT_EQ(e.code, -1000);
  EXPECT_EQ(e.localizedDescription(), "未知错误");
  EXPECT_EQ(LumAPIClient::missingArgumentError(std::string("缺少单词")).localizedDescription(), "缺少单词");
  EXPECT_EQ(service_.requestCount(), 0u);
}

}  // namespace
}  // namespace lum
