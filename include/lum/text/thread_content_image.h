// A picture placed in the styled text of a thread or post: where it stands,
// its margins and how it sits on the line, so that a text view can reserve
// its box.
//
// Plain data; persists nothing. Thread safety: a value type.
#pragma once

#include <cstdint>
#include <string>

namespace lum {

struct ContentPicture {
  std::string url;  // the picture's address (the kImageAttributedName value)
  double width = 0;
  double height = 0;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

struct PictureSize {
  double width = 0;
  double height = 0;
  bool operator==(const PictureSize&) const = default;
};

enum class VerticalTextAlignment { top, center, bottom };

struct ThreadContentImage {
  int32_t index = 0;  // UTF-16 position in the styled text
  ContentPicture image;
  EdgeInsets margins;
  VerticalTextAlignment verticalTextAlignment = VerticalTextAlignment::bottom;
  double fontAscent = 0;
  double fontDescent = 0;

  // The picture with its margins around it.
  PictureSize boxSize() const {
    return PictureSize{image.width + margins.left + margins.right, image.height + margins.top + margins.bottom};
  }
};

}  // namespace lum
