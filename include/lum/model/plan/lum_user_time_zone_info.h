// The zone the service found for a location ("/api/v1/checkin/user_timezone/?gps=").
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumUserTimeZoneInfo : LMModel<LumUserTimeZoneInfo> {
  std::optional<std::string> timezone;  // a zone name, "Asia/Tokyo"

  static KeyMap keyMap() {
    return {"LumUserTimeZoneInfo",
            {
                field<&LumUserTimeZoneInfo::timezone>("timezone"),
            }};
  }
};

}  // namespace lum
