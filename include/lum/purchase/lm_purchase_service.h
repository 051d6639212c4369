// LMPurchaseService: the one purchase service of the process. It observes
// the app store's payment queue for its whole life, fetches products, starts
// payments, classifies every transaction update, hands purchased
// transactions to receipt verification (a check queue and a post queue, one
// operation at a time each), finishes transactions once the service has
// ruled on them, and reports each stage to its delegate. It also passes
// Alipay and WeChat Pay orders to their SDKs and turns their answers into
// notifications and results for the React Native pages.
//
// The verification chain of one transaction: post the receipt (a failure
// other than the service's rulings is tried once more after 2 s) -> poll the
// status ("validated_status" 1: every 5 s for the first kFastPolls polls,
// then backing off, at most kMaxPolls) -> act on the ruling:
//   0 passed      passed notifications (looked up in the queue first), then
//                 finish the listed transactions, receipt passed
//   2 forbidden   finish the listed transactions, receipt forbidden,
//                 "LMPurchaseReceiptVerifyForbiddenNotification"
//   3 duplicated  as forbidden, with receipt duplicated
//   4 invalid     re-check the queue, receipt invalid; after kMaxInvalid
//                 invalid rulings the transaction is finished
// A service error 409 finishes the transaction. A service error 401 or 404
// keeps it for a check after the next sign-in; after kMaxUnauthorized such
// answers it is finished and reported as stuck (kLMPurchaseErrorStuck).
// Every other error (transport errors, answers outside 2xx) is reported and
// never finishes a transaction. Only one chain runs per transaction id at a
// time.
//
// A paid transaction is only a report until the service confirms it; the
// same holds for the Alipay and WeChat results, which are accepted only as
// URLs of this app's scheme sent by the Alipay or WeChat app.
//
// Threads: every method may be called from any thread. Store callbacks
// arrive on the store's queue; delegate calls and notifications are made on
// the main queue. Retries and polls are timers on the global dispatch queue
// (the shared Clock). Persists nothing itself: unfinished transactions are
// the store's, receipt copies are LumPurchaseRetryLogger's.
//
// Errors reported by the service itself: domain "com.lumio.error.purchase",
// codes below; the store's (app_store.h) and the API client's pass through.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lum/api/lum_api_blocks.h"
#include "lum/operations/queues/lm_operation_queue.h"
#include "lum/platform/app_store.h"
#include "lum/platform/clock.h"
#include "lum/platform/mutex.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/timer.h"
#include "lum/purchase/payment_sdks.h"

namespace lum {

class LumAPIClient;
class LMPostReceiptOperation;

inline constexpr const char* LMIAPCoinsReceiptPassedVerificationNotification =
    "LMIAPCoinsReceiptPassedVerificationNotification";
inline constexpr const char* LMPurchaseReceiptPassedVerificationNotification =
    "LMPurchaseReceiptPassedVerificationNotification";
inline constexpr const char* LMPurchaseReceiptVerifyForbiddenNotification =
    "LMPurchaseReceiptVerifyForbiddenNotification";
inline constexpr const char* LMPurchaseServiceAlipayNotification = "LMPurchaseServiceAlipayNotification";
inline constexpr const char* LMPurchaseServiceWechatpayNotification = "LMPurchaseServiceWechatpayNotification";
inline constexpr const char* LMPurchaseServiceWechatpayResultKey = "LMPurchaseServiceWechatpayResultKey";

inline constexpr const char* kLMPurchaseErrorDomain = "com.lumio.error.purchase";
enum LMPurchaseErrorCode : int64_t {
  kLMPurchaseErrorQueueBusy = 1,      // an earlier transaction is unfinished; it is being checked again
  kLMPurchaseErrorSignedOut = 2,      // no signed-in user to credit
  kLMPurchaseErrorNoPackage = 3,      // the store's product matches no package on sale
  kLMPurchaseErrorStuck = 4,          // the service refused to rule too often; finished, reported
  kLMPurchaseErrorNotDecided = 5,     // the service did not rule in time; checked again later
  kLMPurchaseErrorFailed = 6,         // the store failed the payment without saying why
};

// The service's verification status reply: "validated_status" (nothing when
// absent or not an integer) and the "transaction" ids it covers, each as
// text (numbers written out; other kinds skipped). Linear in the reply.
struct LMReceiptStatus {
  std::optional<int64_t> validatedStatus;
  std::vector<std::string> transactions;
};
LMReceiptStatus lumDecodeReceiptStatus(const Json& payload);

// A product whose identifier holds "_coins_" is a coin package.
bool lumIsCoinProduct(const std::string& productIdentifier);

class LMPurchaseService;

// Every method is optional (the defaults do nothing, except the purchase
// failure, which shows the error in a global alert). Called on the main queue.
class LMPurchaseServiceDelegate {
 public:
  virtual ~LMPurchaseServiceDelegate() = default;
  // purchaseService:didFetchProduct:
  virtual void purchaseService(LMPurchaseService& service, const StoreProduct& didFetchProduct);
  virtual void purchaseServiceFetchProductError(LMPurchaseService& service);
  // purchaseService:purchaseFailWithError:
  virtual void purchaseService(LMPurchaseService& service, const Error& purchaseFailWithError);
  virtual void purchaseServicePurchaseComplete(LMPurchaseService& service);
  virtual void purchaseServicePurchaseCanceled(LMPurchaseService& service);
  virtual void purchaseServiceCannotPostReceiptWithoutCallback(LMPurchaseService& service);
  // purchaseService:postReceiptFailWithError:
  virtual void purchaseServicePostReceiptFailWithError(LMPurchaseService& service, const Error& error);
  virtual void purchaseServiceReceiptPassed(LMPurchaseService& service);
  virtual void purchaseServiceReceiptForbidden(LMPurchaseService& service);
  virtual void purchaseServiceReceiptInvalid(LMPurchaseService& service);
  virtual void purchaseServiceReceiptDuplicated(LMPurchaseService& service);
  virtual void purchaseServiceReceiptNotVerified(LMPurchaseService& service);
};

class LMPurchaseService : public std::enable_shared_from_this<LMPurchaseService>, public WXApiDelegate {
 public:
  static constexpr int kFastPolls = 6;          // status polls 5 s apart before backing off
  static constexpr int kMaxPolls = 12;          // then the chain stops; a later re-check starts again
  static constexpr int kMaxUnauthorized = 3;    // 401/404 answers before a purchase counts as stuck
  static constexpr int kMaxInvalid = 3;         // invalid rulings before the transaction is finished
  static constexpr double kRetryPostSeconds = 2;
  static constexpr double kPollSeconds = 5;
  static constexpr double kMaxPollSeconds = 60;

  using StatusBlock = std::function<void(const std::optional<Json>& data, const OptionalError& error)>;

  static std::shared_ptr<LMPurchaseService> sharedService();
  // A service over `store` and `client` (the shared ones when null),
  // observing the store from now on.
  static std::shared_ptr<LMPurchaseService> create(std::shared_ptr<AppStore> store = nullptr,
                                                   std::shared_ptr<LumAPIClient> client = nullptr);
  ~LMPurchaseService() override;
  LMPurchaseService(const LMPurchaseService&) = delete;
  LMPurchaseService& operator=(const LMPurchaseService&) = delete;

  void setDelegate(std::weak_ptr<LMPurchaseServiceDelegate> delegate);
  std::shared_ptr<LMPurchaseServiceDelegate> delegate() const;
  const std::shared_ptr<LMOperationQueue>& transactionCheckQueue() const { return transactionCheckQueue_; }
  const std::shared_ptr<LMOperationQueue>& postReceiptQueue() const { return postReceiptQueue_; }
  AppStore& store() const { return *store_; }

  void loadStore(const std::vector<std::string>& productIdentifiers);
  void payForProduct(const StoreProduct& product);
  void retryForProduct();
  void paymentQueueFinishChecking();
  void checkPaymentTransactions(const std::vector<PaymentTransaction>& transactions);
  void completeTransactions(const std::vector<PaymentTransaction>& transactions);
  void failedTransaction(const PaymentTransaction& transaction);
  void startPurchase(const PaymentTransaction& transaction);
  void finishTransactionWithOriginalTransactionId(const std::string& originalTransactionId);
  void finishTransactionWithOriginalTransactionIDs(const std::vector<std::string>& ids);
  void postPassedNotificationForTransactions(const std::vector<std::string>& transactionIds);
  void postPassedNotificationFor(const PaymentTransaction& transaction);
  std::string baseInfoForTransaction(const PaymentTransaction& transaction) const;
  static std::string baseInfoForTransactionId(const std::optional<std::string>& transactionId,
                                              const std::optional<std::string>& productId);

  // Receipt verification.
  void purchaseSuccessWithCheckedReceipt(const std::string& receipt, const PaymentTransaction& transaction);
  void postReceipt(const std::string& receipt, const PaymentTransaction& forTransaction, bool sendToDelegate,
                   bool retry);
  // False when an operation for the same transaction id is on the queue.
  bool addPostOperation(const std::shared_ptr<LMPostReceiptOperation>& operation);
  void statusOfReceipt(const Json& receipt, const PaymentTransaction& Transaction, StatusBlock block,
                       bool sendToDelegate);

  // Store callbacks.
  void productsRequest(const ProductsResponse& didReceiveResponse);
  void paymentQueue(const std::vector<PaymentTransaction>& updatedTransactions);

  // Alipay.
  static bool isAlipayURL(const std::string& url);
  static void openAlipayURL(const std::string& url);
  static void payOrder(const std::string& order, AlipaySDK::CompletionBlock completion);
  static bool checkPaymentResult(const Json& result);
  // The URL scheme the payment apps answer to: the bundle identifier
  // without ".inhouse".
  static std::string appURLScheme();

  // WeChat Pay.
  void payOrderUsingWechatpay(const std::optional<Json>& order);
  static bool isWechatpayUrl(const std::string& url);
  void handleWechatpayURL(const std::string& url);
  void onResp(const PayResp& resp) override;

  // Whether an incoming URL is a payment result this app accepts: our
  // scheme, the payment host, and sent by the payment app.
  static bool isTrustedAlipayResult(const std::string& url, const std::string& sourceApplication);
  static bool isTrustedWechatpayResult(const std::string& url, const std::string& sourceApplication);

  // Transaction ids with a verification chain running (tests, tools).
  std::set<std::string> activeChains() const;

 private:
  class StoreObserver;
  struct ChainState {
    bool active = false;
    int unauthorized = 0;
    int invalid = 0;
  };

  LMPurchaseService(std::shared_ptr<AppStore> store, std::shared_ptr<LumAPIClient> client);
  void start();
  LumAPIClient& client() const;

  template <class F>
  void toDelegate(F call);
  // Claims the chain of `id`; false when one is running.
  bool beginChain(const std::string& id);
  void endChain(const std::string& id);
  void postInChain(const std::string& receipt, const PaymentTransaction& transaction, bool sendToDelegate, bool retry);
  void pollStatus(const Json& receiptId, const PaymentTransaction& transaction, StatusBlock block, bool sendToDelegate,
                  int poll);
  // A service answer that ends the chain without a ruling (401/404/409):
  // true when the error was one of those.
  bool handleRefusal(const Error& error, const PaymentTransaction& transaction);
  void schedule(double seconds, std::function<void()> block);
  void finishListed(const std::vector<std::string>& ids);

  const std::shared_ptr<AppStore> store_;
  const std::shared_ptr<LumAPIClient> client_;
  const std::shared_ptr<LMOperationQueue> transactionCheckQueue_;
  const std::shared_ptr<LMOperationQueue> postReceiptQueue_;
  std::shared_ptr<StoreObserver> observer_;
  ScopedObserver accountObserver_;
  uint64_t incomingAlipay_ = 0;
  uint64_t incomingWechat_ = 0;

  std::atomic<bool> checkPending_{false};
  mutable Mutex mu_;
  std::weak_ptr<LMPurchaseServiceDelegate> delegate_ LUM_GUARDED_BY(mu_);
  std::map<std::string, ChainState> chains_ LUM_GUARDED_BY(mu_);
  std::vector<TimerHandle> timers_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
