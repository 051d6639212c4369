/*
 * Turns a Color's fractional components into upper-case hex text, six digits bare or eight with a
 * leading "#" and alpha last, and into a JSON object of the raw, unclamped components.
 */
#include "lum/theme/color.h"

#include <algorithm>
#include <cmath>

namespace lum {
namespace {

// NaN fails every comparison, so it lands here with zero and negatives; 0.5 gives lround(127.5) =
// 128, hex 80.
int channel(double component) {
  if (!(component > 0)) return 0;  // also NaN
  return static_cast<int>(std::lround(std::min(component, 1.0) * 255));
}

void appendHex(std::string& out, int value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
}

}  // namespace

std::string Color::hexString() const {
  std::string out;
  out.reserve(6);
  appendHex(out, channel(red));
  appendHex(out, channel(green));
  appendHex(out, channel(blue));
  return out;
}

std::string Color::rgbaString() const {
  std::string out = "#";
  out += hexString();
  appendHex(out, channel(alpha));
  return out;
}

Json toJson(const Color& color) {
  return Json{{"red", color.red}, {"green", color.green}, {"blue", color.blue}, {"alpha", color.alpha}};
}

}  // namespace lum
