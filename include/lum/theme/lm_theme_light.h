// LMThemeLight: the light appearance: light backgrounds and dark text. The default theme.
// In the vocabulary app the status bar shows dark text and the navigation
// bar is white; the speaking app and the other apps have coloured bars with
// light status bar text.
//
// Threads: immutable; any thread may read it. Persists nothing.
#pragma once

#include "lum/theme/lm_theme.h"

namespace lum {

inline constexpr const char* kLMThemeLightName = "LMThemeLight";

class LMThemeLight : public LMTheme {
 public:
  LMThemeLight() = default;

  std::string themeName() const override;
  int64_t statusBarStyle() const override;
  int64_t keyboardAppearance() const override;

#define LUM_THEME_OVERRIDE_ALPHA(name) double name() const override;
#define LUM_THEME_OVERRIDE_COLOR(name) Color name() const override;
#define LUM_THEME_OVERRIDE_IMAGE(name) std::string name() const override;
  LUM_THEME_ALPHAS(LUM_THEME_OVERRIDE_ALPHA)
  LUM_THEME_COLORS(LUM_THEME_OVERRIDE_COLOR)
  LUM_THEME_IMAGES(LUM_THEME_OVERRIDE_IMAGE)
#undef LUM_THEME_OVERRIDE_ALPHA
#undef LUM_THEME_OVERRIDE_COLOR
#undef LUM_THEME_OVERRIDE_IMAGE
};

}  // namespace lum
