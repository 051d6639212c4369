// LMCoinPurchaseFlow: the logic of the coin purchase screen. It loads the
// price list, buys the package the user picks (fetching its store product
// first when needed), and closes the screen once the receipt has passed.
// The screen itself draws what this object says (packages, promotion,
// notice header) through the presentation seam.
//
// Threads: main thread only; its callbacks run there. Persists nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/purchase/lm_coin_policy.h"
#include "lum/platform/notification_center.h"
#include "lum/purchase/lm_purchase_helper.h"

namespace lum {

class LMCoinPurchaseFlow : public LMPurchaseHelperCallback, public std::enable_shared_from_this<LMCoinPurchaseFlow> {
 public:
  static constexpr double kNoticeHeaderHeight = 40;

  struct Hooks {
    std::function<void(const LMCoinPolicy& policy)> showPolicy;  // the list to show
    std::function<void(const Error& error)> showError;           // loading failed
    std::function<void()> close;                                 // leave the screen (once)
  };

  static std::shared_ptr<LMCoinPurchaseFlow> create(Hooks hooks, std::shared_ptr<LMPurchaseHelper> helper = nullptr);
  LMCoinPurchaseFlow(const LMCoinPurchaseFlow&) = delete;
  LMCoinPurchaseFlow& operator=(const LMCoinPurchaseFlow&) = delete;

  // Loads the price list; an empty "policies" list counts as an error.
  void load();
  // The user picked `package` (from the list or the promotion page).
  void choose(const LMCoinsProduct& package);
  const std::optional<LMCoinPolicy>& policy() const { return policy_; }
  bool closed() const { return closed_; }

  // 40 with the "coin_purchase_iap_notice" text (its "${appname}" filled in)
  // while this version is not released; 0 afterwards.
  static double noticeHeaderHeight();
  static std::string noticeText();
  // "coin_promotion_remain_coins" with "${num}" filled in.
  static std::string remainCoinsText(double remain);

  void purchaseHelperDidFetchProduct(const StoreProduct& product) override;
  void purchaseHelperReceiptPassed() override;

 private:
  LMCoinPurchaseFlow(Hooks hooks, std::shared_ptr<LMPurchaseHelper> helper);
  void closeOnce();

  Hooks hooks_;
  const std::shared_ptr<LMPurchaseHelper> helper_;
  std::optional<LMCoinPolicy> policy_;
  bool closed_ = false;
  ScopedObserver coinsObserver_;
};

}  // namespace lum
