// The study day the service assigns to the user ("/api/v1/checkin/date/"),
// with the token that check-in requests carry; the user info store caches
// the whole record (its json()) per account.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/platform/json.h"

namespace lum {

struct LMSessionDate : LMModel<LMSessionDate> {
  Json channels;                            // kept as received
  std::optional<std::string> local_time;    // "yyyy-MM-dd HH:mm:ss", the user's time as the service sees it
  std::optional<std::string> session_date;  // "yyyy-MM-dd", the current study day
  std::optional<std::string> timezone;      // the user's zone name
  std::optional<std::string> token;         // the check-in token

  static KeyMap keyMap() {
    return {"LMSessionDate",
            {
                field<&LMSessionDate::channels>("channels"),
                field<&LMSessionDate::local_time>("local_time"),
                field<&LMSessionDate::session_date>("session_date"),
                field<&LMSessionDate::timezone>("timezone"),
                field<&LMSessionDate::token>("token"),
            }};
  }
};

}  // namespace lum
