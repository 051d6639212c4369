/*
 * Drives the coin-purchase screen. `load` fetches the coin policy and hands it to the showPolicy
 * hook, or reports an error. `choose` starts a store purchase for a package through the
 * LMPurchaseHelper and registers the flow as the helper's callback. When the helper fetches a
 * product, the flow caches it on the matching package and buys it; if no package matches, loading
 * is dismissed and an alert is shown. Both the receipt-passed callback and the coins-verified
 * notification lead to `closeOnce`, so the close hook fires at most once. The remaining methods
 * fill localized templates for the notice and remaining-coins texts.
 */
#include "lum/purchase/lm_coin_purchase_flow.h"

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/resources.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"

namespace lum {
namespace {

// Replaces every occurrence and resumes the search after the inserted text, so a replacement that
// contains the pattern is not rescanned; e.g. "${num} left" with "${num}" → "3" gives "3 left".
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Whole values print without a decimal part, so 5.0 gives "5". Other values fall back to JSON
// number text, as for 2.5.
std::string numberText(double value) {
  if (value == static_cast<double>(static_cast<int64_t>(value))) return std::to_string(static_cast<int64_t>(value));
  return toJsonText(Json(value));
}

}  // namespace

// The observer captures only a weak pointer, so the notification center never keeps the flow
// alive. The close step is hopped onto the main queue before it runs.
std::shared_ptr<LMCoinPurchaseFlow> LMCoinPurchaseFlow::create(Hooks hooks, std::shared_ptr<LMPurchaseHelper> helper) {
  std::shared_ptr<LMCoinPurchaseFlow> flow(
      new LMCoinPurchaseFlow(std::move(hooks), helper ? helper : LMPurchaseHelper::sharedInstance()));
  std::weak_ptr<LMCoinPurchaseFlow> weak = flow;
  flow->coinsObserver_ = ScopedObserver(NotificationCenter::defaultCenter(),
                                        LMIAPCoinsReceiptPassedVerificationNotification, [weak](const Notification&) {
                                          MainQueue::shared()->runOrAsync([weak] {
                                            if (auto f = weak.lock()) f->closeOnce();
                                          });
                                        });
  return flow;
}

LMCoinPurchaseFlow::LMCoinPurchaseFlow(Hooks hooks, std::shared_ptr<LMPurchaseHelper> helper)
    : hooks_(std::move(hooks)), helper_(std::move(helper)) {}

void LMCoinPurchaseFlow::load() {
  std::weak_ptr<LMCoinPurchaseFlow> weak = weak_from_this();
  // The reply may arrive after the flow is gone; the weak pointer turns it into a no-op then.
  LumAPIClient::sharedClient()->coinsPolicyWithBlock([weak](ModelResult<LMCoinPolicy> result,
                                                            const OptionalError& error) {
    auto f = weak.lock();
    if (!f) return;
    std::optional<LMCoinPolicy> policy = result.takeModel();
    // An empty policy list counts as a failure. When the client gave no error, a
    // malformed-response network error is shown in its place, through the hook if set, else
    // globally.
    if (error || !policy || policy->policies.empty()) {
      Error shown = error.value_or(LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
      if (f->hooks_.showError) {
        f->hooks_.showError(shown);
      } else {
        Global::sharedGlobal()->showError(shown);
      }
      return;
    }
    f->policy_ = std::move(policy);
    if (f->hooks_.showPolicy) f->hooks_.showPolicy(*f->policy_);
  });
}

void LMCoinPurchaseFlow::choose(const LMCoinsProduct& package) {
  // The callback is held weakly and replaces any earlier one, so only the flow that chose last
  // receives helper events.
  helper_->setCallback(weak_from_this());
  // A store product already on the package is bought directly. Otherwise a cached product with the
  // same identifier in the loaded policy is used. Only when neither exists is the product fetched.
  if (package.skProduct) {
    helper_->purchaseByIAP(package.skProduct);
    return;
  }
  if (policy_) {
    for (const LMCoinsProduct& known : policy_->policies) {
      if (known.iap_product_id == package.iap_product_id && known.skProduct) {
        helper_->purchaseByIAP(known.skProduct);
        return;
      }
    }
  }
  helper_->fetchProduct(package);
}

// Reached after `fetchProduct`. The product is cached on its package, so a later `choose` of the
// same package skips the fetch.
void LMCoinPurchaseFlow::purchaseHelperDidFetchProduct(const StoreProduct& product) {
  if (policy_) {
    for (LMCoinsProduct& package : policy_->policies) {
      if (package.iap_product_id == product.productIdentifier) {
        package.skProduct = product;
        helper_->purchaseByIAP(product);
        return;
      }
    }
  }
  // Nothing is bought for a product the list does not offer; say why.
  Log::line("coins: the store product ", product.productIdentifier, " matches no package");
  Global::sharedGlobal()->dismissLoading();
  Global::sharedGlobal()->showAlertViewWithMessage(
      LMResourceHelper::localizedString("coin_purchase_no_package", "该商品暂不可购买"));
}

void LMCoinPurchaseFlow::purchaseHelperReceiptPassed() { closeOnce(); }

// Both the receipt-passed callback and the coins notification reach this; the flag limits the
// close hook to one call.
void LMCoinPurchaseFlow::closeOnce() {
  if (closed_) return;
  closed_ = true;
  if (hooks_.close) hooks_.close();
}

// The notice header takes space only while the current version is not released.
double LMCoinPurchaseFlow::noticeHeaderHeight() {
  return LMUserInfoStore::isCurrentVersionReleased() ? 0 : kNoticeHeaderHeight;
}

std::string LMCoinPurchaseFlow::noticeText() {
  return replaceAll(LMResourceHelper::localizedString("coin_purchase_iap_notice"), "${appname}",
                    Global::sharedGlobal()->getMyAppName());
}

std::string LMCoinPurchaseFlow::remainCoinsText(double remain) {
  return replaceAll(LMResourceHelper::localizedString("coin_promotion_remain_coins"), "${num}", numberText(remain));
}

}  // namespace lum
