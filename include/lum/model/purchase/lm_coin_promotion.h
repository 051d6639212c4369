// The coin promotion shown above the price list.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

// The promotion that LMCoinPolicy holds in its optional `promotion` member, built from the
// "promotion" key of the coin price list.
struct LMCoinPromotion : LMModel<LMCoinPromotion> {
  // The member name differs from its JSON key "description", and only the keyMap entry below links
  // the two, so renaming either side means changing both.
  std::optional<std::string> promotionDescription;  // "description"
  std::optional<std::string> detail_image_url;
  // The start and end dates are kept as the service's text; nothing here parses them.
  std::optional<std::string> end_date;
  std::optional<std::string> image_url;
  std::optional<bool> is_closed;
  std::optional<std::string> name;
  std::optional<double> remain_amount;
  std::optional<std::string> sale_message;
  std::optional<std::string> start_date;
  std::optional<double> threshold;

  // Pairs each of the ten members with one JSON key, under the class name "LMCoinPromotion".
  static KeyMap keyMap() {
    return {"LMCoinPromotion",
            {
                field<&LMCoinPromotion::promotionDescription>("description"),
                field<&LMCoinPromotion::detail_image_url>("detail_image_url"),
                field<&LMCoinPromotion::end_date>("end_date"),
                field<&LMCoinPromotion::image_url>("image_url"),
                field<&LMCoinPromotion::is_closed>("is_closed"),
                field<&LMCoinPromotion::name>("name"),
                field<&LMCoinPromotion::remain_amount>("remain_amount"),
                field<&LMCoinPromotion::sale_message>("sale_message"),
                field<&LMCoinPromotion::start_date>("start_date"),
                field<&LMCoinPromotion::threshold>("threshold"),
            }};
  }
};

}  // namespace lum
