// The light theme. A few bar colours and the status bar style follow the
// running app of the family.
#include "lum/theme/lm_theme_light.h"

#include "lum/api/lm_global_client.h"

namespace lum {

std::string LMThemeLight::themeName() const { return kLMThemeLightName; }
// Checked on each call: Lexio gets dark-content status text, matching its white navigation bar
// below; every other app gets light content over a coloured bar.
int64_t LMThemeLight::statusBarStyle() const {
  return LMGlobalClient::isLumioLexio() ? kLMStatusBarStyleDarkContent : kLMStatusBarStyleLightContent;
}
int64_t LMThemeLight::keyboardAppearance() const { return kLMKeyboardAppearanceLight; }

// Alpha levels
double LMThemeLight::lumioAlpha() const { return 0.7; }
// The plain levels match the dark theme except low, 0.3 here against 0.2.
double LMThemeLight::lumioAlphaHigh() const { return 0.85; }
double LMThemeLight::lumioAlphaMid() const { return 0.5; }
double LMThemeLight::lumioAlphaLow() const { return 0.3; }
// All four dark levels are fully opaque here, while the dark theme ties them to the plain levels.
double LMThemeLight::lumioDarkAlpha() const { return 1.0; }
double LMThemeLight::lumioDarkAlphaHigh() const { return 1.0; }
double LMThemeLight::lumioDarkAlphaMid() const { return 1.0; }
double LMThemeLight::lumioDarkAlphaLow() const { return 1.0; }

// Base colours
Color LMThemeLight::lumioOverlayOriginColor() const { return Color::white(); }
// 253 is a near-white; the light background variant is pure white and the foreground 230 is
// darker.
Color LMThemeLight::lumioBackgroundColor() const { return Color::grey(253 / 255.0); }
Color LMThemeLight::lumioBackgroundColorLight() const { return Color::white(); }
Color LMThemeLight::lumioForegroundColor() const { return Color::grey(230 / 255.0); }
Color LMThemeLight::lumioLineColor() const { return Color::grey(224 / 255.0); }
// grey(0.7) scales to 178.5, which lround makes 179, hex B3; fractional greys need not land on the
// whole steps that the n/255.0 form gives.
Color LMThemeLight::lumioPlaceholderColor() const { return Color::grey(0.7); }
// Text greys rise from title 0.2 (51, hex 33) through 0.4 (102, 66), 0.5 (rounded to 128, 80) and
// 0.6 (153, 99) to lighter 187, so the title is darkest.
Color LMThemeLight::lumioFontColorTitle() const { return Color::grey(0.2); }
Color LMThemeLight::lumioFontColorSummary() const { return Color::grey(0.4); }
Color LMThemeLight::lumioFontColorSummary2() const { return Color::grey(0.5); }
Color LMThemeLight::lumioFontColorLight() const { return Color::grey(0.6); }
Color LMThemeLight::lumioFontColorLighter() const { return Color::grey(187 / 255.0); }
Color LMThemeLight::lumioFontColorWhite() const { return Color::white(); }
// The highlight font colour is the brand green here and a grey in the dark theme.
Color LMThemeLight::lumioFontColorHighlight() const { return lumioGreen(); }

// Bars
Color LMThemeLight::lumioNavigationBarColor() const {
  // Vocara is tested first, so if both client checks were true its green would win; Lexio gets
  // white and every other app lumioGreen.
  if (LMGlobalClient::isLumioVocara()) return Color::rgb255(41, 193, 146);
  if (LMGlobalClient::isLumioLexio()) return Color::white();
  return lumioGreen();
}
Color LMThemeLight::lumioNavigationBarTitleColor() const {
  // On Lexio's white bar the title uses the summary grey; on the coloured bars of the other apps
  // it is white.
  return LMGlobalClient::isLumioLexio() ? lumioFontColorSummary() : Color::white();
}
Color LMThemeLight::lumioWhiteImageTintColor() const { return Color::white(); }
Color LMThemeLight::lumioNavBarSelectionColor() const { return Color::clear(); }
// The selected item gets a white fill with lumioGreen text; unselected text is white at
// lumioAlpha, 0.7.
Color LMThemeLight::lumioNavBarSelectionSelectedColor() const { return Color::white(); }
Color LMThemeLight::lumioNaVbarSelectionTextColor() const { return Color::white().withAlpha(lumioAlpha()); }
Color LMThemeLight::lumioNavBarSelectionSelectedTextColor() const { return lumioGreen(); }
Color LMThemeLight::lumioShadowColor() const { return Color::black().withAlpha(0.1); }
Color LMThemeLight::lumioTabBarColor() const {
  // Lexio's tab bar is nearly white (250); other apps use 226.
  return LMGlobalClient::isLumioLexio() ? Color::grey(250 / 255.0) : Color::grey(226 / 255.0);
}
Color LMThemeLight::lumioTabBarItemColorUnSelected() const { return Color::grey(0.6); }
Color LMThemeLight::lumioTabBarItemColorSelected() const { return lumioGreen(); }
// The warning bar pairs a pale background with a stronger line and the darkest text.
Color LMThemeLight::lumioWarningBarBackgroundColor() const { return Color::rgb255(255, 248, 225); }
Color LMThemeLight::lumioWarningBarLineColor() const { return Color::rgb255(246, 222, 160); }
Color LMThemeLight::lumioWarningBarTextColor() const { return Color::rgb255(166, 124, 38); }

// Brand colours
Color LMThemeLight::lumioGreen() const { return Color::rgb255(32, 178, 129); }
// Dark green sits below lumioGreen in every channel, 24,140,101 against 32,178,129.
Color LMThemeLight::lumioDarkGreen() const { return Color::rgb255(24, 140, 101); }
// Here light green is a pale tint, lighter than the brand green, used for ease circles and the
// ongoing track.
Color LMThemeLight::lumioLightGreen() const { return Color::rgb255(205, 238, 225); }
// Pure white here, and the 226 grey in the dark theme.
Color LMThemeLight::lumioWhite() const { return Color::white(); }
Color LMThemeLight::lumioOrange() const { return Color::rgb255(255, 146, 43); }
Color LMThemeLight::definitionHighlightTextColor() const { return lumioGreen(); }
Color LMThemeLight::webviewProgressBarColor() const { return lumioGreen(); }
// The button's shadow below uses a darker yellow, 204,153,0 against 255,204,51.
Color LMThemeLight::floatingYellowButtonBackgroundColor() const { return Color::rgb255(255, 204, 51); }
Color LMThemeLight::floatingYellowButtonShadowColor() const { return Color::rgb255(204, 153, 0, 0.5); }
Color LMThemeLight::lumioRedAlertColor() const { return Color::rgb255(240, 80, 80); }
// The dark alert red is below the alert red in every channel.
Color LMThemeLight::lumioRedDarkAlertColor() const { return Color::rgb255(200, 50, 50); }

// Study plans
Color LMThemeLight::planVCTextColor() const { return Color::grey(0.2); }
// Tip note and record text repeat the light and summary greys (0.6, 0.4) by value, not by call, so
// they do not follow changes to those accessors.
Color LMThemeLight::planVCTipNoteColor() const { return Color::grey(0.6); }
Color LMThemeLight::planRecordVCTextColor() const { return Color::grey(0.4); }
// The tough orange 255,120,60 is written three times, for title, price and border, and must change
// in all three places together.
Color LMThemeLight::planCellToughTitleColor() const { return Color::rgb255(255, 120, 60); }
Color LMThemeLight::planCellEaseTitleColor() const { return lumioGreen(); }
Color LMThemeLight::planCellToughPriceColor() const { return Color::rgb255(255, 120, 60); }
Color LMThemeLight::planCellEasePriceColor() const { return lumioGreen(); }
Color LMThemeLight::planCellCheckboxColor() const { return lumioGreen(); }
Color LMThemeLight::planCellToughBorderColor() const { return Color::rgb255(255, 120, 60); }
Color LMThemeLight::planCellEaseBorderColor() const { return lumioGreen(); }
// A pale tint for tough circles, as lumioLightGreen is for ease circles.
Color LMThemeLight::planCellCircleToughColor() const { return Color::rgb255(255, 226, 211); }
Color LMThemeLight::planCellCircleEaseColor() const { return lumioLightGreen(); }
Color LMThemeLight::planProgressOnGoingTrackColor() const { return lumioLightGreen(); }
Color LMThemeLight::planProgressOnGoingProgressColor() const { return lumioGreen(); }
// Brand green at 0.3, the same as plotGradientFillColor.
Color LMThemeLight::planProgressOnGoingShadowColor() const { return lumioGreen().withAlpha(0.3); }
// Failed plans put a 0.6 grey progress on a pale 0.9 track; the shadow repeats 0.6 with a second
// argument of 0.3.
Color LMThemeLight::planProgressFailedTrackColor() const { return Color::grey(0.9); }
Color LMThemeLight::planProgressFailedProgressColor() const { return Color::grey(0.6); }
Color LMThemeLight::planProgressFailedShadowColor() const { return Color::grey(0.6, 0.3); }

// Purchases
Color LMThemeLight::purchaseItemGreenColor() const { return lumioGreen(); }
// Purchase red and coin expense follow the alert red and orange accessors.
Color LMThemeLight::purchaseItemRedColor() const { return lumioRedAlertColor(); }
Color LMThemeLight::coinsExpenseTextColor() const { return lumioOrange(); }

// Community
Color LMThemeLight::communityHomeHighlightColor() const { return lumioGreen(); }
// Sticky, new and activity rows each get a distinct pale tint: 255,250,235, then 240,250,246, then
// 245,248,255.
Color LMThemeLight::threadCellStickyBackColor() const { return Color::rgb255(255, 250, 235); }
Color LMThemeLight::threadCellNewBackColor() const { return Color::rgb255(240, 250, 246); }
Color LMThemeLight::threadCellActivityBackColor() const { return Color::rgb255(245, 248, 255); }
// Black at 0.5, lighter than the dark theme's 0.7.
Color LMThemeLight::teamPromotionOverlayColor() const { return Color::black().withAlpha(0.5); }
Color LMThemeLight::teamDetailQuitButtonBackgroundColor() const { return lumioRedAlertColor(); }
// White text on the alert red, where the dark theme uses its 226 grey.
Color LMThemeLight::teamDetailQuitButtonTextColor() const { return Color::white(); }
Color LMThemeLight::messageDetailSenderHighlightTextColor() const { return lumioGreen(); }

// Check-in
Color LMThemeLight::specialPunchDaysTextColor() const { return lumioOrange(); }
// Normal, date and header text repeat the summary, title and light greys by value; punched dates
// are white.
Color LMThemeLight::normalPunchDaysTextColor() const { return Color::grey(0.4); }
Color LMThemeLight::punchCalendarDateTextColor() const { return Color::grey(0.2); }
Color LMThemeLight::punchedCalendarDateTextColor() const { return Color::white(); }
Color LMThemeLight::punchCalendarHeaderTextColor() const { return Color::grey(0.6); }
Color LMThemeLight::punchNoteDetailFavorTextColor() const { return lumioRedAlertColor(); }
// 0.8 scales to 204, hex CC.
Color LMThemeLight::punchForbiddenArrowLineColor() const { return Color::grey(0.8); }

// Other
Color LMThemeLight::plotGradientFillColor() const { return lumioGreen().withAlpha(0.3); }
// A softer red than the alert red, 230,90,90 against 240,80,80.
Color LMThemeLight::appletDisableRedColor() const { return Color::rgb255(230, 90, 90); }
// Repeats the 224 line grey.
Color LMThemeLight::badgeCardDividerColor() const { return Color::grey(224 / 255.0); }
Color LMThemeLight::badgeCardTitleColor() const { return Color::grey(0.2); }
Color LMThemeLight::badgeCardBackgroundColor() const { return Color::white(); }
// hexString() gives "D4AF37" for this gold.
Color LMThemeLight::badgeWallGoldColor() const { return Color::rgb255(212, 175, 55); }
// 245 sits between the 230 foreground and the 253 background.
Color LMThemeLight::statsBottomBackgroundColor() const { return Color::grey(245 / 255.0); }

// Image names
std::string LMThemeLight::wordTranslationPullImageName() const { return "word_translation_pull"; }
// Base image names; the dark theme returns each with "_dark" appended, so a new image needs both.
std::string LMThemeLight::wordTranslationPullDownImageName() const { return "word_translation_pull_down"; }
std::string LMThemeLight::lumioNavigationBackImage() const { return "lumio_navigation_back"; }
std::string LMThemeLight::lumioNavigationBackHighlightImage() const { return "lumio_navigation_back_highlight"; }
std::string LMThemeLight::lumioNavigationMoreImage() const { return "lumio_navigation_more"; }
std::string LMThemeLight::lumioNavigationMoreHighlightImage() const { return "lumio_navigation_more_highlight"; }
std::string LMThemeLight::lumioNavigationCloseImage() const { return "lumio_navigation_close"; }
std::string LMThemeLight::lumioNavigationCloseHighlightImage() const { return "lumio_navigation_close_highlight"; }
std::string LMThemeLight::lumioNavigationShareImage() const { return "lumio_navigation_share"; }
std::string LMThemeLight::lumioNavigationShareHighlightImage() const { return "lumio_navigation_share_highlight"; }
std::string LMThemeLight::lumioNavigationSubmitImage() const { return "lumio_navigation_submit"; }
std::string LMThemeLight::lumioNavigationSubmitHighlightImage() const { return "lumio_navigation_submit_highlight"; }
std::string LMThemeLight::webviewShareImage() const { return "webview_share"; }
std::string LMThemeLight::webviewShareHighlightImage() const { return "webview_share_highlight"; }
std::string LMThemeLight::webviewBackImage() const { return "webview_back"; }
std::string LMThemeLight::webviewBackHighlightImage() const { return "webview_back_highlight"; }
// Collins has five intro images; roots and affix have four each.
std::string LMThemeLight::collinsIntroImage_1() const { return "collins_intro_1"; }
std::string LMThemeLight::collinsIntroImage_2() const { return "collins_intro_2"; }
std::string LMThemeLight::collinsIntroImage_3() const { return "collins_intro_3"; }
std::string LMThemeLight::collinsIntroImage_4() const { return "collins_intro_4"; }
std::string LMThemeLight::collinsIntroImage_5() const { return "collins_intro_5"; }
std::string LMThemeLight::rootsIntroImage_1() const { return "roots_intro_1"; }
std::string LMThemeLight::rootsIntroImage_2() const { return "roots_intro_2"; }
std::string LMThemeLight::rootsIntroImage_3() const { return "roots_intro_3"; }
std::string LMThemeLight::rootsIntroImage_4() const { return "roots_intro_4"; }
std::string LMThemeLight::affixIntroImage_1() const { return "affix_intro_1"; }
std::string LMThemeLight::affixIntroImage_2() const { return "affix_intro_2"; }
std::string LMThemeLight::affixIntroImage_3() const { return "affix_intro_3"; }
std::string LMThemeLight::affixIntroImage_4() const { return "affix_intro_4"; }
// The check-in images end the list, and their dark names follow the same suffix rule.
std::string LMThemeLight::punchAnniversaryImage() const { return "punch_anniversary"; }
std::string LMThemeLight::punchAnniversaryMedalImage() const { return "punch_anniversary_medal"; }

}  // namespace lum
