// The coin price list: the packages on sale and the running promotion.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <vector>

#include "lum/model/lm_model.h"
#include "lum/model/purchase/lm_coin_promotion.h"
#include "lum/model/purchase/lm_coins_product.h"

namespace lum {

struct LMCoinPolicy : LMModel<LMCoinPolicy> {
  std::optional<LMCoinPromotion> promotion;
  std::vector<LMCoinsProduct> policies;

  static KeyMap keyMap() {
    return {"LMCoinPolicy",
            {
                field<&LMCoinPolicy::promotion>("promotion"),
                field<&LMCoinPolicy::policies>("policies"),
            }};
  }
};

}  // namespace lum
