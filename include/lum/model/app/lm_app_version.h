// The release record of the running app as the service knows it.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMAppVersion : LMModel<LMAppVersion> {
  std::optional<int64_t> status;  // 1: this version is released to the public
  std::optional<std::string> changelog;
  std::optional<std::string> default_download_url;
  std::optional<std::string> version;  // the newest version number

  static KeyMap keyMap() {
    return {"LMAppVersion",
            {
                field<&LMAppVersion::status>("status"),
                field<&LMAppVersion::changelog>("changelog"),
                field<&LMAppVersion::default_download_url>("default_download_url"),
                field<&LMAppVersion::version>("version"),
            }};
  }
};

}  // namespace lum
