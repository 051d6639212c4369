// The user's language preference. The record keeps the whole object it
// received (json() gives it back unchanged but for its null entries) and
// reads "language_code", which the user info store keeps.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMLanguage : LMModel<LMLanguage> {
  Json received;  // the whole object
  std::optional<std::string> language_code;

  static KeyMap keyMap() {
    return {"LMLanguage",
            {
                wholeObject<&LMLanguage::received>(),
                field<&LMLanguage::language_code>("language_code"),
            }};
  }
};

}  // namespace lum
