// `lumctl theme` and `lumctl fonts` as a user runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lum/platform/json.h"
#include "lum/store/lm_user_info_store.h"
#include "support/lumctl_run.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Each test gets its own temporary directory and a settings file made by test::baseSettings for
// that directory. Every lumctl run is pointed at that file with --settings.
class LumctlThemeTest : public ::testing::Test {
 protected:
  // The file is written in the constructor body, after both members exist. dir_ is declared before
  // settingsFile_, so its default initializer can already ask dir_ for a path.
  LumctlThemeTest() { std::ofstream(settingsFile_) << toJsonText(test::baseSettings(dir_.path().string())); }

  // Returns the JSON object that lumctl prints on its last output line. Any lines before it go to
  // uiLines when that is given. A nonzero exit status or unparsable JSON records a failure, but
  // the method still returns.
  Json run(const std::string& args, std::string* uiLines = nullptr) const {
    test::ToolRun r = test::runLumctl("--settings " + settingsFile_ + " " + args);
    EXPECT_EQ(r.status, 0) << r.out;
    // The JSON object is the last line; the appearance lines come before it.
    const size_t end = r.out.empty() ? 0 : r.out.size() - 1;
    // end skips a trailing newline, so the search from end - 1 finds the newline before the last
    // line. For "a\n{}\n" (size 5): end is 4, rfind from 3 finds index 1, json is 2, the JSON text
    // is "{}\n" and uiLines is "a\n".
    const size_t lastLine = r.out.rfind('\n', end == 0 ? 0 : end - 1);
    // With no earlier newline, the whole output is taken as the JSON object and uiLines is empty.
    const size_t json = lastLine == std::string::npos ? 0 : lastLine + 1;
    if (uiLines) *uiLines = r.out.substr(0, json);
    auto parsed = parseJson(r.out.substr(json));
    EXPECT_TRUE(parsed) << r.out;
    // On a parse failure this returns a default Json, so the caller's own checks are what fail.
    return parsed.value_or(Json());
  }

  test::TempDir dir_;
  std::string settingsFile_ = dir_.file("settings.json");
};

// The first call with no argument reports the current theme. It starts as LMThemeLight.
TEST_F(LumctlThemeTest, SwitchesAndRemembersForTheSignedInUserOnly) {
  EXPECT_EQ(run("theme")["theme"], "LMThemeLight");

  // Signed out: applied for that run only.
  std::string ui;
  // While no user is signed in, the dark theme shows up in this run's constants and appearance
  // lines. The next plain "theme" call is back to light.
  Json dark = run("theme dark", &ui);
  EXPECT_EQ(dark["constants"], (Json{{"darkTheme", true}}));
  EXPECT_NE(ui.find("appearance keyboard 1"), std::string::npos) << ui;
  EXPECT_EQ(run("theme")["theme"], "LMThemeLight");

  {  // Sign in as account 7 in the same data directory.
    // The library settings are active only inside this block, long enough to store user 7 as the
    // current user in the shared data directory that later lumctl runs read.
    test::ScopedSettings library(test::baseSettings(dir_.path().string()));
    ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(7));
  }
  EXPECT_EQ(run("theme dark")["user"], 7);
  const Json shown = run("theme");
  EXPECT_EQ(shown["theme"], "LMThemeDark");
  EXPECT_EQ(shown["navigationTitle"]["color"], "#707070FF");

  // An unknown theme name is a usage error with status 2. runLumctl is called directly because run
  // expects status 0.
  EXPECT_EQ(test::runLumctl("--settings " + settingsFile_ + " theme sepia").status, 2);
}

TEST_F(LumctlThemeTest, FontsReportTheBestMatch) {
  const Json names = run("fonts");
  EXPECT_EQ(names["lumioExampleSentenceFontName"], "TimesNewRomanPSMT");
  // An absent font makes lumctl exit 1. Its whole output is then a JSON array, so it bypasses run.
  // The first entry says the font is unavailable and carries a match object.
  test::ToolRun absent = test::runLumctl("--settings " + settingsFile_ + " fonts LumioNoSuchFont-Bold");
  EXPECT_EQ(absent.status, 1);
  const auto parsed = parseJson(absent.out);
  ASSERT_TRUE(parsed && parsed->is_array()) << absent.out;
  EXPECT_EQ((*parsed)[0]["available"], false);
  EXPECT_TRUE((*parsed)[0]["match"].is_object());
}

}  // namespace
}  // namespace lum
