// One reply inside a private-message conversation.
//
// Thread safety: plain data; the derived values read the shared clock and the
// device's zone and may be called from any thread.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/model/user/lm_user.h"
#include "lum/platform/clock.h"

namespace lum {

struct LCMessageReply : LMModel<LCMessageReply> {
  std::optional<std::string> body;
  std::optional<std::string> create_at;  // date and time without zone
  std::optional<LMUser> user;

  // `create_at` read in the device's zone; nothing when it does not read.
  std::optional<WallTime> createDate() const;
  // createDate() as a calendar text ("09:05", "昨天 09:05",
  // "2017年3月5日 09:05"; LMDate::normalDescription).
  std::optional<std::string> getTimeForCreateTime() const;

  static KeyMap keyMap() {
    return {"LCMessageReply",
            {
                field<&LCMessageReply::body>("body"),
                field<&LCMessageReply::create_at>("create_at"),
                field<&LCMessageReply::user>("user"),
            }};
  }
};

}  // namespace lum
