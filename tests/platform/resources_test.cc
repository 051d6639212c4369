/*
 * Tests the localized-string and format helpers. The shipped table must hold every key the screens
 * look up, and an absent key gives the caller's default. Settings may point at another resource
 * folder, and a missing or malformed table falls back to defaults with a logged reason. The table
 * is read once until the singletons are reset. Each test installs its settings through
 * InstalledSettings, which resets singletons before installing, so a table loaded under an earlier
 * test's settings is never reused. The format tests check how positional and numbered placeholders
 * are filled from string arguments.
 */
#include "lum/platform/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lum/platform/json.h"
#include "lum/platform/log.h"
#include "lum/platform/settings.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Installs settings for one test and starts and ends it with fresh singletons.
class InstalledSettings {
 public:
  // The reset comes first so any table cached under earlier settings is dropped, and the next
  // lookup reads with these settings.
  explicit InstalledSettings(Json root) {
    resetSingletons();
    Settings::install(std::make_shared<const Settings>(std::move(root)));
  }
  // Resetting, then uninstalling, leaves the next test with no cached table and no installed
  // settings.
  ~InstalledSettings() {
    resetSingletons();
    Settings::install(nullptr);
  }
  // Copying is disabled, since a copy's destructor would reset and uninstall a second time.
  InstalledSettings(const InstalledSettings&) = delete;
  InstalledSettings& operator=(const InstalledSettings&) = delete;
};

// Creates the zh-Hans folder if needed. Binary mode writes the text's bytes with no newline
// translation.
void writeTable(const test::TempDir& dir, const std::string& text) {
  std::filesystem::create_directories(dir.path() / "zh-Hans");
  std::ofstream(dir.file("zh-Hans/Localizable.json"), std::ios::binary) << text;
}

TEST(LocalizedStringTest, TheShippedTableHoldsEveryKeyTheScreensLookUp) {
  // These settings name no resourceDirectory, so lookups use the shipped table.
  InstalledSettings settings(Json::object());
  const char* keys[] = {
      "feedback_nocontent_warning", "feedback_success", "reply_success", "faq_search_result_format",
      "faq_search_no_result", "forum_slug_uses", "forum_slug_quora", "post_time_month", "post_time_day",
      "lectra_plan_title", "auris_plan_title", "phrasa_plan_title", "common_plan_condition_format",
      "lectra_plan_condition_2", "lectra_plan_condition_5", "auris_plan_condition_5", "phrasa_plan_condition_4",
      "common_plan_unit", "common_plan_buy", "common_plan_recharge", "common_plan_menu_exit",
      "common_plan_exit_alert_confirm_format", "common_plan_exit_alert_confirm", "lumio_apps_cancel",
      "edit_punch_note_successfully", "purchase_loading_fetch", "purchase_loading_purchase", "purchase_success",
      "purchase_forbidden", "purchase_result_success", "coin_purchase_iap_notice", "coin_promotion_remain_coins",
      "message_edit_norecipient_warning", "message_edit_nosubject_warning", "message_edit_nocontent_warning",
      "team_quit_success", "share_view_copy_link_copied", "share_error", "share_failed", "share_success",
      "share_display_name_weibo", "share_display_name_qzone", "share_display_name_wechat_timeline",
      "share_display_name_wechat_session", "applet_title_roots", "applet_title_affix", "applet_title_collins",
      "badge_wall_nav_title", "badge_team_weekly_point", "punch_task_open_lectra", "title_forum_home",
  };
  for (const char* key : keys) {
    auto text = LMResourceHelper::localizedStringIfPresent(key);
    ASSERT_TRUE(text.has_value()) << key;
    EXPECT_FALSE(text->empty()) << key;
    // Once a key is present, the fallback argument has no effect.
    EXPECT_EQ(LMResourceHelper::localizedString(key, "fallback"), *text);
  }
  EXPECT_EQ(LMResourceHelper::localizedString("post_time_month"), "月");
  EXPECT_EQ(LMResourceHelper::localizedString("post_time_day"), "日");
  // Formats keep a placeholder for every value the screens fill in.
  EXPECT_NE(LMResourceHelper::localizedString("faq_search_result_format").find("%@"), std::string::npos);
  EXPECT_NE(LMResourceHelper::localizedString("coin_promotion_remain_coins").find("${num}"), std::string::npos);
  EXPECT_NE(LMResourceHelper::localizedString("coin_purchase_iap_notice").find("${appname}"), std::string::npos);
}

TEST(LocalizedStringTest, AnAbsentKeyGivesTheDefault) {
  InstalledSettings settings(Json::object());
  // Without a default argument, an absent key yields the empty string.
  EXPECT_EQ(LMResourceHelper::localizedString("forum_slug_no_such_forum"), "");
  EXPECT_EQ(LMResourceHelper::localizedString("forum_slug_no_such_forum", "Title"), "Title");
  EXPECT_FALSE(LMResourceHelper::localizedStringIfPresent("forum_slug_no_such_forum").has_value());
}

TEST(LocalizedStringTest, TheSettingsMayNameAnotherResourceFolder) {
  test::TempDir dir;
  writeTable(dir, R"({"feedback_success": "已收到", "broken": 5})");
  LogCapture log;
  // The trailing slash given in the settings is expected to be dropped by resourceDirectory().
  InstalledSettings settings(Json{{"resourceDirectory", dir.path().string() + "/"}});
  EXPECT_EQ(LMResourceHelper::resourceDirectory(), dir.path().string());
  // A resource path with a leading slash is joined to the folder without doubling the separator.
  EXPECT_EQ(LMResourceHelper::pathForResource("/zh-Hans/Localizable.json"), dir.file("zh-Hans/Localizable.json"));
  EXPECT_EQ(LMResourceHelper::localizedString("feedback_success"), "已收到");
  // A non-string value counts as absent, so the default wins and the log names the key.
  EXPECT_EQ(LMResourceHelper::localizedString("broken", "d"), "d");
  EXPECT_TRUE(log.contains("\"broken\""));
  // This key is in the shipped table but not in the folder's table, yet the default comes back, so
  // the named folder replaces the shipped table instead of adding to it.
  EXPECT_EQ(LMResourceHelper::localizedString("reply_success", "d"), "d");
}

TEST(LocalizedStringTest, AMissingOrMalformedTableFallsBackToDefaultsWithAReason) {
  test::TempDir dir;
  {
    LogCapture log;
    InstalledSettings settings(Json{{"resourceDirectory", dir.path().string()}});
    EXPECT_EQ(LMResourceHelper::localizedString("feedback_success", "d"), "d");
    // No table file exists in the folder yet, and the logged reason says so.
    EXPECT_TRUE(log.contains("cannot read"));
  }
  // Writes JSON cut off after the first key, which the next block must reject.
  writeTable(dir, "{\"feedback_success\": ");
  {
    LogCapture log;
    InstalledSettings settings(Json{{"resourceDirectory", dir.path().string()}});
    EXPECT_EQ(LMResourceHelper::localizedString("feedback_success", "d"), "d");
    EXPECT_TRUE(log.contains("not a JSON object"));
  }
}

TEST(LocalizedStringTest, TheTableIsReadOnceEvenWhenManyThreadsAskFirst) {
  test::TempDir dir;
  writeTable(dir, R"({"k": "v"})");
  LogCapture log;
  InstalledSettings settings(Json{{"resourceDirectory", dir.path().string()}});
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = LMResourceHelper::localizedString("k"); });
  for (auto& t : threads) t.join();
  for (const auto& text : seen) EXPECT_EQ(text, "v");

  // Later changes to the file are not seen until the singletons are reset.
  writeTable(dir, R"({"k": "changed"})");
  // The file changed but the cached table is still served.
  EXPECT_EQ(LMResourceHelper::localizedString("k"), "v");
  resetSingletons();
  EXPECT_EQ(LMResourceHelper::localizedString("k"), "changed");
}

TEST(ResourceFormatTest, FillsPlatformStyleConversions) {
  struct Case {
    const char* format;
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {"共找到 %@ 条相关内容", {"3"}, "共找到 3 条相关内容"},
      {"%@_plan_condition_%ld", {"lectra", "2"}, "lectra_plan_condition_2"},
      {"M%@d%@, HH:mm", {"月", "日"}, "M月d日, HH:mm"},
      {"%2$@ then %1$@", {"a", "b"}, "b then a"},
      {"%02lu:%02lu", {"07", "30"}, "07:30"},
      {"100%% done", {}, "100% done"},
      {"%@ and %@", {"only"}, "only and "},
      {"ends with %", {}, "ends with %"},
      {"%y is no conversion", {"x"}, "%y is no conversion"},
      {"%lld coins, %.2f yuan, %s", {"5", "6.00", "ok"}, "5 coins, 6.00 yuan, ok"},
  };
  // %@, %ld, %lld, %s and %.2f each take the next argument as text, and %2$@ picks by position. %%
  // gives a literal %, and a missing argument becomes empty. A lone trailing % or an unknown %y is
  // left as written.
  for (const auto& c : cases) EXPECT_EQ(LMResourceHelper::format(c.format, c.arguments), c.expected) << c.format;
}

TEST(ResourceFormatTest, LocalizedFormatFillsTheTablesText) {
  test::TempDir dir;
  writeTable(dir, R"({"faq_search_result_format": "共 %@ 条"})");
  InstalledSettings settings(Json{{"resourceDirectory", dir.path().string()}});
  EXPECT_EQ(LMResourceHelper::localizedFormat("faq_search_result_format", {"21"}), "共 21 条");
  // A key absent from the table is used as the format itself, so absent_%@ becomes absent_x.
  EXPECT_EQ(LMResourceHelper::localizedFormat("absent_%@", {"x"}), "absent_x");
}

}  // namespace
}  // namespace lum
