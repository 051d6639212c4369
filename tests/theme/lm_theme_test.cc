// The themes' values: the telling colours, alphas and styles of each theme,
// the values that follow the running app, look-ups by name and the colour
// texts.
#include "lum/theme/lm_theme.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lum/theme/lm_theme_dark.h"
#include "lum/theme/lm_theme_light.h"
#include "support/settings_fixture.h"

namespace lum {
namespace {

// Themes are built once per test, and the rows expect their bar and status-bar values to follow
// whatever settings are installed at call time.
class ThemeValuesTest : public ::testing::Test {
 protected:
  // Installs fresh base settings with only the bundle identifier replaced, so the next theme calls
  // see another running app.
  void runAs(const std::string& bundleIdentifier) {
    Json root = test::baseSettings(dir_.path().string());
    root["app"]["bundleIdentifier"] = bundleIdentifier;
    Settings::install(std::make_shared<const Settings>(root));
  }

  // dir_ is declared before settings_ because members are constructed in declaration order, and
  // settings_'s initializer reads dir_.path().
  test::TempDir dir_;
  test::ScopedSettings settings_{test::baseSettings(dir_.path().string())};
  LMThemeLight light_;
  LMThemeDark dark_;
};

TEST_F(ThemeValuesTest, TellingValuesOfBothThemes) {
  struct Row {
    const char* name;
    Color light;
    Color dark;
  };
  // Green is taken from the light theme itself, so the table pins which colour each name maps to
  // rather than green's own value.
  const Color green = light_.lumioGreen();
  const Row rows[] = {
      {"lumioOverlayOriginColor", Color::white(), Color::black()},
      {"lumioBackgroundColor", Color::grey(253 / 255.0), Color::grey(34 / 255.0)},
      {"lumioForegroundColor", Color::grey(230 / 255.0), Color::grey(30 / 255.0)},
      {"lumioLineColor", Color::grey(224 / 255.0), Color::grey(42 / 255.0)},
      {"lumioFontColorTitle", Color::grey(0.2), Color::grey(112 / 255.0)},
      {"lumioFontColorSummary", Color::grey(0.4), Color::grey(94 / 255.0)},
      {"lumioFontColorWhite", Color::white(), Color::white().withAlpha(0.7)},
      {"lumioFontColorHighlight", green, Color::grey(226 / 255.0)},
      {"lumioNavBarSelectionColor", Color::clear(), Color::clear()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Colours are compared exactly, so a theme value such as grey(253 / 255.0) must come out of
    // the same arithmetic as the table.
    EXPECT_EQ(light_.colorNamed(row.name), row.light);
    EXPECT_EQ(dark_.colorNamed(row.name), row.dark);
  }

  struct AlphaRow {
    const char* name;
    double light;
    double dark;
  };
  const AlphaRow alphas[] = {
      {"lumioAlpha", 0.7, 0.7},         {"lumioAlphaHigh", 0.85, 0.85},   {"lumioAlphaMid", 0.5, 0.5},
      {"lumioAlphaLow", 0.3, 0.2},      {"lumioDarkAlpha", 1.0, 0.7},     {"lumioDarkAlphaHigh", 1.0, 0.85},
      {"lumioDarkAlphaMid", 1.0, 0.5},  {"lumioDarkAlphaLow", 1.0, 0.2},
  };
  for (const AlphaRow& row : alphas) {
    SCOPED_TRACE(row.name);
    // Alphas are compared as exact doubles; on the light theme, the four lumioDark* names are
    // fully opaque at 1.0.
    EXPECT_EQ(light_.alphaNamed(row.name), row.light);
    EXPECT_EQ(dark_.alphaNamed(row.name), row.dark);
  }

  EXPECT_EQ(light_.keyboardAppearance(), kLMKeyboardAppearanceLight);
  EXPECT_EQ(dark_.keyboardAppearance(), kLMKeyboardAppearanceDark);
  EXPECT_EQ(light_.themeName(), "LMThemeLight");
  EXPECT_EQ(dark_.themeName(), "LMThemeDark");
}

TEST_F(ThemeValuesTest, BarsAndStatusBarFollowTheRunningApp) {
  struct Row {
    const char* bundleIdentifier;
    Color navigationBar;
    bool summaryTitle;  // else a white title
    Color tabBar;
    int64_t statusBar;
  };
  const Color green = light_.lumioGreen();
  const Row rows[] = {
      {"com.lumio.lexio", Color::white(), true, Color::grey(250 / 255.0), kLMStatusBarStyleDarkContent},
      {"com.lumio.lexio.inhouse", Color::white(), true, Color::grey(250 / 255.0), kLMStatusBarStyleDarkContent},
      {"com.lumio.vocara", Color::rgb255(41, 193, 146), false, Color::grey(226 / 255.0),
       kLMStatusBarStyleLightContent},
      {"com.lumio.gazetta", green, false, Color::grey(226 / 255.0), kLMStatusBarStyleLightContent},
      {"org.example.other", green, false, Color::grey(226 / 255.0), kLMStatusBarStyleLightContent},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bundleIdentifier);
    runAs(row.bundleIdentifier);
    EXPECT_EQ(light_.lumioNavigationBarColor(), row.navigationBar);
    // The title is grey(0.4), the summary grey, only in the two rows with a white bar; every other
    // app gets a white title.
    EXPECT_EQ(light_.lumioNavigationBarTitleColor(), row.summaryTitle ? Color::grey(0.4) : Color::white());
    EXPECT_EQ(light_.lumioTabBarColor(), row.tabBar);
    EXPECT_EQ(light_.statusBarStyle(), row.statusBar);
    // The dark theme is the same in every app.
    EXPECT_EQ(dark_.statusBarStyle(), kLMStatusBarStyleLightContent);
    EXPECT_EQ(dark_.lumioNavigationBarColor(), Color::grey(28 / 255.0));
  }
}

TEST_F(ThemeValuesTest, LookUpsByNameReachTheNamedValueAndNothingElse) {
  // ASSERT stops at the first listed name the dark theme cannot resolve and prints that name.
  for (std::string_view name : LMTheme::colorNames()) ASSERT_TRUE(dark_.colorNamed(name)) << name;
  for (std::string_view name : LMTheme::imageNames()) ASSERT_TRUE(dark_.imageNamed(name)) << name;
  EXPECT_EQ(dark_.colorNamed("planCellToughBorderColor"), dark_.planCellToughBorderColor());
  EXPECT_EQ(light_.colorNamed("statsBottomBackgroundColor"), light_.statsBottomBackgroundColor());
  EXPECT_EQ(dark_.imageNamed("affixIntroImage_4"), dark_.affixIntroImage_4());
  // The back image is the one checked value that has to differ between the two themes.
  EXPECT_NE(light_.lumioNavigationBackImage(), dark_.lumioNavigationBackImage());
  // Look-ups match exactly and per kind. An empty name, another case, a trailing space, an alpha
  // name, a method name and an image name outside the list all give nothing.
  for (const char* unknown : {"", "lumiogreen", "lumioGreen ", "lumioAlpha", "themeName", "collinsIntroImage_6"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(light_.colorNamed(unknown));
    EXPECT_FALSE(light_.imageNamed(unknown));
  }
  // An alpha look-up of a colour name gives nothing either.
  EXPECT_FALSE(light_.alphaNamed("lumioGreen"));
}

TEST(ColorTest, TextFormsRoundAndClamp) {
  // 0.2 × 255 = 51 = 0x33 in each channel.
  EXPECT_EQ(Color::grey(0.2).hexString(), "333333");
  // 41, 193 and 146 are 0x29, 0xC1 and 0x92, in upper-case digits.
  EXPECT_EQ(Color::rgb255(41, 193, 146).hexString(), "29C192");
  EXPECT_EQ(Color::clear().rgbaString(), "#00000000");
  // The rgba form adds alpha as a fourth byte: 0.5 × 255 = 127.5 rounds up to 128 = 0x80.
  EXPECT_EQ(Color::white().withAlpha(0.5).rgbaString(), "#FFFFFF80");
  // Out-of-range channels clamp: −0.5 becomes 00, 1.7 becomes FF, and 0.5 rounds to 80.
  EXPECT_EQ(Color::rgb(-0.5, 1.7, 0.5).hexString(), "00FF80");
  // A NaN channel prints as 00.
  EXPECT_EQ(Color::rgb(std::nan(""), 0, 0).hexString(), "000000");
}

TEST_F(ThemeValuesTest, HelpPageColoursAreSixHexDigitsOfTheTextColours) {
  // Light text grey 0.4 is 102 = 0x66, and the title grey 0.2 is 0x33.
  EXPECT_EQ(light_.helpDetailTextColorString(), "666666");
  EXPECT_EQ(light_.helpDetailTitleColorString(), "333333");
  // The dark values 94 and 112 print as 5E and 70.
  EXPECT_EQ(dark_.helpDetailTextColorString(), "5E5E5E");
  EXPECT_EQ(dark_.helpDetailTitleColorString(), "707070");
}

}  // namespace
}  // namespace lum
