/*
 * Checks how the plan models map service JSON onto their fields, including numbers sent as text,
 * and how they report a malformed nested plan. It also checks how LMUserPlan turns a day into the
 * UTC instant that day starts in the device zone. Finally it checks how LMPlanType names each plan
 * type and finds its navigation title in the configured resource table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lum/model/plan/lm_plan.h"
#include "lum/model/plan/lm_user_plan.h"
#include "lum/model/plan/lum_user_time_zone.h"
#include "lum/model/plan/lum_user_time_zone_info.h"
#include "lum/plan/lm_plan_type.h"
#include "plan/device_scene.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

using test::utc;

TEST(PlanModelsTest, PlanReadsEveryKeyAndLeavesThePlanTypeToTheCaller) {
  // Text numbers such as "42" and "30" become integers and joined 1 becomes true. planType in the
  // reply is neither read nor written back, so it stays 0 until a caller sets it.
  auto result = LMPlan::modelWithJSON(std::string_view(R"({
      "id": "42", "name": "30天阅读", "introduction": "每天一篇", "coins": 300, "period": "30",
      "points": 5, "price": 12.5, "help_slug": "reading-plan", "joined": 1, "planType": 2})"));
  ASSERT_NE(result.model(), nullptr);
  const LMPlan& plan = *result.model();
  EXPECT_EQ(plan.objectId, 42);
  EXPECT_EQ(plan.name, "30天阅读");
  EXPECT_EQ(plan.introduction, "每天一篇");
  EXPECT_EQ(plan.coins, 300);
  EXPECT_EQ(plan.period, 30);
  EXPECT_EQ(plan.points, 5);
  EXPECT_EQ(plan.price, 12.5);
  EXPECT_EQ(plan.help_slug, "reading-plan");
  EXPECT_EQ(plan.joined, true);
  EXPECT_EQ(plan.planType, 0u);
  EXPECT_FALSE(plan.json().contains("planType"));
}

TEST(PlanModelsTest, UserPlanReadsItsKeysAndTheNestedPlan) {
  // valid_dates stays raw JSON and valid_days "28" becomes 28. The nested plan is read with
  // LMPlan's own mapping, while progress is in the reply but stays unset.
  auto result = LMUserPlan::modelWithJSON(std::string_view(R"({
      "date_expired": "2018-03-31", "used_days": 3, "valid_days": "28",
      "valid_dates": ["2018-03-01", "2018-03-02"], "finished": false, "valid": true,
      "plan": {"id": 7, "name": "听力"}, "date_joined": "2018-03-01", "status": 2,
      "share_urls": {"wechat": "https://www.lumio.test/s/1"}, "num_finished": 2, "progress": 0.5})"));
  ASSERT_NE(result.model(), nullptr);
  const LMUserPlan& userPlan = *result.model();
  EXPECT_EQ(userPlan.dateExpired, "2018-03-31");
  EXPECT_EQ(userPlan.usedDays, 3);
  EXPECT_EQ(userPlan.validDays, 28);
  EXPECT_EQ(userPlan.validDates, Json::parse(R"(["2018-03-01", "2018-03-02"])"));
  EXPECT_EQ(userPlan.finished, false);
  EXPECT_EQ(userPlan.valid, true);
  ASSERT_TRUE(userPlan.plan.has_value());
  EXPECT_EQ(userPlan.plan->objectId, 7);
  EXPECT_EQ(userPlan.plan->name, "听力");
  EXPECT_EQ(userPlan.dateJoined, "2018-03-01");
  EXPECT_EQ(userPlan.status, 2u);
  EXPECT_EQ(userPlan.share_urls["wechat"], "https://www.lumio.test/s/1");
  EXPECT_EQ(userPlan.numFinished, 2);
  EXPECT_FALSE(userPlan.progress.has_value());

  // A plan that is not an object is a malformed reply.
  Error error;
  // A nested plan of the wrong shape fails the whole parse with kModelWrongShape rather than
  // leaving plan empty.
  EXPECT_TRUE(LMUserPlan::modelWithJSON(std::string_view(R"({"plan": [1]})"), &error).isNothing());
  EXPECT_EQ(error.code, kModelWrongShape);
}

TEST(PlanModelsTest, TimeZoneRecords) {
  auto saved = LumUserTimeZone::modelWithJSON(std::string_view(R"({"timezone": "Asia/Tokyo", "utc_offset": "+09:00"})"));
  ASSERT_NE(saved.model(), nullptr);
  EXPECT_EQ(saved.model()->timezone, "Asia/Tokyo");
  EXPECT_EQ(saved.model()->utc_offset, "+09:00");
  auto found = LumUserTimeZoneInfo::modelWithJSON(std::string_view(R"({"timezone": "America/New_York"})"));
  ASSERT_NE(found.model(), nullptr);
  EXPECT_EQ(found.model()->timezone, "America/New_York");
}

class UserPlanDateTest : public test::DeviceScene {};

TEST_F(UserPlanDateTest, DateFormattingIsTheStartOfTheDayOnTheDevice) {
  placeDevice("Asia/Tokyo");
  // Local midnight as a UTC instant: Tokyo is 9 hours ahead, giving 2018-02-28 15:00 UTC, and New
  // York in March is 5 hours behind, giving 05:00. On 2018-11-04 New York's midnight is still on
  // daylight time, 4 hours behind, giving 04:00.
  EXPECT_EQ(LMUserPlan::dateFormatting("2018-03-01"), utc(2018, 2, 28, 15));
  placeDevice("America/New_York");
  EXPECT_EQ(LMUserPlan::dateFormatting("2018-03-01"), utc(2018, 3, 1, 5));
  EXPECT_EQ(LMUserPlan::dateFormatting("2018-11-04"), utc(2018, 11, 4, 4));
  // Only a bare valid day is read; a trailing space, a time part, another field order, empty text,
  // or 2018-02-29 in a non-leap year give no value.
  for (const char* bad : {"", "2018-03-01 ", "2018-02-29", "2018-03-01T00:00:00", "31/03/2018"}) {
    EXPECT_FALSE(LMUserPlan::dateFormatting(bad).has_value()) << bad;
  }
}

TEST(LMPlanTypeTest, NamesEachTypeAndNothingElse) {
  // Each name pairs with a key made by appending _consecutive, and the titles come from the base
  // settings' table. Any other type, up to UINT64_MAX, gives empty text for all three.
  test::ScopedSettings settings(test::baseSettings("/tmp/unused"));
  struct Case {
    uint64_t type;
    const char* name;
    const char* consecutive;
    const char* title;
  } cases[] = {
      {kLMPlanTypeReading, "lectra", "lectra_consecutive", "阅读计划"},
      {kLMPlanTypeListening, "auris", "auris_consecutive", "听力计划"},
      {kLMPlanTypeSentence, "phrasa", "phrasa_consecutive", "句子计划"},
      {3, "", "", ""},
      {UINT64_MAX, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(LMPlanType::stringWithPlanType(c.type), c.name);
    EXPECT_EQ(LMPlanType::consecutiveStringKeyWithPlanType(c.type), c.consecutive);
    EXPECT_EQ(LMPlanType::navigationTitleWithPlanType(c.type), c.title);
  }
}

TEST(LMPlanTypeTest, TitleFallsBackToItsKeyWhenTheTableLacksIt) {
  test::TempDir resources;
  std::filesystem::create_directories(resources.path() / "zh-Hans");
  // This table holds a title only for the listening plan, so the reading plan falls back to its
  // key, the type name followed by _plan_title.
  std::ofstream(resources.path() / "zh-Hans" / "Localizable.json") << R"({"auris_plan_title": "听力"})";
  Json root = test::baseSettings(resources.path().string());
  root["resourceDirectory"] = resources.path().string();
  test::ScopedSettings settings(root);
  EXPECT_EQ(LMPlanType::navigationTitleWithPlanType(kLMPlanTypeListening), "听力");
  EXPECT_EQ(LMPlanType::navigationTitleWithPlanType(kLMPlanTypeReading), "lectra_plan_title");
}

}  // namespace
}  // namespace lum
