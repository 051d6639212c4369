// One price option of a paid feature (an applet): how long it lasts, what it
// costs in coins and in the app store, and whether it is a trial. Its id is
// `objectId` ("id", a number or a numeric string).
//
// The store product fetched for `iap_product_id` is attached by the purchase
// code; it is not part of the service's record.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/platform/app_store.h"

namespace lum {

struct LMPrice : LMModel<LMPrice> {
  std::optional<double> duration;
  std::optional<double> iap_price;  // app store price
  std::optional<std::string> iap_product_id;
  std::optional<bool> is_iap;
  std::optional<bool> is_trial;
  std::optional<double> price;  // price in coins
  // The store product of `iap_product_id`, once fetched; not mapped.
  std::optional<StoreProduct> skProduct;

  static KeyMap keyMap() {
    return {"LMPrice",
            {
                field<&LMPrice::duration>("duration"),
                field<&LMPrice::iap_price>("iap_price"),
                field<&LMPrice::iap_product_id>("iap_product_id"),
                field<&LMPrice::is_iap>("is_iap"),
                field<&LMPrice::is_trial>("is_trial"),
                field<&LMPrice::price>("price"),
            }};
  }
};

}  // namespace lum
