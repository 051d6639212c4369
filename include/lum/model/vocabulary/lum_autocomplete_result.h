// One suggestion of the autocomplete endpoint: a word and its short
// definition.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

// One suggestion of the autocomplete endpoint.
struct LumAutocompleteResult : LMModel<LumAutocompleteResult> {
  std::optional<std::string> word;
  std::optional<std::string> defn;

  static KeyMap keyMap() {
    return {"LumAutocompleteResult",
            {
                field<&LumAutocompleteResult::word>("word"),
                field<&LumAutocompleteResult::defn>("defn"),
            }};
  }
};

}  // namespace lum
