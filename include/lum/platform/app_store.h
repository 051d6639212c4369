// The app store as this machine offers it: a payment queue with the store's
// transaction states, its observers, finishing and restoring; product
// requests; the app receipt and its refresh. The phone platform provided
// this; here it is an interface with one implementation of our own, the
// store simulator (store_simulator.h), which the tools, the demo and the
// tests buy from.
//
// Transactions are handed out as values (snapshots). A transaction stays in
// the queue, also across restarts, until finishTransaction() is called with
// its identifier; observers added later hear the unfinished ones again.
//
// Threads: every method may be called from any thread. Observers and
// completions are called on the store's own serial queue ("com.lumio.store"),
// never with a lock held. Persistence is the implementation's (see
// store_simulator.h).
//
// Errors: domain "com.lumio.error.store" with the codes below (2: the user
// cancelled the payment).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/error.h"

namespace lum {

inline constexpr const char* kStoreErrorDomain = "com.lumio.error.store";
enum StoreErrorCode : int64_t {
  kStoreErrorUnknown = 0,
  kStoreErrorClientInvalid = 1,
  kStoreErrorPaymentCancelled = 2,
  kStoreErrorPaymentInvalid = 3,
  kStoreErrorPaymentNotAllowed = 4,
  kStoreErrorProductNotAvailable = 5,
};

enum class PaymentTransactionState : int {
  Purchasing = 0,
  Purchased = 1,
  Failed = 2,
  Restored = 3,
  Deferred = 4,
};

struct StoreProduct {
  std::string productIdentifier;
  std::string localizedTitle;
  double price = 0;
  std::string currencyCode = "CNY";

  bool operator==(const StoreProduct&) const = default;
};

struct PaymentTransaction {
  std::string transactionIdentifier;
  // The first purchase this one restores or renews; empty for a first purchase.
  std::optional<std::string> originalTransactionIdentifier;
  std::string productIdentifier;
  PaymentTransactionState transactionState = PaymentTransactionState::Purchasing;
  OptionalError error;             // failed transactions only
  int64_t transactionDateMs = 0;   // wall time of the purchase, ms since 1970
};

struct ProductsResponse {
  std::vector<StoreProduct> products;
  std::vector<std::string> invalidProductIdentifiers;
};

class PaymentTransactionObserver {
 public:
  virtual ~PaymentTransactionObserver() = default;
  // paymentQueue:updatedTransactions:
  virtual void paymentQueue(const std::vector<PaymentTransaction>& updatedTransactions) = 0;
};

class AppStore {
 public:
  using ProductsCompletion = std::function<void(const ProductsResponse& response, const OptionalError& error)>;
  using RefreshCompletion = std::function<void(const OptionalError& error)>;

  // The process's store: the simulator built from the settings unless the
  // host or a test installed another with setShared().
  static std::shared_ptr<AppStore> shared();
  static void setShared(std::shared_ptr<AppStore> store);

  AppStore() = default;
  virtual ~AppStore() = default;
  AppStore(const AppStore&) = delete;
  AppStore& operator=(const AppStore&) = delete;

  // The observer is held weakly. Adding one reports the queue's unfinished
  // purchased, failed and restored transactions to it.
  virtual void addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer) = 0;
  virtual void removeTransactionObserver(const PaymentTransactionObserver* observer) = 0;

  virtual void addPayment(const StoreProduct& product) = 0;
  // The unfinished transactions, oldest first.
  virtual std::vector<PaymentTransaction> transactions() const = 0;
  // Removes the transaction; an unknown identifier or one still purchasing
  // changes nothing.
  virtual void finishTransaction(const std::string& transactionIdentifier) = 0;
  virtual void restoreCompletedTransactions() = 0;

  virtual void requestProducts(const std::vector<std::string>& productIdentifiers, ProductsCompletion completion) = 0;

  // The app receipt's bytes, or nothing when there is no readable receipt.
  virtual std::optional<std::string> appReceipt() const = 0;
  virtual void refreshReceipt(RefreshCompletion completion) = 0;
};

}  // namespace lum
