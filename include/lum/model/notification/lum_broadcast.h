// A short announcement shown in the message screen.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LumBroadcast : LMModel<LumBroadcast> {
  std::optional<std::string> objectIdText;  // "id" as the service sends it (text)
  std::optional<std::string> content;
  std::optional<std::string> redirect_url;

  static KeyMap keyMap() {
    return {"LumBroadcast",
            {
                field<&LumBroadcast::objectIdText>("id"),
                field<&LumBroadcast::content>("content"),
                field<&LumBroadcast::redirect_url>("redirect_url"),
            }};
  }
};

}  // namespace lum
