/*
 * Tests the public IP lookup. It checks how a service body becomes either information or an error.
 * It also runs a round trip against the service double, checking that the completion runs on the
 * utility's own queue and carries a log entry.
 */
#include "lum/dnspod/lm_ip_address_utility.h"

#include <gtest/gtest.h>

#include "lum/platform/main_queue.h"
#include "support/service_double.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

TEST(LMIPAddressUtilityTest, InterpretsTheServiceAnswer) {
  struct Case {
    const char* body;
    std::optional<Json> information;
    std::optional<int64_t> code;
    const char* description;
  };
  // Only a numeric code of 0 with data yields information. A string "0", a non-zero code or a
  // missing code give error 1, described by a string data value as is or by other data as compact
  // JSON. An empty body is error 0, and a body that is not JSON is error 1.
  const Case cases[] = {
      {R"({"code":0,"data":{"ip":"1.2.3.4","city":"杭州"}})", Json{{"ip", "1.2.3.4"}, {"city", "杭州"}}, {}, ""},
      {R"({"code":"0","data":1})", std::nullopt, 1, "1"},
      {R"({"code":1,"data":"invaild ip."})", std::nullopt, 1, "invaild ip."},
      {R"({"data":{"a":1}})", std::nullopt, 1, R"({"a":1})"},
      {"", std::nullopt, 0, "server empty response"},
      {"<html>", std::nullopt, 1, "parse json error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::optional<Json> information;
    OptionalError error;
    LMIPAddressUtility::interpretBody(c.body, information, error);
    EXPECT_EQ(information, c.information);
    // An error is expected exactly when the case lists a code.
    ASSERT_EQ(error.has_value(), c.code.has_value());
    if (!error) continue;
    EXPECT_EQ(error->domain, LMIPAddressUtilityErrorDomain);
    EXPECT_EQ(error->code, *c.code);
    EXPECT_EQ(error->localizedDescription(), c.description);
  }
}

TEST(LMIPAddressUtilityTest, AsksAboutMyIpAndAnswersOnItsQueueWithALogEntry) {
  test::TempDir dir;
  test::ServiceDouble service;
  Json root = test::baseSettings(dir.path().string());
  // Routes the lookup host to the double.
  root.merge_patch(service.settings({"ipinfo.lumio.test"}).root());
  test::ScopedSettings settings(root);
  service.on("GET", "/service/getIpInfo.php",
             test::ScriptedResponse{200, {}, R"({"code":0,"data":{"ip":"9.9.9.9"}})"});

  std::atomic<bool> done{false};
  bool onQueue = false;
  Json log;
  LMIPAddressUtility::getIpAddressCompletion([&](const std::optional<Json>& information, const OptionalError& error,
                                                 const Json& entry) {
    // Read inside the completion, because only there can the queue be current.
    onQueue = LMIPAddressUtility::defaultUtility()->queue()->isCurrent();
    EXPECT_FALSE(error);
    EXPECT_EQ(information, (Json{{"ip", "9.9.9.9"}}));
    log = entry;
    done = true;
  });
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(onQueue);
  // The log entry nests the whole information object under "ip".
  EXPECT_EQ(log, (Json{{"ip", {{"ip", "9.9.9.9"}}}}));
  EXPECT_EQ(service.requests().at(0).queryParam("ip"), "myip");

  // A transport failure reaches the log entry by its description.
  done = false;
  // Re-registering the route replaces the earlier answer; the empty body becomes the "server empty
  // response" error.
  service.on("GET", "/service/getIpInfo.php", test::ScriptedResponse{200, {}, ""});
  LMIPAddressUtility::getIpAddressCompletion(
      [&](const std::optional<Json>& information, const OptionalError& error, const Json& entry) {
        EXPECT_FALSE(information);
        EXPECT_TRUE(error);
        log = entry;
        done = true;
      });
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
  // Errors are logged under get_ip_error with their description instead of under ip.
  EXPECT_EQ(log, (Json{{"get_ip_error", "server empty response"}}));
}

}  // namespace
}  // namespace lum
