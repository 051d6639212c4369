// LMThemeDark: the dark appearance: dark backgrounds, dimmed text, light status bar text
// and the dark keyboard, the same in every app of the family.
//
// Threads: immutable; any thread may read it. Persists nothing.
#pragma once

#include "lum/theme/lm_theme.h"

namespace lum {

inline constexpr const char* kLMThemeDarkName = "LMThemeDark";

class LMThemeDark : public LMTheme {
 public:
  LMThemeDark() = default;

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
