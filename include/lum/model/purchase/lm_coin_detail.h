// One line of the coin statement: the change, the balance before and after,
// what kind of transaction it was and when.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "lum/model/lm_model.h"

namespace lum {

struct LMCoinDetail : LMModel<LMCoinDetail> {
  std::optional<std::string> note;
  std::optional<std::string> timestamp;
  std::optional<double> value;
  std::optional<double> pre_transaction_balance;
  std::optional<double> post_transaction_balance;
  std::optional<std::string> transaction_type;

  static KeyMap keyMap() {
    return {"LMCoinDetail",
            {
                field<&LMCoinDetail::note>("note"),
                field<&LMCoinDetail::timestamp>("timestamp"),
                field<&LMCoinDetail::value>("value"),
                field<&LMCoinDetail::pre_transaction_balance>("pre_transaction_balance"),
                field<&LMCoinDetail::post_transaction_balance>("post_transaction_balance"),
                field<&LMCoinDetail::transaction_type>("transaction_type"),
            }};
  }
};

}  // namespace lum
