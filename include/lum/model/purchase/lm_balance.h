// The user's coin account: total coins and where they came from.
//
// Thread safety: plain data.
#pragma once

#include <optional>

#include "lum/model/lm_model.h"

namespace lum {

struct LMBalance : LMModel<LMBalance> {
  std::optional<double> balance;         // total coins
  std::optional<double> prize_balance;   // coins from rewards
  std::optional<double> charge_balance;  // coins from purchases

  static KeyMap keyMap() {
    return {"LMBalance",
            {
                field<&LMBalance::balance>("balance"),
                field<&LMBalance::prize_balance>("prize_balance"),
                field<&LMBalance::charge_balance>("charge_balance"),
            }};
  }
};

}  // namespace lum
