// The check-in reminder sent through WeChat; cached per account by the user
// info store.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>

#include "lum/model/lm_model.h"

namespace lum {

struct LumWechatReminder : LMModel<LumWechatReminder> {
  std::optional<int64_t> time_point;  // minutes after midnight
  std::optional<bool> is_enable;
  std::optional<bool> is_mocked;  // the service holds no real WeChat binding yet

  static KeyMap keyMap() {
    return {"LumWechatReminder",
            {
                field<&LumWechatReminder::time_point>("time_point"),
                field<&LumWechatReminder::is_enable>("is_enable"),
                field<&LumWechatReminder::is_mocked>("is_mocked"),
            }};
  }
};

}  // namespace lum
