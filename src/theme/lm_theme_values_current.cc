/*
 * Defines one accessor per entry in the alpha, colour and image lists. Each accessor reads the
 * named value from the theme that is current at the moment of the call.
 */
#include "lum/theme/lm_theme_values_current.h"

#include "lum/theme/lm_theme_manager.h"

namespace lum {

#define LUM_THEME_FORWARD(Type, Category, name) \
  Type Category::name() { return LMThemeManager::sharedManager()->currentTheme()->name(); }
#define LUM_THEME_FORWARD_ALPHA(name) LUM_THEME_FORWARD(double, LMThemeColor, name)
#define LUM_THEME_FORWARD_COLOR(name) LUM_THEME_FORWARD(Color, LMThemeColor, name)
#define LUM_THEME_FORWARD_IMAGE(name) LUM_THEME_FORWARD(std::string, LMThemeImage, name)

LUM_THEME_ALPHAS(LUM_THEME_FORWARD_ALPHA)
LUM_THEME_COLORS(LUM_THEME_FORWARD_COLOR)
LUM_THEME_IMAGES(LUM_THEME_FORWARD_IMAGE)

}  // namespace lum
