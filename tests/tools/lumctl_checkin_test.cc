// `lumctl checkin` over the service double: one JSON line per answer, the
// exit status, and the check-in token never printed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lum/platform/json.h"
#include "support/lumctl_run.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Parses each output line on its own and drops lines that are not JSON, so non-JSON lines among
// the answers do not count.
std::vector<Json> lines(const std::string& out) {
  std::vector<Json> parsed;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (auto json = parseJson(line)) parsed.push_back(*json);
  }
  return parsed;
}

TEST(LumctlCheckinTest, PrintsEachAnswerAndEndsCheckedIn) {
  test::TempDir dir;
  test::ServiceDouble service;
  const std::string settings = test::writeLumctlSettings(dir, service.settings().root());
  // Wraps data in the service envelope with status_code 0, the success form.
  auto reply = [](const std::string& data) {
    return test::ScriptedResponse{200, {}, R"({"status_code":0,"data":)" + data + "}"};
  };
  service.on("GET", "/api/v1/checkin/date/", reply(R"({"session_date":"2026-12-12","token":"secret-tok"})"));
  service.on("GET", "/api/v1/checkin/", reply(R"({"checked":false,"finished":true})"));
  service.on("POST", "/api/v1/checkin/", reply(R"({"checked":true,"finished":true,"num_checkin_days":4})"));

  auto ran = test::runLumctl("--settings " + settings + " checkin --note hello");
  EXPECT_EQ(ran.status, 0) << ran.out;
  // The token from the date step must not appear anywhere in the printed output.
  EXPECT_EQ(ran.out.find("secret-tok"), std::string::npos);
  auto answers = lines(ran.out);
  ASSERT_EQ(answers.size(), 3u) << ran.out;
  EXPECT_EQ(answers[0]["step"], "sessionDate");
  EXPECT_EQ(answers[0]["data"]["session_date"], "2026-12-12");
  EXPECT_EQ(answers[1]["step"], "qualification");
  // For checked false and finished true, the qualification answer has status 2, and the run goes
  // on to the POST.
  EXPECT_EQ(answers[1]["status"], 2);
  EXPECT_EQ(answers[2]["step"], "checkin");
  EXPECT_EQ(answers[2]["data"]["num_checkin_days"], 4);
  EXPECT_TRUE(answers[2]["error"].is_null());
  // The --note value goes out as the user_note form field of the last request.
  EXPECT_EQ(service.requests().back().formField("user_note"), "hello");

  // The run below expects this later script for the same route to take over from the earlier one.
  service.on("GET", "/api/v1/checkin/", reply(R"({"checked":false,"finished":false})"));
  auto unfinished = test::runLumctl("--settings " + settings + " checkin");
  // With finished false, the qualification answer has status 1, the POST step is not printed and
  // the exit status is 1.
  EXPECT_EQ(unfinished.status, 1);
  answers = lines(unfinished.out);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1]["status"], 1);
  // This --captcha value makes lumctl exit 2.
  EXPECT_EQ(test::runLumctl("--settings " + settings + " checkin --captcha nokey").status, 2);
}

}  // namespace
}  // namespace lum
