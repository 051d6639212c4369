// One selectable picture of the community's photo picker: a picture of the
// device's library, or one just taken with the camera. Not a server record.
//
// Thread safety: plain data. Nothing is persisted.
#pragma once

#include <optional>
#include <string>

namespace lum {

struct LCAssetModel {
  std::string url;                          // the library asset URL
  std::optional<std::string> albumTitle;
  std::optional<std::string> cameraImage;   // encoded data of a picture just taken
  bool isSelect = false;
  bool isFromCamera = false;

  bool operator==(const LCAssetModel&) const = default;
};

}  // namespace lum
