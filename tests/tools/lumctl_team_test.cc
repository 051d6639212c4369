// `lumctl team` over the service double: the request each subcommand sends,
// the JSON it prints and its exit status.
#include <gtest/gtest.h>

#include <string>

#include "lum/platform/json.h"
#include "support/lumctl_run.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

TEST(LumctlTeamTest, SubcommandsSendTheirRequests) {
  test::TempDir dir;
  test::ServiceDouble service;
  const std::string settings = test::writeLumctlSettings(dir, service.settings().root());
  // Builds the success envelope from Json, so data can be any value, including null.
  auto reply = [](const Json& data) { return test::ScriptedResponse{200, {}, toJsonText(Json{{"status_code", 0}, {"data", data}})}; };
  const std::string lumctl = "--settings " + settings + " team ";

  service.on("GET", "/api/v1/team/", reply({{"total", 21}, {"teams", Json::array({{{"id", 3}, {"name", "早起"}}})}}));
  auto list = test::runLumctl(lumctl + "list --rank --page 2");
  EXPECT_EQ(list.status, 0) << list.out;
  auto printed = parseJson(list.out);
  ASSERT_TRUE(printed) << list.out;
  EXPECT_EQ((*printed)["total"], 21);
  EXPECT_EQ((*printed)["objects"][0]["name"], "早起");
  // The request query holds the rank flag, then page 2, then an ipp of 20 that the command adds.
  EXPECT_EQ(service.requests().back().query, "rank&page=2&ipp=20");

  service.on("POST", "/api/v1/team/3/member/", reply(nullptr));
  // The quoted key reaches the service whole as privy_code, space included.
  EXPECT_EQ(test::runLumctl(lumctl + "join 3 'k 3y'").status, 0);
  EXPECT_EQ(service.requests().back().formField("privy_code"), "k 3y");

  service.on("DELETE", "/api/v1/team/3/member/",
             test::ScriptedResponse{200, {}, R"({"status_code":404,"msg":"不是小组成员"})"});
  auto quit = test::runLumctl(lumctl + "quit 3");
  EXPECT_EQ(quit.status, 1);
  // The service's msg text appears in the output of the failed quit.
  EXPECT_NE(quit.out.find("不是小组成员"), std::string::npos) << quit.out;

  const size_t sent = service.requestCount();
  // No subcommand, page 0, create without or with a bad type, join without a team, an unknown
  // subcommand and an extra argument all exit 2 without sending.
  for (const char* bad : {"", "list --page 0", "create", "create x --type 5", "join", "frobnicate", "show 1 2"}) {
    EXPECT_EQ(test::runLumctl(lumctl + bad).status, 2) << bad;
  }
  EXPECT_EQ(service.requestCount(), sent);
}

}  // namespace
}  // namespace lum
