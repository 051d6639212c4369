// One coin package: what it costs in the app store and in yuan, how many
// coins it credits, and its store product identifier (which holds
// "_coins_"). The store product is attached once fetched.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"
#include "lum/platform/app_store.h"

namespace lum {

struct LMCoinsProduct : LMModel<LMCoinsProduct> {
  std::optional<double> iap_price;
  std::optional<double> coins;
  std::optional<std::string> iap_product_id;
  std::optional<double> price;  // yuan
  // Not mapped: filled after the store has answered for `iap_product_id`.
  std::optional<StoreProduct> skProduct;

  static KeyMap keyMap() {
    return {"LMCoinsProduct",
            {
                field<&LMCoinsProduct::iap_price>("iap_price"),
                field<&LMCoinsProduct::coins>("coins"),
                field<&LMCoinsProduct::iap_product_id>("iap_product_id"),
                field<&LMCoinsProduct::price>("price"),
            }};
  }
};

}  // namespace lum
