// The user's study points and level table.
//
// Thread safety: plain data.
#pragma once

#include "lum/model/lm_model.h"

namespace lum {

struct LMPoints : LMModel<LMPoints> {
  Json points;  // a number, carried as received
  Json levels;  // a dictionary, carried as received

  static KeyMap keyMap() {
    return {"LMPoints", {field<&LMPoints::points>("points"), field<&LMPoints::levels>("levels")}};
  }
};

}  // namespace lum
