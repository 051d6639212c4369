// Where a theme change lands: the navigation bar's title attributes, the
// status bar style and the keyboard appearance of text fields, as the theme
// manager applies them.
//
// Threads: called on the main thread. Persists nothing.
#pragma once

#include <cstdint>

#include "lum/platform/json.h"

namespace lum {

class AppearanceSink {
 public:
  virtual ~AppearanceSink() = default;
  // Title attributes as a JSON object (colour and font names).
  virtual void setNavigationBarTitleAttributes(const Json& attributes) = 0;
  virtual void setStatusBarStyle(int64_t style) = 0;
  virtual void setKeyboardAppearance(int64_t appearance) = 0;
};

}  // namespace lum
