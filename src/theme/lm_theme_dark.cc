// The dark theme: dimmed colours and the dark variants of every picture
// ("<light name>_dark"). The dark alpha levels equal the plain ones.
#include "lum/theme/lm_theme_dark.h"

namespace lum {

// The name and both style constants come from the header; this theme uses the light-content status
// bar in every app, while the light theme picks per app.
std::string LMThemeDark::themeName() const { return kLMThemeDarkName; }
int64_t LMThemeDark::statusBarStyle() const { return kLMStatusBarStyleLightContent; }
int64_t LMThemeDark::keyboardAppearance() const { return kLMKeyboardAppearanceDark; }

// Alpha levels
double LMThemeDark::lumioAlpha() const { return 0.7; }
// High and mid match the light theme; low is 0.2 here against 0.3 there.
double LMThemeDark::lumioAlphaHigh() const { return 0.85; }
double LMThemeDark::lumioAlphaMid() const { return 0.5; }
double LMThemeDark::lumioAlphaLow() const { return 0.2; }
// The dark levels call the plain ones rather than repeating the numbers, so a change to a plain
// level carries over.
double LMThemeDark::lumioDarkAlpha() const { return lumioAlpha(); }
double LMThemeDark::lumioDarkAlphaHigh() const { return lumioAlphaHigh(); }
double LMThemeDark::lumioDarkAlphaMid() const { return lumioAlphaMid(); }
double LMThemeDark::lumioDarkAlphaLow() const { return lumioAlphaLow(); }

// Base colours
Color LMThemeDark::lumioOverlayOriginColor() const { return Color::black(); }
// Greys written as n/255.0 round back to n in color.cc's channel(): 34 gives hex 22, so
// hexString() yields "222222".
Color LMThemeDark::lumioBackgroundColor() const { return Color::grey(34 / 255.0); }
// The light background variant sits six steps above the background and the foreground four below
// it; in the light theme the foreground is also darker than the background.
Color LMThemeDark::lumioBackgroundColorLight() const { return Color::grey(40 / 255.0); }
Color LMThemeDark::lumioForegroundColor() const { return Color::grey(30 / 255.0); }
Color LMThemeDark::lumioLineColor() const { return Color::grey(42 / 255.0); }
Color LMThemeDark::lumioPlaceholderColor() const { return Color::grey(80 / 255.0); }
// Text greys fall from title 112 through summary 94, summary2 86 and light 78 to lighter 66, so
// the title is brightest; the light theme runs the other way from a dark title.
Color LMThemeDark::lumioFontColorTitle() const { return Color::grey(112 / 255.0); }
Color LMThemeDark::lumioFontColorSummary() const { return Color::grey(94 / 255.0); }
Color LMThemeDark::lumioFontColorSummary2() const { return Color::grey(86 / 255.0); }
Color LMThemeDark::lumioFontColorLight() const { return Color::grey(78 / 255.0); }
Color LMThemeDark::lumioFontColorLighter() const { return Color::grey(66 / 255.0); }
// White at lumioDarkAlpha, 0.7 here, which scales to lround(178.5) = 179, so the alpha hex in
// rgbaString() is B3.
Color LMThemeDark::lumioFontColorWhite() const { return Color::white().withAlpha(lumioDarkAlpha()); }
// A bright grey here, where the light theme uses lumioGreen for the highlight.
Color LMThemeDark::lumioFontColorHighlight() const { return Color::grey(226 / 255.0); }

// Bars
Color LMThemeDark::lumioNavigationBarColor() const { return Color::grey(28 / 255.0); }
// Follows lumioFontColorTitle, so the bar title and page titles change together.
Color LMThemeDark::lumioNavigationBarTitleColor() const { return lumioFontColorTitle(); }
Color LMThemeDark::lumioWhiteImageTintColor() const { return Color::grey(160 / 255.0); }
// Clear in both themes; only the selected state gets a fill.
Color LMThemeDark::lumioNavBarSelectionColor() const { return Color::clear(); }
Color LMThemeDark::lumioNavBarSelectionSelectedColor() const { return Color::grey(50 / 255.0); }
Color LMThemeDark::lumioNaVbarSelectionTextColor() const { return Color::grey(94 / 255.0); }
// Selected text uses the same 226 grey as the highlight font colour and lumioWhite, while
// unselected text uses the summary grey 94.
Color LMThemeDark::lumioNavBarSelectionSelectedTextColor() const { return Color::grey(226 / 255.0); }
// Black at 0.3, three times the light theme's 0.1.
Color LMThemeDark::lumioShadowColor() const { return Color::black().withAlpha(0.3); }
// Tab and navigation bars share grey 28, darker than the 34 background.
Color LMThemeDark::lumioTabBarColor() const { return Color::grey(28 / 255.0); }
Color LMThemeDark::lumioTabBarItemColorUnSelected() const { return Color::grey(78 / 255.0); }
// Tied to lumioGreen, as are many colours below, so changing the brand green recolours them all.
Color LMThemeDark::lumioTabBarItemColorSelected() const { return lumioGreen(); }
// Background, line and text rise in brightness from 52,46,30 through 70,60,36 to 150,120,60, so
// the text stands out from the bar.
Color LMThemeDark::lumioWarningBarBackgroundColor() const { return Color::rgb255(52, 46, 30); }
Color LMThemeDark::lumioWarningBarLineColor() const { return Color::rgb255(70, 60, 36); }
Color LMThemeDark::lumioWarningBarTextColor() const { return Color::rgb255(150, 120, 60); }

// Brand colours
Color LMThemeDark::lumioGreen() const { return Color::rgb255(26, 128, 94); }
// Darker than lumioGreen in every channel, 20,100,74 against 26,128,94.
Color LMThemeDark::lumioDarkGreen() const { return Color::rgb255(20, 100, 74); }
// Despite its name this green is darker than lumioGreen here; it serves as the dim fill for ease
// circles and the ongoing track below.
Color LMThemeDark::lumioLightGreen() const { return Color::rgb255(30, 60, 50); }
// The 226 grey, not pure white as in the light theme.
Color LMThemeDark::lumioWhite() const { return Color::grey(226 / 255.0); }
Color LMThemeDark::lumioOrange() const { return Color::rgb255(178, 102, 30); }
Color LMThemeDark::definitionHighlightTextColor() const { return lumioGreen(); }
Color LMThemeDark::webviewProgressBarColor() const { return lumioGreen(); }
Color LMThemeDark::floatingYellowButtonBackgroundColor() const { return Color::rgb255(178, 143, 36); }
Color LMThemeDark::floatingYellowButtonShadowColor() const { return Color::rgb255(100, 80, 0, 0.5); }
// The dark alert red sits below the alert red in every channel, as in the light theme.
Color LMThemeDark::lumioRedAlertColor() const { return Color::rgb255(168, 56, 56); }
Color LMThemeDark::lumioRedDarkAlertColor() const { return Color::rgb255(140, 35, 35); }

// Study plans
Color LMThemeDark::planVCTextColor() const { return Color::grey(112 / 255.0); }
// Plan greys repeat the font greys by value (78, 94, and 112 above) rather than by call, so they
// do not follow changes to those accessors.
Color LMThemeDark::planVCTipNoteColor() const { return Color::grey(78 / 255.0); }
Color LMThemeDark::planRecordVCTextColor() const { return Color::grey(94 / 255.0); }
// The tough orange 178,84,42 is written out three times, for title, price and border, and the
// three must change together to stay alike.
Color LMThemeDark::planCellToughTitleColor() const { return Color::rgb255(178, 84, 42); }
Color LMThemeDark::planCellEaseTitleColor() const { return lumioGreen(); }
Color LMThemeDark::planCellToughPriceColor() const { return Color::rgb255(178, 84, 42); }
Color LMThemeDark::planCellEasePriceColor() const { return lumioGreen(); }
Color LMThemeDark::planCellCheckboxColor() const { return lumioGreen(); }
Color LMThemeDark::planCellToughBorderColor() const { return Color::rgb255(178, 84, 42); }
Color LMThemeDark::planCellEaseBorderColor() const { return lumioGreen(); }
// A dark tint for tough circles, as lumioLightGreen is for ease circles.
Color LMThemeDark::planCellCircleToughColor() const { return Color::rgb255(70, 45, 35); }
Color LMThemeDark::planCellCircleEaseColor() const { return lumioLightGreen(); }
Color LMThemeDark::planProgressOnGoingTrackColor() const { return lumioLightGreen(); }
Color LMThemeDark::planProgressOnGoingProgressColor() const { return lumioGreen(); }
// Brand green at 0.3, the same as plotGradientFillColor.
Color LMThemeDark::planProgressOnGoingShadowColor() const { return lumioGreen().withAlpha(0.3); }
Color LMThemeDark::planProgressFailedTrackColor() const { return Color::grey(50 / 255.0); }
Color LMThemeDark::planProgressFailedProgressColor() const { return Color::grey(78 / 255.0); }
// The failed progress grey again, with a second argument of 0.3.
Color LMThemeDark::planProgressFailedShadowColor() const { return Color::grey(78 / 255.0, 0.3); }

// Purchases
Color LMThemeDark::purchaseItemGreenColor() const { return lumioGreen(); }
// Purchase red and coin expense follow the alert red and orange accessors.
Color LMThemeDark::purchaseItemRedColor() const { return lumioRedAlertColor(); }
Color LMThemeDark::coinsExpenseTextColor() const { return lumioOrange(); }

// Community
Color LMThemeDark::communityHomeHighlightColor() const { return lumioGreen(); }
// Sticky rows use the 40 grey of the light background; new and activity rows share 38, just above
// the 34 background.
Color LMThemeDark::threadCellStickyBackColor() const { return Color::grey(40 / 255.0); }
Color LMThemeDark::threadCellNewBackColor() const { return Color::grey(38 / 255.0); }
Color LMThemeDark::threadCellActivityBackColor() const { return Color::grey(38 / 255.0); }
// Black at 0.7, denser than the light theme's 0.5.
Color LMThemeDark::teamPromotionOverlayColor() const { return Color::black().withAlpha(0.7); }
Color LMThemeDark::teamDetailQuitButtonBackgroundColor() const { return lumioRedAlertColor(); }
Color LMThemeDark::teamDetailQuitButtonTextColor() const { return Color::grey(226 / 255.0); }
Color LMThemeDark::messageDetailSenderHighlightTextColor() const { return lumioGreen(); }

// Check-in
Color LMThemeDark::specialPunchDaysTextColor() const { return lumioOrange(); }
// Normal, date and header text reuse the summary, title and light greys (94, 112, 78) by value;
// punched dates use the bright 226.
Color LMThemeDark::normalPunchDaysTextColor() const { return Color::grey(94 / 255.0); }
Color LMThemeDark::punchCalendarDateTextColor() const { return Color::grey(112 / 255.0); }
Color LMThemeDark::punchedCalendarDateTextColor() const { return Color::grey(226 / 255.0); }
Color LMThemeDark::punchCalendarHeaderTextColor() const { return Color::grey(78 / 255.0); }
Color LMThemeDark::punchNoteDetailFavorTextColor() const { return lumioRedAlertColor(); }
// 60 sits between the line grey 42 and the placeholder grey 80.
Color LMThemeDark::punchForbiddenArrowLineColor() const { return Color::grey(60 / 255.0); }

// Other
Color LMThemeDark::plotGradientFillColor() const { return lumioGreen().withAlpha(0.3); }
// A muted red, separate from the alert reds.
Color LMThemeDark::appletDisableRedColor() const { return Color::rgb255(150, 60, 60); }
Color LMThemeDark::badgeCardDividerColor() const { return Color::grey(42 / 255.0); }
Color LMThemeDark::badgeCardTitleColor() const { return Color::grey(112 / 255.0); }
// Card background and divider repeat the 40 and 42 greys of the light background and the line.
Color LMThemeDark::badgeCardBackgroundColor() const { return Color::grey(40 / 255.0); }
Color LMThemeDark::badgeWallGoldColor() const { return Color::rgb255(150, 124, 40); }
// Same grey as lumioForegroundColor, 30.
Color LMThemeDark::statsBottomBackgroundColor() const { return Color::grey(30 / 255.0); }

// Image names
std::string LMThemeDark::wordTranslationPullImageName() const { return "word_translation_pull_dark"; }
// Each image name is the light theme's name with "_dark" appended, so a new image needs both
// spellings.
std::string LMThemeDark::wordTranslationPullDownImageName() const { return "word_translation_pull_down_dark"; }
std::string LMThemeDark::lumioNavigationBackImage() const { return "lumio_navigation_back_dark"; }
std::string LMThemeDark::lumioNavigationBackHighlightImage() const { return "lumio_navigation_back_highlight_dark"; }
std::string LMThemeDark::lumioNavigationMoreImage() const { return "lumio_navigation_more_dark"; }
std::string LMThemeDark::lumioNavigationMoreHighlightImage() const { return "lumio_navigation_more_highlight_dark"; }
std::string LMThemeDark::lumioNavigationCloseImage() const { return "lumio_navigation_close_dark"; }
std::string LMThemeDark::lumioNavigationCloseHighlightImage() const { return "lumio_navigation_close_highlight_dark"; }
std::string LMThemeDark::lumioNavigationShareImage() const { return "lumio_navigation_share_dark"; }
std::string LMThemeDark::lumioNavigationShareHighlightImage() const { return "lumio_navigation_share_highlight_dark"; }
std::string LMThemeDark::lumioNavigationSubmitImage() const { return "lumio_navigation_submit_dark"; }
std::string LMThemeDark::lumioNavigationSubmitHighlightImage() const { return "lumio_navigation_submit_highlight_dark"; }
std::string LMThemeDark::webviewShareImage() const { return "webview_share_dark"; }
std::string LMThemeDark::webviewShareHighlightImage() const { return "webview_share_highlight_dark"; }
std::string LMThemeDark::webviewBackImage() const { return "webview_back_dark"; }
std::string LMThemeDark::webviewBackHighlightImage() const { return "webview_back_highlight_dark"; }
// Collins has five intro images; roots and affix have four each.
std::string LMThemeDark::collinsIntroImage_1() const { return "collins_intro_1_dark"; }
std::string LMThemeDark::collinsIntroImage_2() const { return "collins_intro_2_dark"; }
std::string LMThemeDark::collinsIntroImage_3() const { return "collins_intro_3_dark"; }
std::string LMThemeDark::collinsIntroImage_4() const { return "collins_intro_4_dark"; }
std::string LMThemeDark::collinsIntroImage_5() const { return "collins_intro_5_dark"; }
std::string LMThemeDark::rootsIntroImage_1() const { return "roots_intro_1_dark"; }
std::string LMThemeDark::rootsIntroImage_2() const { return "roots_intro_2_dark"; }
std::string LMThemeDark::rootsIntroImage_3() const { return "roots_intro_3_dark"; }
std::string LMThemeDark::rootsIntroImage_4() const { return "roots_intro_4_dark"; }
std::string LMThemeDark::affixIntroImage_1() const { return "affix_intro_1_dark"; }
std::string LMThemeDark::affixIntroImage_2() const { return "affix_intro_2_dark"; }
std::string LMThemeDark::affixIntroImage_3() const { return "affix_intro_3_dark"; }
std::string LMThemeDark::affixIntroImage_4() const { return "affix_intro_4_dark"; }
// The check-in images follow the same suffix rule.
std::string LMThemeDark::punchAnniversaryImage() const { return "punch_anniversary_dark"; }
std::string LMThemeDark::punchAnniversaryMedalImage() const { return "punch_anniversary_medal_dark"; }

}  // namespace lum
