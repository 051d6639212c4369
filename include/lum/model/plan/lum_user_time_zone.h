// The time zone the user saved with the service ("/api/v1/checkin/user_timezone/").
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumUserTimeZone : LMModel<LumUserTimeZone> {
  std::optional<std::string> timezone;    // a zone name, "Asia/Tokyo"
  std::optional<std::string> utc_offset;  // as the service writes it, "+09:00"

  static KeyMap keyMap() {
    return {"LumUserTimeZone",
            {
                field<&LumUserTimeZone::timezone>("timezone"),
                field<&LumUserTimeZone::utc_offset>("utc_offset"),
            }};
  }
};

}  // namespace lum
