// `lumctl forum`, `thread` and `post` over the service double: what each
// sends and prints, and the exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lum/platform/json.h"
#include "support/lumctl_run.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

class LumctlForumTest : public ::testing::Test {
 protected:
  LumctlForumTest() {
    Json root = test::baseSettings(dir_.path().string());
    // merge_patch lets the double's settings override the base settings wherever both set a key.
    root.merge_patch(service_.settings().root());
    settings_ = dir_.file("settings.json");
    std::ofstream(settings_) << toJsonText(root);
  }
  // Scripts a successful envelope around data for one method and path.
  void on(const std::string& method, const std::string& path, const std::string& data) {
    service_.on(method, path, test::ScriptedResponse{200, {}, R"({"status_code":0,"data":)" + data + "}"});
  }
  test::ToolRun run(const std::string& args) { return test::runLumctl("--settings " + settings_ + " " + args); }

  test::TempDir dir_;
  test::ServiceDouble service_;
  std::string settings_;
};

TEST_F(LumctlForumTest, ThreadPrintsEveryPageAsStyledRuns) {
  // The handler is called per request: page 1 gets the formatted post, any other page gets a plain
  // one.
  service_.on("GET", "/api/v1/forum/thread/7/post/", [](const test::RecordedRequest& r) {
    const bool first = r.queryParam("page") == "1";
    const std::string posts = first ? R"js([{"id":1,"body":"**Hi** [there](https://x.test/)","author":{"username":"ann"}}])js"
                                    : R"([{"id":2,"body":"plain"}])";
    return test::ScriptedResponse{
        200, {}, R"({"status_code":0,"data":{"ipp":1,"total":2,"posts":)" + posts + "}}"};
  });
  auto ran = run("thread 7");
  ASSERT_EQ(ran.status, 0) << ran.out;
  auto out = parseJson(ran.out);
  ASSERT_TRUE(out) << ran.out;
  EXPECT_EQ((*out)["thread"], 7);
  EXPECT_EQ((*out)["total"], 2);
  ASSERT_EQ((*out)["posts"].size(), 2u);
  const Json& first = (*out)["posts"][0];
  EXPECT_EQ(first["author"], "ann");
  EXPECT_EQ(first["body"], "**Hi** [there](https://x.test/)");
  EXPECT_EQ(first["text"], "Hi there");
  ASSERT_GE(first["runs"].size(), 2u);
  // The first run covers "Hi", offsets 0 to 1, and is bold; the last run carries the link target.
  EXPECT_EQ(first["runs"][0]["location"], 0);
  EXPECT_EQ(first["runs"][0]["length"], 2);
  EXPECT_EQ(first["runs"][0]["attributes"]["font"]["bold"], true);
  EXPECT_EQ(first["runs"].back()["attributes"]["link"], "https://x.test/");
  EXPECT_EQ((*out)["posts"][1]["text"], "plain");
  EXPECT_EQ(service_.requests().size(), 2u);

  auto reversed = run("thread 7 --reverse");
  EXPECT_EQ(reversed.status, 0);
  // Only the last request is checked, so this pins the page-2 query: page comes first, followed by
  // the bare reverse flag.
  EXPECT_EQ(service_.requests().back().query, "page=2&reverse");
}

TEST_F(LumctlForumTest, ForumAndPostAndTheirErrors) {
  on("GET", "/api/v1/forum/", R"([{"id":1,"title":"Uses","slug":"uses"},{"id":2,"title":"Q","slug":"quora"}])");
  auto forums = run("forum");
  ASSERT_EQ(forums.status, 0) << forums.out;
  auto list = parseJson(forums.out);
  ASSERT_TRUE(list && list->size() == 2) << forums.out;
  EXPECT_EQ((*list)[0]["id"], 1);
  // The two forums differ in postEnable, and the output carries that field alongside the ids.
  EXPECT_EQ((*list)[0]["postEnable"], true);
  EXPECT_EQ((*list)[1]["postEnable"], false);

  // A null data field inside a status_code 0 envelope still counts as a successful post.
  on("POST", "/api/v1/forum/1/thread/", "null");
  auto posted = run("post 1 'My plan' '**Review** daily'");
  EXPECT_EQ(posted.status, 0) << posted.out;
  // value_or(Json()) keeps the check from dereferencing an empty optional if the output does not
  // parse.
  EXPECT_EQ(parseJson(posted.out).value_or(Json())["posted"], true);
  EXPECT_EQ(service_.requests().back().formField("title"), "My plan");
  EXPECT_EQ(service_.requests().back().formField("body"), "**Review** daily");

  service_.on("POST", "/api/v1/forum/2/thread/",
              test::ScriptedResponse{200, {}, R"({"status_code":403,"msg":"no","data":null})"});
  auto refused = run("post 2 t b");
  // A non-zero status_code in a 200 reply gives exit 1 and is printed as the error code.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(parseJson(refused.out).value_or(Json())["error"]["code"], 403);

  // The bad lines below must exit 2 without adding a request, so the count is taken first.
  const size_t sent = service_.requests().size();
  EXPECT_EQ(run("thread x").status, 2);
  EXPECT_EQ(run("post 1 only-title").status, 2);
  EXPECT_EQ(service_.requests().size(), sent);
}

}  // namespace
}  // namespace lum
