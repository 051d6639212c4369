/*
 * Runs lumctl with a settings file that merges the base settings with those of a service double.
 * `request` prints one JSON object holding data and error, and exits 0 on success and 1 on a
 * service error. Usage faults and missing settings exit 2, and without settings or an API host
 * nothing is sent. `identity` prints the headers and the client identity text. `route` prints the
 * routing decision for a URL, and `open` prints what was shown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "lum/platform/json.h"
#include "support/lumctl_run.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

using test::ToolRun;

// withStderr adds stderr to the captured output.
ToolRun run(const std::string& args, bool withStderr = false) { return test::runLumctl(args, withStderr); }

class LumctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json root = test::baseSettings(dir_.path().string());
    root.merge_patch(service_.settings().root());
    settingsFile_ = dir_.file("settings.json");
    std::ofstream(settingsFile_) << toJsonText(root);
  }
  test::TempDir dir_;
  test::ServiceDouble service_;
  std::string settingsFile_;
};

TEST_F(LumctlTest, RequestPrintsOneJsonObjectAndExitStatus) {
  service_.on("POST", "/api/v1/accounts/login/", test::ScriptedResponse{200, {}, R"({"status_code":0,"data":{"id":3}})"});
  service_.on("GET", "/api/v1/users/me/", test::ScriptedResponse{200, {}, R"({"status_code":401,"msg":"请登录"})"});

  // A lower-case method is accepted. --param splits at the first '=', so "a&b" arrives as the
  // whole value of q.
  ToolRun ok = run("--settings " + settingsFile_ + " request post /api/v1/accounts/login/ --param username=ann --param 'q=a&b'");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(parseJson(ok.out), (Json{{"data", {{"id", 3}}}, {"error", nullptr}}));
  auto recorded = service_.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].formField("q"), "a&b");

  ToolRun failed = run("--settings " + settingsFile_ + " request GET /api/v1/users/me/");
  EXPECT_EQ(failed.status, 1);
  // A non-zero status_code becomes an error with the network domain, that code and the service's
  // msg as description.
  EXPECT_EQ(parseJson(failed.out),
            (Json{{"data", nullptr},
                  {"error", {{"domain", "com.lumio.error.network"}, {"code", 401}, {"description", "请登录"}}}}));
}

TEST_F(LumctlTest, UsageErrorsAndIdentity) {
  EXPECT_EQ(run("").status, 2);
  // An unknown method, a --param without '=' and a missing settings file are all usage errors.
  EXPECT_EQ(run("--settings " + settingsFile_ + " request FETCH /x").status, 2);
  EXPECT_EQ(run("--settings " + settingsFile_ + " request GET /x --param novalue").status, 2);
  EXPECT_EQ(run("--settings " + dir_.file("missing.json") + " identity").status, 2);
  ToolRun id = run("--settings " + settingsFile_ + " identity");
  EXPECT_EQ(id.status, 0);
  auto parsed = parseJson(id.out);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["headers"]["X-Appname"], "lexio");
  // The identity text joins app, system, device and API parts drawn from the base settings.
  EXPECT_EQ((*parsed)["identity"],
            "lumAgent/1.1 iOS/9.3.2 com.lumio.lexio/2.1_rv:345 channel/0 Apple/iPhone_6 Frontend/1.2 api/2.3");
}

TEST_F(LumctlTest, WithoutSettingsItSaysSoAndSendsNothing) {
  for (const char* command : {"identity", "request GET /api/v1/users/me/"}) {
    ToolRun r = run(command, true);
    EXPECT_EQ(r.status, 2) << command;
    // The message names the missing file, both ways to give one and the example file.
    for (const char* named : {"no settings file", "--settings", "LUM_SETTINGS", "docs/settings.example.json"}) {
      EXPECT_NE(r.out.find(named), std::string::npos) << command << ": " << r.out;
    }
    EXPECT_EQ(r.out.find("https://"), std::string::npos) << r.out;
  }

  // Settings without an API host: a settings error, never a request to "https://".
  Json root = test::baseSettings(dir_.path().string());
  root.merge_patch(service_.settings().root());
  // Removing only the API host shows that this case is a settings error of its own.
  root["service"].erase("apiHost");
  const std::string noHost = dir_.file("no-host.json");
  std::ofstream(noHost) << toJsonText(root);
  ToolRun r = run("--settings " + noHost + " request GET /api/v1/users/me/", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("no API host"), std::string::npos) << r.out;
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(LumctlTest, RoutePrintsTheDecision) {
  struct Case {
    std::string url;
    int status;
    Json expected;
  };
  // The host must match exactly, so a longer host ending in something else is refused. The query
  // is ignored, and only threadId reaches the arguments. A non-numeric userId still matches its
  // pattern but has no arguments and exits 1.
  const Case cases[] = {
      {"https://www.lumio.test/team/thread/12/345/?x=1", 0,
       {{"routable", true}, {"pattern", "/team/thread/:teamId/:threadId/"}, {"operation", "openThreadForThreadId"},
        {"arguments", {{"threadId", 345}}}}},
      {"https://www.lumio.test.evil.example/team/thread/12/345/", 1,
       {{"routable", false}, {"reason", "the host \"www.lumio.test.evil.example\" is not one of the service's"}}},
      {"https://www.lumio.test/checkin/user/1x/", 1,
       {{"routable", true}, {"pattern", "/checkin/user/:userId/"}, {"operation", "openUserPunchNotesForUserId"},
        {"arguments", Json::object()}, {"reason", "userId is not a whole number in range"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ToolRun r = run("--settings " + settingsFile_ + " route '" + c.url + "'");
    EXPECT_EQ(r.status, c.status);
    Json expected = c.expected;
    // Each expected object also echoes the URL it was given.
    expected["url"] = c.url;
    EXPECT_EQ(parseJson(r.out), expected);
  }
  // route without a URL is a usage error.
  EXPECT_EQ(run("--settings " + settingsFile_ + " route").status, 2);
}

TEST_F(LumctlTest, OpenPrintsWhatWasShown) {
  // The double answers for user 5, the user named by the progress link below.
  service_.on("GET", "/api/v1/common/user/5",
              test::ScriptedResponse{200, {}, R"({"status_code":0,"data":{"id":5,"username":"ann"}})"});
  struct Case {
    std::string url;
    std::vector<std::string> shown;
  };
  // A foreign host is opened as is, and a service path with no route gets a web page. Every case
  // exits 0.
  const Case cases[] = {
      {"https://www.lumio.test/team/thread/12/345/",
       {R"(push LCThreadViewController {"threadId":345} on UINavigationController (animated))"}},
      {"https://www.lumio.test/lexio/review/progress/5",
       {R"(push LumStudyRoom.ProfileViewController {"userId":5} on UINavigationController (animated))"}},
      {"https://evil.example/team/thread/12/345/", {"open https://evil.example/team/thread/12/345/"}},
      {"https://www.lumio.test/about/",
       {R"(push LumWebviewPage {"url":"https://www.lumio.test/about/"} on UINavigationController (animated))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ToolRun r = run("--settings " + settingsFile_ + " open '" + c.url + "'");
    EXPECT_EQ(r.status, 0);
    auto parsed = parseJson(r.out);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["shown"], Json(c.shown));
  }
}

}  // namespace
}  // namespace lum
