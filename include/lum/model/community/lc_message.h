// One private-message conversation: the other side, its subject and when it
// last changed.
//
// Thread safety: plain data; getUpdateTime() reads the shared clock and the
// device's zone and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/lm_model.h"
#include "lum/model/user/lm_user.h"

namespace lum {

struct LCMessage : LMModel<LCMessage> {
  std::optional<LMUser> participant;     // the other side
  std::optional<std::string> update_at;  // date and time without zone
  Json is_new;                           // a number: non-zero is unread
  std::optional<int64_t> message_id;     // "id"
  std::optional<std::string> subject;

  // How long ago the conversation changed ("刚刚", "5分钟前", ...;
  // LMDate::timesAgoDescription), `update_at` read in the device's zone;
  // nothing when it does not read.
  std::optional<std::string> getUpdateTime() const;

  // The conversations of `objects` that `Total` does not hold, by
  // `message_id`; conversations without an id are always kept.
  static std::vector<LCMessage> removeDuplicated(const std::vector<LCMessage>& objects,
                                                 const std::vector<LCMessage>& Total);

  static KeyMap keyMap() {
    return {"LCMessage",
            {
                field<&LCMessage::participant>("participant"),
                field<&LCMessage::update_at>("update_at"),
                field<&LCMessage::is_new>("is_new"),
                identifier<&LCMessage::message_id>("id"),
                field<&LCMessage::subject>("subject"),
            }};
  }
};

}  // namespace lum
