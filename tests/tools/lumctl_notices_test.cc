// `lumctl notices` and `lumctl plan` over the service double: what they
// print, what they send and their exit statuses.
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

// Successful envelope around data, shared by the tests below.
test::ScriptedResponse reply(const std::string& data) {
  return test::ScriptedResponse{200, {}, R"({"status_code":0,"data":)" + data + "}"};
}

class LumctlNoticesTest : public ::testing::Test {
 protected:
  LumctlNoticesTest() {
    Json root = test::baseSettings(dir_.path().string());
    root.merge_patch(service_.settings().root());
    settings_ = dir_.file("settings.json");
    std::ofstream(settings_) << toJsonText(root);
  }
  test::ToolRun run(const std::string& args) { return test::runLumctl("--settings " + settings_ + " " + args); }
  // The last request of `method`.
  test::RecordedRequest last(const std::string& method) const {
    test::RecordedRequest found;
    for (const auto& r : service_.requests()) {
      if (r.method == method) found = r;
    }
    return found;
  }

  test::TempDir dir_;
  test::ServiceDouble service_;
  std::string settings_;
};

TEST_F(LumctlNoticesTest, ListsTheStoreOfAReleasedVersion) {
  // The version step answers status 1, the released case this test is named for.
  service_.on("GET", "/api/v1/mobile/app/version/", reply(R"({"status":1})"));
  // Three notifications: two share one event and one has no event. The expected output counts 1
  // and puts id "4" first.
  service_.on("GET", "/api/v2/notification/usernotifications/",
              reply(R"([{"id":"3","notification":{"event":"forum.mentions"}},
                        {"id":"4","notification":{"event":"forum.mentions"}},
                        {"id":"5","content":"no event"}])"));
  service_.on("GET", "/api/v2/notification/settings/", reply(R"([{"id":"1","subscribed":1}])"));
  service_.on("GET", "/api/v2/notification/broadcasts/active/", reply(R"([{"id":"1","content":"hi"}])"));
  auto ran = run("notices");
  ASSERT_EQ(ran.status, 0) << ran.out;
  auto out = parseJson(ran.out);
  ASSERT_TRUE(out) << ran.out;
  EXPECT_EQ((*out)["count"], 1);
  EXPECT_EQ((*out)["notifications"][0]["id"], "4");
  EXPECT_EQ((*out)["settings"].size(), 1u);
  EXPECT_EQ((*out)["broadcasts"][0]["content"], "hi");

  // An unreleased version lists nothing and does not ask for the list.
  service_.on("GET", "/api/v1/mobile/app/version/", reply(R"({"status":0})"));
  // Counts the list requests so far, so the unreleased run below can be shown to add none.
  const size_t lists = [&] {
    size_t n = 0;
    for (const auto& r : service_.requests()) n += r.path == "/api/v2/notification/usernotifications/";
    return n;
  }();
  ran = run("notices list");
  ASSERT_EQ(ran.status, 0) << ran.out;
  // The count is 0 even though the list route is still scripted.
  EXPECT_EQ((*parseJson(ran.out))["count"], 0);
  size_t after = 0;
  for (const auto& r : service_.requests()) after += r.path == "/api/v2/notification/usernotifications/";
  EXPECT_EQ(after, lists);
}

TEST_F(LumctlNoticesTest, MarksReadAndSwitchesKinds) {
  service_.on("POST", "/api/v2/notification/usernotifications/7/clear/", reply("null"));
  service_.on("PUT", "/api/v2/notification/settings/", reply("null"));
  EXPECT_EQ(run("notices read 7").status, 0);
  // read 7 turns into a POST on that notification's clear path.
  EXPECT_EQ(last("POST").path, "/api/v2/notification/usernotifications/7/clear/");

  auto ran = run("notices subscribe 2 off");
  EXPECT_EQ(ran.status, 0) << ran.out;
  // The PUT body is JSON with the id kept as a string and "off" sent as false.
  EXPECT_EQ(parseJson(last("PUT").body), (Json{{"notification_id", "2"}, {"subscribed", false}}));

  service_.on("PUT", "/api/v2/notification/settings/",
              test::ScriptedResponse{200, {}, R"({"status_code":400,"msg":"不能关闭"})"});
  ran = run("notices subscribe 14 off");
  // The service refusal gives exit 1 and its status_code 400 in the error.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ((*parseJson(ran.out))["error"]["code"], 400);

  // A bad on/off word, a missing id, an unknown subcommand and sign-in options on notices all exit
  // 2.
  for (const char* bad : {"notices subscribe 2 maybe", "notices read", "notices frob", "notices --user ann"}) {
    EXPECT_EQ(run(bad).status, 2) << bad;
  }
}

TEST_F(LumctlNoticesTest, PlanShowsJoinsAndQuits) {
  const std::string plan = R"({"id":2,"name":"60天进阶","price":30})";
  service_.on("GET", "/api/v1/auris/plan/", reply("[" + plan + "]"));
  service_.on("GET", "/api/v1/auris/userplan/", reply("[]"));
  // The POST answers status 1 with the plan, which the join output repeats under "joined".
  service_.on("POST", "/api/v1/lectra/userplan/", reply(R"({"status":1,"plan":)" + plan + "}"));
  service_.on("PUT", "/api/v1/lectra/userplan/", test::ScriptedResponse{200, {}, R"({"status_code":404,"msg":"未加入计划"})"});

  // The plan command is asked with argument 1, and the output holds the offers and an empty list
  // of the user's plans.
  auto ran = run("plan 1");
  ASSERT_EQ(ran.status, 0) << ran.out;
  auto out = parseJson(ran.out);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["offers"][0]["name"], "60天进阶");
  EXPECT_EQ((*out)["plans"], Json::array());
  // The last GET is the user-plan list, so it is asked after the offers.
  EXPECT_EQ(last("GET").path, "/api/v1/auris/userplan/");

  ran = run("plan join 0 2");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(last("POST").formField("plan_id"), "2");
  EXPECT_EQ((*parseJson(ran.out))["joined"][0]["status"], 1);

  // quit exits 1, a service-side failure, unlike the usage errors below, which exit 2.
  EXPECT_EQ(run("plan quit 0").status, 1);
  // Argument 3, a non-number or negative plan id, a quit without an argument and a bare plan are
  // all usage errors.
  for (const char* bad : {"plan 3", "plan join 0 x", "plan join 0 -1", "plan quit", "plan"}) {
    EXPECT_EQ(run(bad).status, 2) << bad;
  }
}

}  // namespace
}  // namespace lum
