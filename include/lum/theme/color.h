// Color: a colour as red, green, blue and alpha components in 0..1, the
// value every theme answers its named colours with.
//
// A grey gives one component for all three (Color::grey(253 / 255.0)).
// Components are kept as given; the text forms clamp them to 0..1 and round
// to the nearest of 256 steps.
//
// Threads: a plain value; owns and persists nothing.
#pragma once

#include <string>

#include "lum/platform/json.h"

namespace lum {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static constexpr Color rgb(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
  // Components in 0..255, as design tools give them.
  static constexpr Color rgb255(int r, int g, int b, double a = 1) {
    return Color{r / 255.0, g / 255.0, b / 255.0, a};
  }
  static constexpr Color grey(double white, double a = 1) { return Color{white, white, white, a}; }
  static constexpr Color white() { return grey(1); }
  static constexpr Color black() { return grey(0); }
  static constexpr Color clear() { return grey(0, 0); }

  constexpr Color withAlpha(double a) const { return Color{red, green, blue, a}; }

  // Six hexadecimal digits, "RRGGBB" (upper case, no "#"); alpha is left out.
  std::string hexString() const;
  // "#RRGGBBAA".
  std::string rgbaString() const;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// {"red", "green", "blue", "alpha"} as numbers.
Json toJson(const Color& color);

}  // namespace lum
