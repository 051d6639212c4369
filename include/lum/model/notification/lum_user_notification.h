// One user's copy of a notification, with its subscription state.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/model/notification/lum_notification.h"

namespace lum {

struct LumUserNotification : LMModel<LumUserNotification> {
  std::optional<std::string> objectIdText;  // "id" as the service sends it (text)
  std::optional<std::string> userId;
  std::optional<std::string> content;
  std::optional<LumNotification> notification;
  Json subscribed;  // a number, carried as received

  static KeyMap keyMap() {
    return {"LumUserNotification",
            {
                field<&LumUserNotification::objectIdText>("id"),
                field<&LumUserNotification::userId>("user_id"),
                field<&LumUserNotification::content>("content"),
                field<&LumUserNotification::notification>("notification"),
                field<&LumUserNotification::subscribed>("subscribed"),
            }};
  }
};

}  // namespace lum
