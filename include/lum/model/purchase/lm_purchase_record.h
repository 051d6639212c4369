// One purchase of a paid feature: the price option bought and when
// ("yyyy-MM-dd HH:mm:ss", device time).
//
// Thread safety: plain data; buyDateStringFormat may be called from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/model/lm_model.h"
#include "lum/model/purchase/lm_price.h"

namespace lum {

struct LMPurchaseRecord : LMModel<LMPurchaseRecord> {
  std::optional<LMPrice> price_policy;
  std::optional<std::string> time;

  // "yyyy-MM-dd HH:mm:ss" read with en_US_POSIX and the Gregorian calendar,
  // written as "yyyy.M.d" ("2017.3.5"); nothing for text that is not such a
  // time.
  static std::optional<std::string> buyDateStringFormat(std::string_view time);

  static KeyMap keyMap() {
    return {"LMPurchaseRecord",
            {
                field<&LMPurchaseRecord::price_policy>("price_policy"),
                field<&LMPurchaseRecord::time>("time"),
            }};
  }
};

}  // namespace lum
