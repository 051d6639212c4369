// The named values of the current theme, one class function per name:
// LMThemeColor::lumioGreen(), LMThemeColor::lumioAlpha(),
// LMThemeImage::lumioNavigationBackImage(). Each asks the shared
// LMThemeManager for its current theme (loading it on first need), so
// screens read the value of whichever theme is active at the moment.
//
// Threads: any thread. Persists nothing.
#pragma once

#include <string>

#include "lum/theme/color.h"
#include "lum/theme/lm_theme_values.h"

namespace lum {

struct LMThemeColor {
  LMThemeColor() = delete;
#define LUM_THEME_CURRENT_ALPHA(name) static double name();
#define LUM_THEME_CURRENT_COLOR(name) static Color name();
  LUM_THEME_ALPHAS(LUM_THEME_CURRENT_ALPHA)
  LUM_THEME_COLORS(LUM_THEME_CURRENT_COLOR)
#undef LUM_THEME_CURRENT_ALPHA
#undef LUM_THEME_CURRENT_COLOR
};

struct LMThemeImage {
  LMThemeImage() = delete;
#define LUM_THEME_CURRENT_IMAGE(name) static std::string name();
  LUM_THEME_IMAGES(LUM_THEME_CURRENT_IMAGE)
#undef LUM_THEME_CURRENT_IMAGE
};

}  // namespace lum
