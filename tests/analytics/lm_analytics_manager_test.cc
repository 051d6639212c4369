/*
 * Tests the analytics facade: it sets up the shared Loglum client from settings and sends register
 * events, traces and actions through it to the fixture's test logging host. The tests then read
 * back the uploaded field data to check what was sent. Calls bound for the outside analytics and
 * crash SDKs are captured by OutsideSDKRecorder and checked by name, order and arguments. A last
 * test parses a track object from JSON.
 */
#include "lum/analytics/lm_analytics_manager.h"

#include "analytics/loglum_fixture.h"
#include "lum/analytics/lum_track_object.h"
#include "lum/analytics/outside_sdks.h"
#include "lum/api/lum_api_config.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::test {
namespace {

// setUp can install an in-house variant whose bundle identifier ends in ".inhouse" before calling
// setup, so the client's codename can be checked for the suffix being stripped.
class AnalyticsManagerTest : public LoglumTest {
 protected:
  // The shared client, set up from the settings' key and secret.
  std::shared_ptr<LMLoglumClient> setUp(bool inhouse = false) {
    if (inhouse) {
      Json root = root_;
      root["app"]["bundleIdentifier"] = std::string(kTestCodename) + ".inhouse";
      Settings::install(std::make_shared<const Settings>(root));
    }
    EXPECT_TRUE(LMAnalyticsManager::setupLoglumFromSettings());
    return LMLoglumClient::sharedClient();
  }

  // Waits for the given number of uploads and returns the last app_trace entry of the latest one.
  // If the wait times out it returns an empty Json, so the at() checks that follow fail instead of
  // indexing past the upload list.
  Json lastAppTrace(size_t uploads) {
    EXPECT_TRUE(double_.waitForUploads(uploads));
    const auto all = double_.uploads();
    if (all.size() < uploads) return Json();
    const Json& list = all[uploads - 1].fieldData.at("app_trace");
    return list.at(list.size() - 1);
  }
};

// Each register call is sent at once: the first, second and third calls each produce their own
// upload. Email registration ignores the id argument, while mobile registration writes user_id as
// text and sets the client's userId. An empty email is still sent, with an empty value.
TEST_F(AnalyticsManagerTest, LogRegisterSendsTheExactFieldsAtOnce) {
  auto client = setUp(/*inhouse=*/true);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->codename(), kTestCodename);  // ".inhouse" removed
  EXPECT_EQ(client->platform(), "ios");
  EXPECT_EQ(client->userAgent(), LumAPIConfig::defaultConfig().userAgent);

  LMAnalyticsManager::logRegisterForEmail("ann+1@example.com", int64_t{5});
  Json entry = lastAppTrace(1);
  EXPECT_EQ(entry.at("screen"), "EmailRegisterViewController");
  EXPECT_EQ(entry.at("event"), "user_register");
  EXPECT_EQ(entry.at("value"), "ann+1@example.com");
  EXPECT_EQ(entry.at("backend"), "email");
  EXPECT_FALSE(entry.contains("user_id"));  // the id argument is not used

  LMAnalyticsManager::logRegisterForMobile("13800138000", int64_t{77});
  entry = lastAppTrace(2);
  EXPECT_EQ(entry.at("screen"), "MobileRegisterViewController");
  EXPECT_EQ(entry.at("value"), "13800138000");
  EXPECT_EQ(entry.at("backend"), "mobile");
  EXPECT_EQ(entry.at("user_id"), "77");
  EXPECT_EQ(client->userId(), "77");

  LMAnalyticsManager::logRegisterForEmail("", std::nullopt);
  EXPECT_EQ(lastAppTrace(3).at("value"), "");
  EXPECT_EQ(double_.rejectedCount(), 0u);
}

TEST_F(AnalyticsManagerTest, AppTraceAndActionsReachTheSharedClient) {
  auto client = setUp();
  // The first two calls only queue their entries. The third call's true flag sends all three at
  // once, so a single upload holds the trace and both read entries.
  LMAnalyticsManager::trackAppTraceWithScreen("Reader", "open", "b1", false);
  LMAnalyticsManager::trackAction("read", Json{{"i", 1}});
  LMAnalyticsManager::trackAction("read", Json{{"i", 2}}, true);
  ASSERT_TRUE(double_.waitForUploads(1));
  const Json batch = double_.uploads().at(0).fieldData;
  EXPECT_EQ(batch.at("app_trace").at(0).at("screen"), "Reader");
  EXPECT_EQ(batch.at("app_trace").at(0).at("event"), "open");
  EXPECT_EQ(batch.at("app_trace").at(0).at("value"), "b1");
  EXPECT_EQ(batch.at("read").size(), 2u);
}

// Without /loglum/appKey, setup fails and leaves no shared client. The log names the missing path
// but never the secret, and later tracking is dropped without a crash.
TEST_F(AnalyticsManagerTest, MissingKeysLeaveLoggingOffWithoutLeakingTheOther) {
  Json root = root_;
  root["loglum"].erase("appKey");
  Settings::install(std::make_shared<const Settings>(root));
  LogCapture log;
  EXPECT_FALSE(LMAnalyticsManager::setupLoglumFromSettings());
  EXPECT_FALSE(LMLoglumClient::sharedClient());
  EXPECT_TRUE(log.contains("/loglum/appKey"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(kTestSecret), std::string::npos);
  LMAnalyticsManager::trackAction("read", Json{{"i", 1}}, true);  // dropped, no crash
}

TEST_F(AnalyticsManagerTest, OutsideSDKsGetTheCallsNamed) {
  // The current user is set before the crash reporter starts, so its setUserIdentifier call gets
  // "31".
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(31));
  OutsideSDKRecorder::clear();
  LMAnalyticsManager::setupUMengWithAppKey("um-key");
  LMAnalyticsManager::setupCrashReporterWithAppId("bugly-id");
  LMAnalyticsManager::beginTrackingLongPageView("Word");
  LMAnalyticsManager::endTrackingLongPageView("Word");
  LMAnalyticsManager::trackEvent("tap");
  LMAnalyticsManager::trackEvent("buy", Json{{"plan", "a"}});
  // Changing the user later reaches the crash reporter through the main queue. Draining the queue
  // is what makes the final setUserIdentifier with "32" show up.
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(32));
  MainQueue::shared()->drain();

  const auto calls = OutsideSDKRecorder::calls();
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.sdk + "." + c.call);
  EXPECT_EQ(names, (std::vector<std::string>{"MobClick.setCrashReportEnabled", "MobClick.startWithConfigure",
                                             "MobClick.setAppVersion", "Bugly.startWithAppId",
                                             "Bugly.setUserIdentifier", "MobClick.beginLogPageView",
                                             "MobClick.endLogPageView", "MobClick.event", "MobClick.event",
                                             "Bugly.setUserIdentifier"}));
  EXPECT_EQ(calls[0].arguments.at("enabled"), false);
  EXPECT_EQ(calls[1].arguments.at("appKey"), "um-key");
  EXPECT_EQ(calls[2].arguments.at("version"), "2.1");
  EXPECT_EQ(calls[3].arguments,
            (Json{{"appId", "bugly-id"},
                  {"developmentDevice", false},
                  {"unexpectedTerminatingDetectionEnable", false},
                  {"debugMode", false}}));
  EXPECT_EQ(calls[4].arguments.at("userId"), "31");
  // calls[8] is the second MobClick.event, the one with attributes. It carries eventId and
  // attributes plus a counter of 1.
  EXPECT_EQ(calls[8].arguments, (Json{{"eventId", "buy"}, {"attributes", {{"plan", "a"}}}, {"counter", 1}}));
  EXPECT_EQ(calls[9].arguments.at("userId"), "32");
}

// The string "1024" in object_id is read as the integer 1024 and written back by json() as a
// number.
TEST(LumTrackObjectTest, ReadsObjectIdFromObjectId) {
  auto result = LumTrackObject::modelWithJSON(
      Json{{"code", "punch"}, {"object_id", "1024"}, {"share_url", "https://www.lumio.test/s/1"}});
  ASSERT_TRUE(result.model());
  const LumTrackObject& track = *result.model();
  EXPECT_EQ(track.code, "punch");
  EXPECT_EQ(track.objectId, 1024);
  EXPECT_EQ(track.shareURL, "https://www.lumio.test/s/1");
  EXPECT_EQ(track.json().at("object_id"), 1024);
}

}  // namespace
}  // namespace lum::test
