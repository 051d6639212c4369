// An in-app notification kind, tied to an event name.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumNotification : LMModel<LumNotification> {
  std::optional<std::string> objectIdText;  // "id" as the service sends it (text)
  std::optional<std::string> event;         // the event name
  std::optional<std::string> eventName;     // display name
  std::optional<std::string> redirectUrl;
  Json priority;  // a number, carried as received

  static KeyMap keyMap() {
    return {"LumNotification",
            {
                field<&LumNotification::objectIdText>("id"),
                field<&LumNotification::event>("event"),
                field<&LumNotification::eventName>("event_name"),
                field<&LumNotification::redirectUrl>("redirect_url"),
                field<&LumNotification::priority>("priority"),
            }};
  }
};

}  // namespace lum
