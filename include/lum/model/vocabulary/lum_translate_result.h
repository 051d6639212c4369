// What the translation endpoint answers for a typed word or phrase: the
// machine translation and the dictionary words it found.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lum/model/lm_model.h"
#include "lum/model/vocabulary/lm_vocabulary.h"

namespace lum {

struct LumTranslateResult : LMModel<LumTranslateResult> {
  std::optional<std::string> translated;
  std::vector<LMVocabulary> defns;

  static KeyMap keyMap() {
    return {"LumTranslateResult",
            {
                field<&LumTranslateResult::translated>("translated"),
                field<&LumTranslateResult::defns>("defns"),
            }};
  }
};

}  // namespace lum
