// LMTheme: one appearance of the library's screens: every named colour,
// alpha level and image name (lm_theme_values.h lists them), the status bar
// style and the keyboard appearance. LMThemeLight and LMThemeDark derive from
// it; a host may register a theme of its own with LMThemeManager.
//
// A theme is immutable once made; the manager hands out shared pointers to
// const themes, so any thread may read one at any time. A few light values
// depend on which app of the family is running (LMGlobalClient); those read
// the settings at each call. Persists nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/theme/color.h"
#include "lum/theme/lm_theme_values.h"

namespace lum {

// statusBarStyle values.
inline constexpr int64_t kLMStatusBarStyleDarkContent = 0;
inline constexpr int64_t kLMStatusBarStyleLightContent = 1;
// keyboardAppearance values.
inline constexpr int64_t kLMKeyboardAppearanceDark = 1;
inline constexpr int64_t kLMKeyboardAppearanceLight = 2;

class LMTheme {
 public:
  virtual ~LMTheme() = default;
  LMTheme(const LMTheme&) = delete;
  LMTheme& operator=(const LMTheme&) = delete;

  // The theme's class name ("LMThemeLight", "LMThemeDark"): what the
  // manager stores as the user's choice.
  virtual std::string themeName() const = 0;
  virtual int64_t statusBarStyle() const = 0;
  virtual int64_t keyboardAppearance() const = 0;

#define LUM_THEME_DECLARE_ALPHA(name) virtual double name() const = 0;
#define LUM_THEME_DECLARE_COLOR(name) virtual Color name() const = 0;
#define LUM_THEME_DECLARE_IMAGE(name) virtual std::string name() const = 0;
  LUM_THEME_ALPHAS(LUM_THEME_DECLARE_ALPHA)
  LUM_THEME_COLORS(LUM_THEME_DECLARE_COLOR)
  LUM_THEME_IMAGES(LUM_THEME_DECLARE_IMAGE)
#undef LUM_THEME_DECLARE_ALPHA
#undef LUM_THEME_DECLARE_COLOR
#undef LUM_THEME_DECLARE_IMAGE

  // Colours of the help page template, as six hexadecimal digits: by
  // default the summary and the title text colours.
  virtual std::string helpDetailTextColorString() const;
  virtual std::string helpDetailTitleColorString() const;

  // Look-ups by name ("lumioGreen"), for values named in data such as the
  // colour roles of styled text; nothing for a name the lists do not hold.
  std::optional<double> alphaNamed(std::string_view name) const;
  std::optional<Color> colorNamed(std::string_view name) const;
  std::optional<std::string> imageNamed(std::string_view name) const;
  // Every name of each list, in declaration order.
  static const std::vector<std::string_view>& alphaNames();
  static const std::vector<std::string_view>& colorNames();
  static const std::vector<std::string_view>& imageNames();

 protected:
  LMTheme() = default;
};

}  // namespace lum
