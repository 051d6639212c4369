// LumTrackObject: what a shared page is, for share tracking. It rides inside
// the check-in qualification and names the code, the object and the share
// address that the short-URL request sends back.
//
// Its `objectId` reads "object_id" (not "id") through the identifier
// conversion.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumTrackObject : LMModel<LumTrackObject> {
  std::optional<std::string> code;
  std::optional<std::string> shareURL;

  static KeyMap keyMap() {
    return {"LumTrackObject",
            {
                field<&LumTrackObject::code>("code"),
                identifier<&LMModelBase::objectId>("object_id"),
                field<&LumTrackObject::shareURL>("share_url"),
            }};
  }
};

}  // namespace lum
