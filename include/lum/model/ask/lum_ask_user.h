// The author of a question-and-answer comment.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumAskUser : LMModel<LumAskUser> {
  std::optional<std::string> userId;  // "id", kept as text
  std::optional<std::string> avatar;  // picture URL
  std::optional<std::string> username;
  std::optional<std::string> nickname;

  static KeyMap keyMap() {
    return {"LumAskUser",
            {
                field<&LumAskUser::userId>("id"),
                field<&LumAskUser::avatar>("avatar"),
                field<&LumAskUser::username>("username"),
                field<&LumAskUser::nickname>("nickname"),
            }};
  }
};

}  // namespace lum
