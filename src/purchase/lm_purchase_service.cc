/*
 * Runs store payments from purchase to server verification. The store observer feeds updated
 * transactions into `checkPaymentTransactions`. Purchased ones pass through a serial
 * LMIAPTransactionCheckOperation that finds the app receipt, then a serial LMPostReceiptOperation
 * posts it. `pollStatus` then asks the service for a ruling until it passes, is refused, or
 * polling gives up. Keyed by original transaction id, chains_ records whether a verification is
 * running plus counts of unauthorized and invalid replies, and `beginChain`/`endChain` keep one
 * verification per id. Incoming Alipay and WeChat Pay URLs must match the expected scheme, host
 * and source app before their results are processed.
 */
#include "lum/purchase/lm_purchase_service.h"

#include <algorithm>
#include <cctype>

#include "lum/analytics/lm_analytics_manager.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/app_info.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/purchase/lm_iap_receipt_validator.h"
#include "lum/purchase/lm_iap_transaction_check_operation.h"
#include "lum/purchase/lm_post_receipt_operation.h"
#include "lum/purchase/lm_rn_payment_delivery.h"
#include "lum/store/lm_user_info_store.h"
#include "lum/ui/global.h"
#include "lum/ui/incoming_url.h"

namespace lum {
namespace {

Error purchaseError(LMPurchaseErrorCode code, const std::string& description) {
  return Error::make(kLMPurchaseErrorDomain, code, description);
}

// Only errors in the network error domain qualify, so a local purchase error carrying the same
// code is never treated as a refusal.
bool isServiceRefusal(const Error& error, std::initializer_list<int64_t> codes) {
  if (error.domain != LumNetworkErrorDomain) return false;
  return std::find(codes.begin(), codes.end(), error.code) != codes.end();
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A settings array, even an empty one, replaces the fallback entirely, and its non-string items
// are skipped. Only a missing or non-array setting yields the single fallback source.
std::vector<std::string> allowedSources(const char* setting, const char* fallback) {
  std::vector<std::string> out;
  if (const Json* list = Settings::shared()->find(setting); list && list->is_array()) {
    for (const Json& item : *list) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
  }
  out.push_back(fallback);
  return out;
}

// Scheme, host and source application must all match, and an empty expected scheme rejects every
// URL. The URL's scheme is compared with the lowercased expected scheme.
bool trustedResult(const std::string& url, const std::string& sourceApplication, const std::string& scheme,
                   const char* host, const std::vector<std::string>& sources) {
  if (scheme.empty()) return false;
  std::optional<URLParts> parts = parseURL(url);
  if (!parts || parts->scheme != lowercase(scheme) || parts->host != host) return false;
  return std::find(sources.begin(), sources.end(), sourceApplication) != sources.end();
}

std::string describeOrNull(const OptionalError& error) { return error ? describe(*error) : "(null)"; }

}  // namespace

// A non-object payload gives an empty result. Transaction ids may be strings or numbers: integers
// become decimal text (12345 gives "12345"), other numbers become their JSON text, and any other
// item is dropped.
LMReceiptStatus lumDecodeReceiptStatus(const Json& payload) {
  LMReceiptStatus out;
  if (!payload.is_object()) return out;
  if (const Json* status = jsonMember(payload, "validated_status")) out.validatedStatus = jsonIntValue(*status);
  const Json* list = jsonMember(payload, "transaction");
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list) {
    if (item.is_string()) {
      out.transactions.push_back(item.get<std::string>());
    } else if (item.is_number_integer()) {
      out.transactions.push_back(item.is_number_unsigned() ? std::to_string(item.get<uint64_t>())
                                                           : std::to_string(item.get<int64_t>()));
    } else if (item.is_number()) {
      out.transactions.push_back(toJsonText(item));
    }
  }
  return out;
}

// Coin products are recognized only by the "_coins_" substring in the product identifier.
bool lumIsCoinProduct(const std::string& productIdentifier) {
  return productIdentifier.find("_coins_") != std::string::npos;
}

// Delegate defaults.
void LMPurchaseServiceDelegate::purchaseService(LMPurchaseService&, const StoreProduct&) {}
void LMPurchaseServiceDelegate::purchaseServiceFetchProductError(LMPurchaseService&) {}
// Of all the defaults, only a purchase failure reaches the user, as an alert; every other default
// ignores its event.
void LMPurchaseServiceDelegate::purchaseService(LMPurchaseService&, const Error& purchaseFailWithError) {
  Global::sharedGlobal()->showAlertViewWithMessage(purchaseFailWithError.localizedDescription());
}
void LMPurchaseServiceDelegate::purchaseServicePurchaseComplete(LMPurchaseService&) {}
void LMPurchaseServiceDelegate::purchaseServicePurchaseCanceled(LMPurchaseService&) {}
void LMPurchaseServiceDelegate::purchaseServiceCannotPostReceiptWithoutCallback(LMPurchaseService&) {}
void LMPurchaseServiceDelegate::purchaseServicePostReceiptFailWithError(LMPurchaseService&, const Error&) {}
void LMPurchaseServiceDelegate::purchaseServiceReceiptPassed(LMPurchaseService&) {}
void LMPurchaseServiceDelegate::purchaseServiceReceiptForbidden(LMPurchaseService&) {}
void LMPurchaseServiceDelegate::purchaseServiceReceiptInvalid(LMPurchaseService&) {}
void LMPurchaseServiceDelegate::purchaseServiceReceiptDuplicated(LMPurchaseService&) {}
void LMPurchaseServiceDelegate::purchaseServiceReceiptNotVerified(LMPurchaseService&) {}

// Forwards store updates through a weak pointer so the store's registration does not keep the
// service alive.
class LMPurchaseService::StoreObserver final : public PaymentTransactionObserver {
 public:
  explicit StoreObserver(std::weak_ptr<LMPurchaseService> service) : service_(std::move(service)) {}
  void paymentQueue(const std::vector<PaymentTransaction>& updatedTransactions) override {
    if (auto s = service_.lock()) s->paymentQueue(updatedTransactions);
  }

 private:
  std::weak_ptr<LMPurchaseService> service_;
};

std::shared_ptr<LMPurchaseService> LMPurchaseService::sharedService() {
  static auto* shared = new LazyShared<LMPurchaseService>([] { return create(); });
  return shared->get();
}

std::shared_ptr<LMPurchaseService> LMPurchaseService::create(std::shared_ptr<AppStore> store,
                                                             std::shared_ptr<LumAPIClient> client) {
  std::shared_ptr<LMPurchaseService> service(
      new LMPurchaseService(store ? store : AppStore::shared(), std::move(client)));
  // `start` relies on `weak_from_this`, which only works once a shared_ptr owns the object, so it
  // runs after construction rather than inside the constructor.
  service->start();
  return service;
}

LMPurchaseService::LMPurchaseService(std::shared_ptr<AppStore> store, std::shared_ptr<LumAPIClient> client)
    : store_(std::move(store)),
      client_(std::move(client)),
      transactionCheckQueue_(std::make_shared<LMOperationQueue>()),
      postReceiptQueue_(std::make_shared<LMOperationQueue>()) {
  // Each queue runs one operation at a time, so receipt checks run serially and receipt posts run
  // serially.
  transactionCheckQueue_->setMaxConcurrentOperationCount(1);
  postReceiptQueue_->setMaxConcurrentOperationCount(1);
}

void LMPurchaseService::start() {
  std::weak_ptr<LMPurchaseService> weak = weak_from_this();
  accountObserver_ = ScopedObserver(NotificationCenter::defaultCenter(), LMUserAccountDidChangeNotification,
                                    [weak](const Notification&) {
                                      // Purchases kept for a signed-in user are checked again.
                                      if (auto s = weak.lock()) s->paymentQueueFinishChecking();
                                    });
  // Unrelated or untrusted URLs return false. The Alipay handler needs no service; the WeChat one
  // also returns false once the service is gone.
  incomingAlipay_ = IncomingURLCenter::shared().addHandler("alipay", [](const IncomingURL& url) {
    if (!isAlipayURL(url.url)) return false;
    if (!isTrustedAlipayResult(url.url, url.sourceApplication)) {
      Log::line("purchase: refused an Alipay result sent by \"", url.sourceApplication, "\"");
      return false;
    }
    openAlipayURL(url.url);
    return true;
  });
  incomingWechat_ = IncomingURLCenter::shared().addHandler("wechatpay", [weak](const IncomingURL& url) {
    if (!isWechatpayUrl(url.url)) return false;
    if (!isTrustedWechatpayResult(url.url, url.sourceApplication)) {
      Log::line("purchase: refused a WeChat Pay result sent by \"", url.sourceApplication, "\"");
      return false;
    }
    auto s = weak.lock();
    if (!s) return false;
    s->handleWechatpayURL(url.url);
    return true;
  });
  observer_ = std::make_shared<StoreObserver>(weak);
  store_->addTransactionObserver(observer_);
}

// Unregisters the store observer and both URL handlers so none of them outlives the service.
LMPurchaseService::~LMPurchaseService() {
  store_->removeTransactionObserver(observer_.get());
  IncomingURLCenter::shared().removeHandler(incomingAlipay_);
  IncomingURLCenter::shared().removeHandler(incomingWechat_);
}

// A null client given at creation means the shared client is used on every call.
LumAPIClient& LMPurchaseService::client() const { return client_ ? *client_ : *LumAPIClient::sharedClient(); }

void LMPurchaseService::setDelegate(std::weak_ptr<LMPurchaseServiceDelegate> delegate) {
  MutexLock lock(mu_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<LMPurchaseServiceDelegate> LMPurchaseService::delegate() const {
  MutexLock lock(mu_);
  return delegate_.lock();
}

// The delegate is looked up when the block runs on the main queue, not when it is queued, and a
// missing delegate drops the event. The strong self keeps the service alive until then.
template <class F>
void LMPurchaseService::toDelegate(F call) {
  std::shared_ptr<LMPurchaseService> self = shared_from_this();
  MainQueue::shared()->async([self, call = std::move(call)] {
    std::shared_ptr<LMPurchaseServiceDelegate> d = self->delegate();
    if (d) call(*d, *self);
  });
}

// Returns a copy taken under the lock, so callers can iterate it without holding mu_.
std::set<std::string> LMPurchaseService::activeChains() const {
  MutexLock lock(mu_);
  std::set<std::string> out;
  for (const auto& [id, chain] : chains_) {
    if (chain.active) out.insert(id);
  }
  return out;
}

// Creates the entry if needed and claims it; false means a verification for this id is already
// running.
bool LMPurchaseService::beginChain(const std::string& id) {
  MutexLock lock(mu_);
  ChainState& chain = chains_[id];
  if (chain.active) return false;
  chain.active = true;
  return true;
}

void LMPurchaseService::endChain(const std::string& id) {
  MutexLock lock(mu_);
  auto it = chains_.find(id);
  if (it == chains_.end()) return;
  it->second.active = false;
  // The entry survives while either counter is nonzero, so unauthorized and invalid counts carry
  // over to the next chain for the same id.
  if (it->second.unauthorized == 0 && it->second.invalid == 0) chains_.erase(it);
}

// Runs the block on a global queue after the delay, and only if the service still exists then.
void LMPurchaseService::schedule(double seconds, std::function<void()> block) {
  std::weak_ptr<LMPurchaseService> weak = weak_from_this();
  Timer::once(DispatchQueue::global(), secondsToDuration(seconds), [weak, block = std::move(block)] {
    if (weak.lock()) block();
  });
}

// MARK: products and payments

void LMPurchaseService::loadStore(const std::vector<std::string>& productIdentifiers) {
  std::weak_ptr<LMPurchaseService> weak = weak_from_this();
  // A store error is reported as a fetch error; a reply that arrives after the service is gone is
  // dropped.
  store_->requestProducts(productIdentifiers, [weak](const ProductsResponse& response, const OptionalError& error) {
    auto s = weak.lock();
    if (!s) return;
    if (error) {
      s->toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) { d.purchaseServiceFetchProductError(svc); });
      return;
    }
    s->productsRequest(response);
  });
}

void LMPurchaseService::productsRequest(const ProductsResponse& didReceiveResponse) {
  // Any invalid identifier fails the whole request, even if some products came back; otherwise the
  // last product returned is reported.
  if (!didReceiveResponse.invalidProductIdentifiers.empty() || didReceiveResponse.products.empty()) {
    for (const auto& id : didReceiveResponse.invalidProductIdentifiers) Log::line("invalid product id : ", id);
    toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& s) { d.purchaseServiceFetchProductError(s); });
    return;
  }
  StoreProduct product = didReceiveResponse.products.back();
  toDelegate([product](LMPurchaseServiceDelegate& d, LMPurchaseService& s) { d.purchaseService(s, product); });
}

void LMPurchaseService::payForProduct(const StoreProduct& product) {
  // The guards run in order: a receipt post in flight, then no signed-in user, then unfinished
  // store transactions. Each refuses the purchase with its own delegate event.
  if (postReceiptQueue_->operationCount() > 0) {
    toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& s) {
      d.purchaseServiceCannotPostReceiptWithoutCallback(s);
    });
    return;
  }
  if (!LMUserInfoStore::isCurrentUserExist()) {
    toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& s) {
      d.purchaseService(s, purchaseError(kLMPurchaseErrorSignedOut, "请先登录后再购买"));
    });
    return;
  }
  if (!store_->transactions().empty()) {
    // Unfinished transactions are re-checked unless a check is already pending, and the new
    // payment is refused either way.
    if (!checkPending_) paymentQueueFinishChecking();
    toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& s) {
      d.purchaseService(s, purchaseError(kLMPurchaseErrorQueueBusy, "上一笔购买尚未完成，正在重新确认，请稍后再试"));
    });
    return;
  }
  store_->addPayment(product);
}

void LMPurchaseService::retryForProduct() {
  // Re-checking needs both a network and a signed-in user; otherwise pending transactions keep
  // waiting in the store queue.
  if (client().isNetworkAvailable() && LMUserInfoStore::isCurrentUserExist()) paymentQueueFinishChecking();
}

void LMPurchaseService::paymentQueueFinishChecking() {
  // checkPending_ blocks a second check while one is queued; the transactions simply stay in the
  // store queue.
  if (!LMUserInfoStore::isCurrentUserExist() || checkPending_) return;
  std::vector<PaymentTransaction> transactions = store_->transactions();
  if (transactions.empty()) return;
  checkPaymentTransactions(transactions);
}

void LMPurchaseService::paymentQueue(const std::vector<PaymentTransaction>& updatedTransactions) {
  // The purchase-complete event is sent once per update batch, however many transactions in it are
  // purchased.
  const bool purchased = std::any_of(updatedTransactions.begin(), updatedTransactions.end(), [](const auto& t) {
    return t.transactionState == PaymentTransactionState::Purchased;
  });
  if (purchased) {
    toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& s) { d.purchaseServicePurchaseComplete(s); });
  }
  checkPaymentTransactions(updatedTransactions);
}

void LMPurchaseService::checkPaymentTransactions(const std::vector<PaymentTransaction>& transactions) {
  std::vector<PaymentTransaction> purchased;
  for (const PaymentTransaction& t : transactions) {
    // Restored transactions are finished at once and deferred ones left queued. Failures are
    // reported and finished, and purchased ones are gathered into a single check.
    switch (t.transactionState) {
      case PaymentTransactionState::Purchasing:
        startPurchase(t);
        break;
      case PaymentTransactionState::Purchased:
        purchased.push_back(t);
        break;
      case PaymentTransactionState::Failed:
        failedTransaction(t);
        break;
      case PaymentTransactionState::Restored:
        store_->finishTransaction(t.transactionIdentifier);
        break;
      case PaymentTransactionState::Deferred:
        break;
    }
  }
  if (!purchased.empty()) completeTransactions(purchased);
}

void LMPurchaseService::startPurchase(const PaymentTransaction& transaction) { (void)transaction; }

void LMPurchaseService::completeTransactions(const std::vector<PaymentTransaction>& transactions) {
  // Transactions whose chain is running are left to it.
  std::vector<PaymentTransaction> waiting;
  {
    MutexLock lock(mu_);
    for (const auto& t : transactions) {
      auto it = chains_.find(lm_getOriginalTransactionId(t));
      if (it == chains_.end() || !it->second.active) waiting.push_back(t);
    }
  }
  if (waiting.empty()) return;
  bool expected = false;
  // Only one check operation may be pending at a time. A batch arriving meanwhile is skipped here;
  // its transactions stay in the store queue for a later `paymentQueueFinishChecking`.
  if (!checkPending_.compare_exchange_strong(expected, true)) return;
  auto op = std::make_shared<LMIAPTransactionCheckOperation>(std::move(waiting), store_);
  std::weak_ptr<LMPurchaseService> weak = weak_from_this();
  op->setCheckResultPassedHandler(
      [weak](const std::string& receipt, const PaymentTransaction& transaction) {
        auto s = weak.lock();
        if (!s) return;
        // The flag is cleared before the receipt is posted, so another check can start while
        // posting and polling continue.
        s->checkPending_ = false;
        s->purchaseSuccessWithCheckedReceipt(receipt, transaction);
      },
      [weak](const OptionalError& error) {
        auto s = weak.lock();
        if (!s) return;
        s->checkPending_ = false;
        // A failure that carries no error, such as an empty batch, is silent.
        if (!error) return;
        Error e = *error;
        s->toDelegate([e](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) { d.purchaseService(svc, e); });
      });
  transactionCheckQueue_->addOperation(op);
}

void LMPurchaseService::failedTransaction(const PaymentTransaction& transaction) {
  const Error error = transaction.error.value_or(purchaseError(kLMPurchaseErrorFailed, "购买失败"));
  // A user cancellation is reported as canceled. Other failures go to the delegate, or to a global
  // alert when no delegate exists, whereas `toDelegate` would drop them.
  if (error.code == kStoreErrorPaymentCancelled && error.domain == kStoreErrorDomain) {
    toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& s) { d.purchaseServicePurchaseCanceled(s); });
  } else {
    std::shared_ptr<LMPurchaseService> self = shared_from_this();
    MainQueue::shared()->async([self, error] {
      if (auto d = self->delegate()) {
        d->purchaseService(*self, error);
      } else {
        Global::sharedGlobal()->showAlertViewWithMessage(error.localizedDescription());
      }
    });
  }
  // The store transaction is finished in every failure case.
  store_->finishTransaction(transaction.transactionIdentifier);
}

void LMPurchaseService::finishTransactionWithOriginalTransactionId(const std::string& originalTransactionId) {
  // Finishes only the first purchased transaction with this original id.
  for (const PaymentTransaction& t : store_->transactions()) {
    if (t.transactionState == PaymentTransactionState::Purchased && lm_getOriginalTransactionId(t) == originalTransactionId) {
      Log::line("finish transaction : ", originalTransactionId);
      store_->finishTransaction(t.transactionIdentifier);
      return;
    }
  }
}

// Unlike the single-id version, this finishes every purchased match.
void LMPurchaseService::finishTransactionWithOriginalTransactionIDs(const std::vector<std::string>& ids) {
  for (const PaymentTransaction& t : store_->transactions()) {
    if (t.transactionState != PaymentTransactionState::Purchased) continue;
    const std::string id = lm_getOriginalTransactionId(t);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
      Log::line("finish transaction : ", id);
      store_->finishTransaction(t.transactionIdentifier);
    }
  }
}

void LMPurchaseService::postPassedNotificationForTransactions(const std::vector<std::string>& transactionIds) {
  bool coins = false;
  bool other = false;
  for (const PaymentTransaction& t : store_->transactions()) {
    // A transaction matches if either its own or its original identifier is listed. Each kind
    // posts at most one notification, however many transactions match.
    const bool listed = std::find(transactionIds.begin(), transactionIds.end(), t.transactionIdentifier) !=
                            transactionIds.end() ||
                        std::find(transactionIds.begin(), transactionIds.end(), lm_getOriginalTransactionId(t)) !=
                            transactionIds.end();
    if (!listed) continue;
    (lumIsCoinProduct(t.productIdentifier) ? coins : other) = true;
  }
  std::shared_ptr<LMPurchaseService> self = shared_from_this();
  if (coins) {
    NotificationCenter::defaultCenter().postOnMainQueue(
        Notification{LMIAPCoinsReceiptPassedVerificationNotification, Json::object(), self});
  }
  if (other) {
    NotificationCenter::defaultCenter().postOnMainQueue(
        Notification{LMPurchaseReceiptPassedVerificationNotification, Json::object(), self});
  }
}

void LMPurchaseService::postPassedNotificationFor(const PaymentTransaction& transaction) {
  postPassedNotificationForTransactions({transaction.transactionIdentifier});
}

std::string LMPurchaseService::baseInfoForTransaction(const PaymentTransaction& transaction) const {
  return baseInfoForTransactionId(lm_getOriginalTransactionId(transaction), transaction.productIdentifier);
}

std::string LMPurchaseService::baseInfoForTransactionId(const std::optional<std::string>& transactionId,
                                                        const std::optional<std::string>& productId) {
  // Absent parts are left out, and lines are joined without a trailing newline, e.g. "user id :
  // 7\ntransaction id : 42".
  std::vector<std::string> lines;
  if (auto user = LMUserInfoStore::getCurrentUserId()) lines.push_back("user id : " + std::to_string(*user));
  if (transactionId) lines.push_back("transaction id : " + *transactionId);
  if (productId) lines.push_back("product id : " + *productId);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// MARK: receipt verification

void LMPurchaseService::purchaseSuccessWithCheckedReceipt(const std::string& receipt,
                                                          const PaymentTransaction& transaction) {
  // An empty receipt is dropped. A receipt that passed the check is posted with delegate updates
  // and one retry allowed.
  if (receipt.empty()) return;
  LMAnalyticsManager::logPurchaseMessage(receipt);
  postReceipt(receipt, transaction, true, true);
}

void LMPurchaseService::postReceipt(const std::string& receipt, const PaymentTransaction& forTransaction,
                                    bool sendToDelegate, bool retry) {
  // Without a user or a network the transaction stays for a later re-check.
  if (!LMUserInfoStore::isCurrentUserExist() || !client().isNetworkAvailable()) return;
  const std::string id = lm_getOriginalTransactionId(forTransaction);
  // The chain claim stops a second post for the same original id from starting while one runs.
  if (!beginChain(id)) {
    Log::line("purchase: a verification of ", id, " is already running");
    return;
  }
  postInChain(receipt, forTransaction, sendToDelegate, retry);
}

bool LMPurchaseService::addPostOperation(const std::shared_ptr<LMPostReceiptOperation>& operation) {
  // A queued post for the same transaction id blocks the new one; false tells the caller to
  // release the chain.
  for (const auto& queued : postReceiptQueue_->operations()) {
    auto post = std::dynamic_pointer_cast<LMPostReceiptOperation>(queued);
    if (post && post->transactionId() == operation->transactionId()) return false;
  }
  postReceiptQueue_->addOperation(operation);
  return true;
}

bool LMPurchaseService::handleRefusal(const Error& error, const PaymentTransaction& transaction) {
  const std::string id = lm_getOriginalTransactionId(transaction);
  // Returns true whenever it has handled the reply, so callers stop. A 409 is final: the
  // transaction is finished, the chain ends and the error is reported. 401 and 404 count toward
  // kMaxUnauthorized: below it the chain goes idle and the transaction stays queued; at it the
  // transaction is finished and a stuck error is reported instead, carrying the original domain
  // and code.
  if (isServiceRefusal(error, {409})) {
    // The service has ruled: this receipt was handled before.
    finishTransactionWithOriginalTransactionId(id);
    endChain(id);
    toDelegate([error](LMPurchaseServiceDelegate& d, LMPurchaseService& s) {
      d.purchaseServicePostReceiptFailWithError(s, error);
    });
    return true;
  }
  if (!isServiceRefusal(error, {401, 404})) return false;
  // Not a ruling (signed out, or the receipt record is gone): keep the
  // transaction for a later check, unless this keeps happening.
  bool stuck = false;
  {
    MutexLock lock(mu_);
    ChainState& chain = chains_[id];
    chain.active = false;
    // The counter is incremented before the comparison, so the reply that brings it to
    // kMaxUnauthorized is the one that gives up; erasing the entry resets the count.
    stuck = ++chain.unauthorized >= kMaxUnauthorized;
    if (stuck) chains_.erase(id);
  }
  Error reported = error;
  if (stuck) {
    Log::line("purchase: the service would not rule on ", id, " after ", kMaxUnauthorized,
              " tries; finishing it\n", baseInfoForTransaction(transaction));
    finishTransactionWithOriginalTransactionId(id);
    reported = purchaseError(kLMPurchaseErrorStuck, "购买未能确认，请联系客服");
    reported.userInfo["NSUnderlyingError"] = Json{{"domain", error.domain}, {"code", error.code}};
  }
  toDelegate([reported](LMPurchaseServiceDelegate& d, LMPurchaseService& s) {
    d.purchaseServicePostReceiptFailWithError(s, reported);
  });
  return true;
}

void LMPurchaseService::postInChain(const std::string& receipt, const PaymentTransaction& transaction,
                                    bool sendToDelegate, bool retry) {
  const std::string id = lm_getOriginalTransactionId(transaction);
  // The post is keyed by the original id, so a retry or a later post of the same transaction is
  // deduplicated against this one.
  auto op = std::make_shared<LMPostReceiptOperation>(receipt, id, client_);
  std::weak_ptr<LMPurchaseService> weak = weak_from_this();
  op->setPostReceiptResultHandler([weak, receipt, transaction, sendToDelegate, retry, id](
                                      bool result, const std::optional<Json>& data, const OptionalError& error) {
    auto s = weak.lock();
    if (!s) return;
    Log::line("post receipt result : ", result ? 1 : 0, ", data : ", data ? toJsonText(*data) : "(null)",
              ", error : ", describeOrNull(error));
    if (error) {
      if (s->handleRefusal(*error, transaction)) return;
      // When no retry is left, the chain ends and the error is reported.
      if (!retry) {
        s->endChain(id);
        Error e = *error;
        s->toDelegate([e](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) {
          d.purchaseServicePostReceiptFailWithError(svc, e);
        });
        return;
      }
      // The failure is reported once the second attempt has also failed, so
      // the purchase flow sees one outcome.
      s->schedule(kRetryPostSeconds, [weak, receipt, transaction, sendToDelegate] {
        if (auto s2 = weak.lock()) s2->postInChain(receipt, transaction, sendToDelegate, false);
      });
      return;
    }
    // A successful post only means the service accepted the receipt. The delegate is told it is
    // not verified yet, and the ruling comes from polling.
    if (sendToDelegate) {
      s->toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) { d.purchaseServiceReceiptNotVerified(svc); });
    }
    const Json* receiptId = data ? jsonMember(*data, "id") : nullptr;
    // A reply without a receipt id leaves nothing to poll, so the chain ends without a ruling.
    if (!receiptId || receiptId->is_null()) return s->endChain(id);
    Json rid = *receiptId;
    s->schedule(kPollSeconds, [weak, rid, transaction, sendToDelegate] {
      if (auto s2 = weak.lock()) s2->pollStatus(rid, transaction, nullptr, sendToDelegate, 1);
    });
  });
  // If the queue already holds a post for this id, this chain is released at once.
  if (!addPostOperation(op)) endChain(id);
}

// Public entry for polling a known receipt id. When a verification for the id is already running,
// the block is answered on the main queue with a not-decided error instead of polling.
void LMPurchaseService::statusOfReceipt(const Json& receipt, const PaymentTransaction& Transaction, StatusBlock block,
                                        bool sendToDelegate) {
  const std::string id = lm_getOriginalTransactionId(Transaction);
  if (!beginChain(id)) {
    Log::line("purchase: a verification of ", id, " is already running");
    if (block) {
      MainQueue::shared()->async([block] {
        block(std::nullopt, purchaseError(kLMPurchaseErrorNotDecided, "verification already running"));
      });
    }
    return;
  }
  pollStatus(receipt, Transaction, std::move(block), sendToDelegate, 1);
}

void LMPurchaseService::finishListed(const std::vector<std::string>& ids) { finishTransactionWithOriginalTransactionIDs(ids); }

void LMPurchaseService::pollStatus(const Json& receiptId, const PaymentTransaction& transaction, StatusBlock block,
                                   bool sendToDelegate, int poll) {
  const std::string id = lm_getOriginalTransactionId(transaction);
  std::weak_ptr<LMPurchaseService> weak = weak_from_this();
  client().statusOfReceipt(receiptId, [weak, receiptId, transaction, block, sendToDelegate, poll, id](
                                          const std::optional<Json>& data, const OptionalError& error) {
    auto s = weak.lock();
    if (!s) return;
    // The optional block is answered on the main queue once per final outcome; a pending reply
    // that schedules another poll does not answer it.
    auto answer = [block](const std::optional<Json>& d, const OptionalError& e) {
      if (block) MainQueue::shared()->runOrAsync([block, d, e] { block(d, e); });
    };
    if (error) {
      // Refusals are settled by `handleRefusal`; any other error ends the chain and reaches the
      // delegate.
      if (s->handleRefusal(*error, transaction)) return answer(std::nullopt, error);
      Log::line("receiptstatus post failed: ", describe(*error));
      s->endChain(id);
      Error e = *error;
      s->toDelegate([e](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) {
        d.purchaseServicePostReceiptFailWithError(svc, e);
      });
      return answer(std::nullopt, error);
    }
    const Json payload = data.value_or(Json::object());
    Log::line("status of receipt result : ", toJsonText(payload), ", dict : ", toJsonText(payload), ", error : (null)");
    const LMReceiptStatus decoded = lumDecodeReceiptStatus(payload);
    const std::optional<int64_t> status = decoded.validatedStatus;
    const std::vector<std::string>& listed = decoded.transactions;
    // A status of 0 passes, 1 is pending, 2 is forbidden, 3 is duplicated and 4 is invalid; a
    // missing or any other status only ends the chain.
    switch (status.value_or(-1)) {
      case 0:
        // The notifications look the transactions up in the queue: before finishing.
        s->postPassedNotificationForTransactions(listed);
        s->finishListed(listed);
        s->endChain(id);
        s->toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) { d.purchaseServiceReceiptPassed(svc); });
        break;
      case 1: {
        // After kMaxPolls pending replies, the chain ends with a not-decided error and the
        // transaction stays queued for a later check.
        if (poll >= kMaxPolls) {
          Log::line("purchase: no ruling on ", id, " after ", poll, " polls; it is checked again later");
          s->endChain(id);
          Error e = purchaseError(kLMPurchaseErrorNotDecided, "购买仍在确认中，请稍后查看");
          s->toDelegate([e](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) {
            d.purchaseServicePostReceiptFailWithError(svc, e);
          });
          return answer(std::nullopt, e);
        }
        double delay = kPollSeconds;
        // Polls below kFastPolls wait kPollSeconds. From there the wait doubles each poll: poll
        // kFastPolls waits 2×, kFastPolls+1 waits 4×, and from kFastPolls+3 on it stays at 16×,
        // never above kMaxPollSeconds.
        if (poll >= kFastPolls) delay = std::min(kMaxPollSeconds, kPollSeconds * double(1 << std::min(poll - kFastPolls + 1, 4)));
        s->schedule(delay, [weak, receiptId, transaction, block, sendToDelegate, poll] {
          if (auto s2 = weak.lock()) s2->pollStatus(receiptId, transaction, block, sendToDelegate, poll + 1);
        });
        return;
      }
      case 2:
      case 3: {
        s->finishListed(listed);
        s->endChain(id);
        // Both rulings finish the listed transactions and post the forbidden notification; only
        // the delegate event differs.
        const bool forbidden = *status == 2;
        s->toDelegate([forbidden](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) {
          if (forbidden) {
            d.purchaseServiceReceiptForbidden(svc);
          } else {
            d.purchaseServiceReceiptDuplicated(svc);
          }
        });
        NotificationCenter::defaultCenter().postOnMainQueue(Notification{LMPurchaseReceiptVerifyForbiddenNotification, Json::object(), {}});
        break;
      }
      case 4: {
        // Each invalid ruling increments the counter. Below kMaxInvalid the queued transactions
        // are checked again, which can post the receipt anew. At the limit the transaction is
        // finished and the entry is dropped.
        bool giveUp = false;
        {
          MutexLock lock(s->mu_);
          ChainState& chain = s->chains_[id];
          chain.active = false;
          giveUp = ++chain.invalid >= kMaxInvalid;
          if (giveUp) s->chains_.erase(id);
        }
        if (giveUp) {
          Log::line("purchase: the receipt of ", id, " was ruled invalid ", kMaxInvalid, " times; finishing it");
          s->finishTransactionWithOriginalTransactionId(id);
        } else {
          s->paymentQueueFinishChecking();
        }
        s->toDelegate([](LMPurchaseServiceDelegate& d, LMPurchaseService& svc) { d.purchaseServiceReceiptInvalid(svc); });
        break;
      }
      default:
        s->endChain(id);
        break;
    }
    // Every outcome that did not return above reaches this answer; pending polls and the polling
    // limit return earlier.
    answer(data, std::nullopt);
  });
}

// MARK: Alipay

std::string LMPurchaseService::appURLScheme() {
  // A bundle id ending in ".inhouse" loses that suffix, e.g. "a.b.inhouse" becomes "a.b", so both
  // builds use one URL scheme.
  std::string id = AppBundle::main().bundleIdentifier;
  const std::string suffix = ".inhouse";
  if (id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) {
    id.resize(id.size() - suffix.size());
  }
  return id;
}

// Recognized by host alone; whether the result can be accepted is checked separately.
bool LMPurchaseService::isAlipayURL(const std::string& url) {
  std::optional<URLParts> parts = parseURL(url);
  return parts && parts->host == "safepay";
}

bool LMPurchaseService::isTrustedAlipayResult(const std::string& url, const std::string& sourceApplication) {
  return trustedResult(url, sourceApplication, appURLScheme(), "safepay",
                       allowedSources("/payment/alipaySourceApplications", kAlipayAppBundleId));
}

bool LMPurchaseService::isWechatpayUrl(const std::string& url) {
  std::optional<URLParts> parts = parseURL(url);
  return parts && parts->host == "pay";
}

bool LMPurchaseService::isTrustedWechatpayResult(const std::string& url, const std::string& sourceApplication) {
  return trustedResult(url, sourceApplication, Settings::shared()->string(kWechatAppIdSetting), "pay",
                       allowedSources("/payment/wechatSourceApplications", kWechatAppBundleId));
}

void LMPurchaseService::openAlipayURL(const std::string& url) {
  // The notification and the delivery to the payment bridge both run on the main queue.
  AlipaySDK::defaultService()->processOrderWithPaymentResult(url, [](const Json& resultDic) {
    const bool success = checkPaymentResult(resultDic);
    MainQueue::shared()->runOrAsync([success, resultDic] {
      NotificationCenter::defaultCenter().post(LMPurchaseServiceAlipayNotification, Json{{"result", success}});
      LMRNPaymentDelivery::deliverAlipayResult(resultDic);
    });
  });
}

void LMPurchaseService::payOrder(const std::string& order, AlipaySDK::CompletionBlock completion) {
  AlipaySDK::defaultService()->payOrder(order, appURLScheme(), std::move(completion));
}

// Requires resultStatus 9000, given as a number or as a digit string under ten characters. It also
// requires a result string holding the pair success="true", quotes included. E.g.
// a=1&success="true" passes, while success=true without quotes fails.
bool LMPurchaseService::checkPaymentResult(const Json& result) {
  if (!result.is_object()) return false;
  const Json* status = jsonMember(result, "resultStatus");
  if (!status) return false;
  std::optional<int64_t> code = jsonIntValue(*status);
  if (!code && status->is_string()) {
    const std::string text = status->get<std::string>();
    if (!text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), ::isdigit)) code = std::stoll(text);
  }
  if (code != 9000) return false;
  std::optional<std::string> text = jsonString(result, "result");
  if (!text) return false;
  size_t start = 0;
  // Scans '&'-separated pairs. After the last pair, start moves past the end, so an empty text
  // yields one empty pair and the loop stops.
  while (start <= text->size()) {
    size_t end = text->find('&', start);
    if (end == std::string::npos) end = text->size();
    const std::string pair = text->substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == "success" && pair.substr(eq + 1) == "\"true\"") return true;
    start = end + 1;
  }
  return false;
}

// MARK: WeChat Pay

void LMPurchaseService::payOrderUsingWechatpay(const std::optional<Json>& order) {
  // A missing retcode counts as 0, but one that cannot be read as an integer counts as a failure,
  // as does a missing or non-object order. Each failure delivers -1.
  if (!order || !order->is_object() || jsonIntValue(order->value("retcode", Json(0))).value_or(1) != 0) {
    LMRNPaymentDelivery::deliverWechatpayResult(-1);
    return;
  }
  PayReq req;
  req.partnerId = jsonString(*order, "partnerid").value_or("");
  req.prepayId = jsonString(*order, "prepayid").value_or("");
  req.nonceStr = jsonString(*order, "noncestr").value_or("");
  req.package = jsonString(*order, "package").value_or("");
  const Json* stamp = jsonMember(*order, "timestamp");
  int64_t timeStamp = 0;
  if (stamp) {
    if (auto v = jsonIntValue(*stamp)) {
      timeStamp = *v;
    } else if (stamp->is_string()) {
      const std::string t = stamp->get<std::string>();
      // A string timestamp must be all digits and at most 11 characters; anything else leaves 0.
      // The value is then clamped into the 32-bit unsigned range.
      if (!t.empty() && t.size() < 12 && std::all_of(t.begin(), t.end(), ::isdigit)) timeStamp = std::stoll(t);
    }
  }
  req.timeStamp = static_cast<uint32_t>(std::clamp<int64_t>(timeStamp, 0, UINT32_MAX));
  req.sign = jsonString(*order, "sign").value_or("");
  // A request the WeChat API does not send is reported as -1 right away.
  if (!WXApi::shared()->sendReq(req)) LMRNPaymentDelivery::deliverWechatpayResult(-1);
}

// The service itself receives the response, which arrives in `onResp`.
void LMPurchaseService::handleWechatpayURL(const std::string& url) { WXApi::shared()->handleOpenURL(url, this); }

void LMPurchaseService::onResp(const PayResp& resp) {
  // Error codes other than 0 and -2 collapse to -1, so -3 gives -1.
  const int64_t result = resp.errCode == 0 ? 0 : resp.errCode == -2 ? -2 : -1;
  MainQueue::shared()->runOrAsync([result] {
    NotificationCenter::defaultCenter().post(LMPurchaseServiceWechatpayNotification,
                                             Json{{LMPurchaseServiceWechatpayResultKey, result}});
    LMRNPaymentDelivery::deliverWechatpayResult(result);
  });
}

}  // namespace lum
