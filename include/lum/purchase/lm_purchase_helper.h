// LMPurchaseHelper: the common screen flow around the purchase service. It
// shows the loading indicator while a product is fetched or paid for, the
// purchase overlay while a paid receipt is checked, and the alerts of each
// outcome, and tells its callback. Every flow ends in exactly one final
// outcome (passed, forbidden, invalid, duplicated, post failed, purchase
// failed or refused, cancelled, fetch failed), and each final outcome takes
// down both the overlay and the loading indicator.
//
// When the app returns to the foreground it asks the service to settle left
// over transactions (unless the overlay is up).
//
// Threads: call from the main thread; delegate and callback calls arrive on
// the main queue. Persists nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lum/model/purchase/lm_coins_product.h"
#include "lum/model/purchase/lm_price.h"
#include "lum/platform/notification_center.h"
#include "lum/purchase/lm_purchase_service.h"

namespace lum {

// All optional.
class LMPurchaseHelperCallback {
 public:
  virtual ~LMPurchaseHelperCallback() = default;
  virtual void purchaseHelperDidFetchProduct(const StoreProduct& product) { (void)product; }
  virtual void purchaseHelperReceiptNotVerified() {}
  virtual void purchaseHelperReceiptPassed() {}
  virtual void purchaseHelperPostReceiptFailWithError(const Error& error) { (void)error; }
};

class LMPurchaseHelper : public LMPurchaseServiceDelegate, public std::enable_shared_from_this<LMPurchaseHelper> {
 public:
  static std::shared_ptr<LMPurchaseHelper> sharedInstance();
  // A helper over `service` (the shared one when null).
  static std::shared_ptr<LMPurchaseHelper> create(std::shared_ptr<LMPurchaseService> service = nullptr);
  LMPurchaseHelper(const LMPurchaseHelper&) = delete;
  LMPurchaseHelper& operator=(const LMPurchaseHelper&) = delete;

  void setCallback(std::weak_ptr<LMPurchaseHelperCallback> callback);

  // Fetches the store product of the record's "iap_product_id".
  void fetchProduct(const LMPrice& price);
  void fetchProduct(const LMCoinsProduct& product);
  void fetchProduct(const std::optional<std::string>& iapProductId);
  void purchaseByIAP(const std::optional<StoreProduct>& product);
  void retryProduct();

  // LMPurchaseServiceDelegate.
  void purchaseService(LMPurchaseService& service, const StoreProduct& didFetchProduct) override;
  void purchaseServiceFetchProductError(LMPurchaseService& service) override;
  void purchaseService(LMPurchaseService& service, const Error& purchaseFailWithError) override;
  void purchaseServicePurchaseComplete(LMPurchaseService& service) override;
  void purchaseServicePurchaseCanceled(LMPurchaseService& service) override;
  void purchaseServiceCannotPostReceiptWithoutCallback(LMPurchaseService& service) override;
  void purchaseServicePostReceiptFailWithError(LMPurchaseService& service, const Error& error) override;
  void purchaseServiceReceiptPassed(LMPurchaseService& service) override;
  void purchaseServiceReceiptForbidden(LMPurchaseService& service) override;
  void purchaseServiceReceiptInvalid(LMPurchaseService& service) override;
  void purchaseServiceReceiptDuplicated(LMPurchaseService& service) override;
  void purchaseServiceReceiptNotVerified(LMPurchaseService& service) override;

 private:
  explicit LMPurchaseHelper(std::shared_ptr<LMPurchaseService> service);
  std::shared_ptr<LMPurchaseHelperCallback> callback() const;
  bool overlayShown() const;
  void endFlow();

  const std::shared_ptr<LMPurchaseService> service_;
  ScopedObserver foregroundObserver_;
  mutable Mutex mu_;
  std::weak_ptr<LMPurchaseHelperCallback> callback_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
