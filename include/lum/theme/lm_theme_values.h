// The named values every theme answers, in the order the themes declare
// them. Each list is an X-macro: LUM_THEME_COLORS(X) expands X(name) once per
// colour. The theme base declares one pure virtual per name from these lists,
// so a theme that leaves a name out does not compile, and the colour and
// image look-ups by name (LMTheme::colorNamed, ...) come from the same lists.
#pragma once

// Alpha levels (numbers in 0..1).
#define LUM_THEME_ALPHAS(X)                                                                                     \
  X(lumioAlpha) X(lumioAlphaHigh) X(lumioAlphaMid) X(lumioAlphaLow) X(lumioDarkAlpha) X(lumioDarkAlphaHigh) \
      X(lumioDarkAlphaMid) X(lumioDarkAlphaLow)

// Colours (lum::Color).
#define LUM_THEME_COLORS(X)                                                                                     \
  /* Base colours */                                                                                            \
  X(lumioOverlayOriginColor) X(lumioBackgroundColor) X(lumioBackgroundColorLight) X(lumioForegroundColor)       \
  X(lumioLineColor) X(lumioPlaceholderColor) X(lumioFontColorTitle) X(lumioFontColorSummary)                   \
  X(lumioFontColorSummary2) X(lumioFontColorLight) X(lumioFontColorLighter) X(lumioFontColorWhite)             \
  X(lumioFontColorHighlight)                                                                                    \
  /* Bars */                                                                                                    \
  X(lumioNavigationBarColor) X(lumioNavigationBarTitleColor) X(lumioWhiteImageTintColor)                        \
  X(lumioNavBarSelectionColor) X(lumioNavBarSelectionSelectedColor) X(lumioNaVbarSelectionTextColor)            \
  X(lumioNavBarSelectionSelectedTextColor) X(lumioShadowColor) X(lumioTabBarColor)                              \
  X(lumioTabBarItemColorUnSelected) X(lumioTabBarItemColorSelected) X(lumioWarningBarBackgroundColor)           \
  X(lumioWarningBarLineColor) X(lumioWarningBarTextColor)                                                       \
  /* Brand colours */                                                                                           \
  X(lumioGreen) X(lumioDarkGreen) X(lumioLightGreen) X(lumioWhite) X(lumioOrange)                               \
  X(definitionHighlightTextColor) X(webviewProgressBarColor) X(floatingYellowButtonBackgroundColor)             \
  X(floatingYellowButtonShadowColor) X(lumioRedAlertColor) X(lumioRedDarkAlertColor)                            \
  /* Study plans */                                                                                             \
  X(planVCTextColor) X(planVCTipNoteColor) X(planRecordVCTextColor) X(planCellToughTitleColor)                  \
  X(planCellEaseTitleColor) X(planCellToughPriceColor) X(planCellEasePriceColor) X(planCellCheckboxColor)       \
  X(planCellToughBorderColor) X(planCellEaseBorderColor) X(planCellCircleToughColor) X(planCellCircleEaseColor) \
  X(planProgressOnGoingTrackColor) X(planProgressOnGoingProgressColor) X(planProgressOnGoingShadowColor)        \
  X(planProgressFailedTrackColor) X(planProgressFailedProgressColor) X(planProgressFailedShadowColor)           \
  /* Purchases */                                                                                               \
  X(purchaseItemGreenColor) X(purchaseItemRedColor) X(coinsExpenseTextColor)                                    \
  /* Community */                                                                                               \
  X(communityHomeHighlightColor) X(threadCellStickyBackColor) X(threadCellNewBackColor)                         \
  X(threadCellActivityBackColor) X(teamPromotionOverlayColor) X(teamDetailQuitButtonBackgroundColor)            \
  X(teamDetailQuitButtonTextColor) X(messageDetailSenderHighlightTextColor)                                     \
  /* Check-in */                                                                                                \
  X(specialPunchDaysTextColor) X(normalPunchDaysTextColor) X(punchCalendarDateTextColor)                        \
  X(punchedCalendarDateTextColor) X(punchCalendarHeaderTextColor) X(punchNoteDetailFavorTextColor)              \
  X(punchForbiddenArrowLineColor)                                                                               \
  /* Other */                                                                                                   \
  X(plotGradientFillColor) X(appletDisableRedColor) X(badgeCardDividerColor) X(badgeCardTitleColor)             \
  X(badgeCardBackgroundColor) X(badgeWallGoldColor) X(statsBottomBackgroundColor)

// Image names (names of pictures among the host's resources).
#define LUM_THEME_IMAGES(X)                                                                                     \
  X(wordTranslationPullImageName) X(wordTranslationPullDownImageName) X(lumioNavigationBackImage)               \
  X(lumioNavigationBackHighlightImage) X(lumioNavigationMoreImage) X(lumioNavigationMoreHighlightImage)         \
  X(lumioNavigationCloseImage) X(lumioNavigationCloseHighlightImage) X(lumioNavigationShareImage)               \
  X(lumioNavigationShareHighlightImage) X(lumioNavigationSubmitImage) X(lumioNavigationSubmitHighlightImage)    \
  X(webviewShareImage) X(webviewShareHighlightImage) X(webviewBackImage) X(webviewBackHighlightImage)           \
  X(collinsIntroImage_1) X(collinsIntroImage_2) X(collinsIntroImage_3) X(collinsIntroImage_4)                   \
  X(collinsIntroImage_5) X(rootsIntroImage_1) X(rootsIntroImage_2) X(rootsIntroImage_3) X(rootsIntroImage_4)    \
  X(affixIntroImage_1) X(affixIntroImage_2) X(affixIntroImage_3) X(affixIntroImage_4)                           \
  X(punchAnniversaryImage) X(punchAnniversaryMedalImage)
