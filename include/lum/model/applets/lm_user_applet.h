// The user's ownership of one applet as the applet endpoint answers it: the
// status (`user_applet`, whose `objectId` names it in later calls) and the
// purchase records, kept as received.
//
// Thread safety: plain data.
#pragma once

#include <optional>

#include "lum/model/applets/lm_applet_status.h"
#include "lum/model/lm_model.h"

namespace lum {

struct LMUserApplet : LMModel<LMUserApplet> {
  std::optional<LMAppletStatus> user_applet;
  Json buy_records;  // array of purchase records

  static KeyMap keyMap() {
    return {"LMUserApplet",
            {
                field<&LMUserApplet::user_applet>("user_applet"),
                field<&LMUserApplet::buy_records>("buy_records"),
            }};
  }
};

}  // namespace lum
