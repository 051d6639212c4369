/*
 * Connects purchase UI to LMPurchaseService. Fetch and purchase calls show loading, make the
 * helper the service's delegate and start the store request. The delegate methods turn service
 * outcomes into dismissed overlays, alerts and calls forwarded to a weakly held callback. Once the
 * store reports a purchase, a purchase overlay is shown, and while it is up new fetches and
 * purchases are ignored until the flow ends. Each return to the foreground re-checks pending
 * transactions unless the overlay is up.
 */
#include "lum/purchase/lm_purchase_helper.h"

#include "lum/api/lum_api_client.h"
#include "lum/platform/app_lifecycle.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/resources.h"
#include "lum/ui/global.h"
#include "lum/ui/presentation.h"

namespace lum {
namespace {

// Does nothing when no overlay presenter is available.
void withOverlay(const std::function<void(PurchaseOverlayPresenter&)>& use) {
  if (auto overlay = Presentation::shared().purchaseOverlay()) use(*overlay);
}

}  // namespace

std::shared_ptr<LMPurchaseHelper> LMPurchaseHelper::sharedInstance() {
  static auto* shared = new LazyShared<LMPurchaseHelper>([] { return create(); });
  return shared->get();
}

std::shared_ptr<LMPurchaseHelper> LMPurchaseHelper::create(std::shared_ptr<LMPurchaseService> service) {
  std::shared_ptr<LMPurchaseHelper> helper(new LMPurchaseHelper(service ? service : LMPurchaseService::sharedService()));
  std::weak_ptr<LMPurchaseHelper> weak = helper;
  // The weak capture keeps the observer from holding the helper alive.
  helper->foregroundObserver_ =
      ScopedObserver(NotificationCenter::defaultCenter(), kLumApplicationWillEnterForegroundNotification,
                     [weak](const Notification&) {
                       auto h = weak.lock();
                       if (h && !h->overlayShown()) h->retryProduct();
                     });
  return helper;
}

LMPurchaseHelper::LMPurchaseHelper(std::shared_ptr<LMPurchaseService> service) : service_(std::move(service)) {}

// Only one callback is kept, and a later call replaces it. It is not owned, so a callback freed
// elsewhere simply stops receiving events.
void LMPurchaseHelper::setCallback(std::weak_ptr<LMPurchaseHelperCallback> callback) {
  MutexLock lock(mu_);
  callback_ = std::move(callback);
}

std::shared_ptr<LMPurchaseHelperCallback> LMPurchaseHelper::callback() const {
  MutexLock lock(mu_);
  return callback_.lock();
}

bool LMPurchaseHelper::overlayShown() const {
  auto overlay = Presentation::shared().purchaseOverlay();
  return overlay && overlay->isOverlayShown();
}

void LMPurchaseHelper::endFlow() {
  withOverlay([](PurchaseOverlayPresenter& o) { o.dismissOverlay(); });
  Global::sharedGlobal()->dismissLoading();
}

void LMPurchaseHelper::fetchProduct(const LMPrice& price) { fetchProduct(price.iap_product_id); }
void LMPurchaseHelper::fetchProduct(const LMCoinsProduct& product) { fetchProduct(product.iap_product_id); }

// While the overlay is up, requests are ignored outright. An absent or empty identifier only
// clears the loading indicator.
void LMPurchaseHelper::fetchProduct(const std::optional<std::string>& iapProductId) {
  if (overlayShown()) return;
  if (!iapProductId || iapProductId->empty()) {
    Global::sharedGlobal()->dismissLoading();
    return;
  }
  Global::sharedGlobal()->showLoadingWithMessage(LMResourceHelper::localizedString("purchase_loading_fetch"));
  // The service keeps a single delegate, so the helper registers itself again before each request
  // in case another delegate took the slot.
  service_->setDelegate(weak_from_this());
  service_->loadStore({*iapProductId});
}

void LMPurchaseHelper::purchaseByIAP(const std::optional<StoreProduct>& product) {
  if (!product || overlayShown()) return;
  Global::sharedGlobal()->showLoadingWithMessage(LMResourceHelper::localizedString("purchase_loading_purchase"));
  service_->setDelegate(weak_from_this());
  service_->payForProduct(*product);
}

void LMPurchaseHelper::retryProduct() { service_->retryForProduct(); }

void LMPurchaseHelper::purchaseService(LMPurchaseService&, const StoreProduct& didFetchProduct) {
  if (auto c = callback()) c->purchaseHelperDidFetchProduct(didFetchProduct);
}

void LMPurchaseHelper::purchaseServiceFetchProductError(LMPurchaseService&) {
  endFlow();
  Global::sharedGlobal()->showAlertViewWithMessage("invalid identifier");
}

void LMPurchaseHelper::purchaseService(LMPurchaseService&, const Error& purchaseFailWithError) {
  endFlow();
  Global::sharedGlobal()->showAlertViewWithMessage(purchaseFailWithError.localizedDescription());
}

// A completed store payment still needs receipt verification; the overlay stays up until an
// outcome calls `endFlow`.
void LMPurchaseHelper::purchaseServicePurchaseComplete(LMPurchaseService&) {
  Global::sharedGlobal()->dismissLoading();
  withOverlay([](PurchaseOverlayPresenter& o) {
    if (!o.isOverlayShown()) o.showOverlay();
  });
}

void LMPurchaseHelper::purchaseServicePurchaseCanceled(LMPurchaseService&) { endFlow(); }

void LMPurchaseHelper::purchaseServiceCannotPostReceiptWithoutCallback(LMPurchaseService&) {
  endFlow();
  Global::sharedGlobal()->showAlertViewWithMessage(
      LMResourceHelper::localizedString("purchase_receipt_posting", "上一笔购买正在确认，请稍后再试"));
}

// The callback hears the error before the flow closes. Errors outside the network domain,
// including the service's own purchase errors, also trigger a re-check of queued transactions.
void LMPurchaseHelper::purchaseServicePostReceiptFailWithError(LMPurchaseService& service, const Error& error) {
  if (auto c = callback()) c->purchaseHelperPostReceiptFailWithError(error);
  endFlow();
  Global::sharedGlobal()->showError(error);
  if (error.domain != LumNetworkErrorDomain) service.retryForProduct();
}

// Success closes the flow, tells the user, notifies the callback and then calls the coin-promotion
// endpoint without a completion block.
void LMPurchaseHelper::purchaseServiceReceiptPassed(LMPurchaseService&) {
  endFlow();
  Global::sharedGlobal()->showAlertViewWithMessage(LMResourceHelper::localizedString("purchase_success"));
  if (auto c = callback()) c->purchaseHelperReceiptPassed();
  LumAPIClient::sharedClient()->coinPromotionCallBackWithBlock(nullptr);
}

void LMPurchaseHelper::purchaseServiceReceiptForbidden(LMPurchaseService&) {
  endFlow();
  Global::sharedGlobal()->showAlertViewWithMessage(LMResourceHelper::localizedString("purchase_forbidden"));
  LumAPIClient::sharedClient()->coinPromotionCallBackWithBlock(nullptr);
}

// Invalid and duplicated rulings only end the flow, with no alert of their own.
void LMPurchaseHelper::purchaseServiceReceiptInvalid(LMPurchaseService&) { endFlow(); }
void LMPurchaseHelper::purchaseServiceReceiptDuplicated(LMPurchaseService&) { endFlow(); }

// A posted but not yet verified receipt leaves the overlay and loading state as they are; only the
// callback is told.
void LMPurchaseHelper::purchaseServiceReceiptNotVerified(LMPurchaseService&) {
  if (auto c = callback()) c->purchaseHelperReceiptNotVerified();
}

}  // namespace lum
