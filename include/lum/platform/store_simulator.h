// StoreSimulator: the app store of this machine (app_store.h), scriptable by
// tests, the tools and the settings. It sells the products it is given; each
// payment ends as the script says: paid, failed, cancelled by the user, or
// pending (deferred) until completePending() settles it.
//
// Settings read by fromSettings(): "/store/products" (a list of
// {"productIdentifier", "title", "price", "currency"}), "/store/outcome"
// ("succeed", "fail", "cancel" or "pending"; default "succeed"),
// "/store/receiptMissing" (bool), "/store/bundleId" (default: the app's
// bundle identifier).
//
// Transaction ids are decimal numbers, unique across installs (a new queue
// starts counting from the current time).
//
// Persists: the unfinished transactions, the finished purchases (for
// restoring, the newest 200) and the transaction counter in one JSON file
// (<data>/app_store/payment_queue.json, 0600), written atomically after every
// change. A missing, damaged or foreign file reads as an empty queue with a
// logged reason. The app receipt is derived from the unfinished purchased
// transactions of that file, as the store's receipt lists the consumables
// not yet finished.
//
// Threads: every method may be called from any thread (one lock guards the
// state, never held while observers or completions run). Observers and
// completions run on the serial queue "com.lumio.store", in order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/app_store.h"
#include "lum/platform/dispatch.h"
#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

enum class StoreOutcome { Succeed, Fail, Cancel, Pending };

// "succeed", "fail", "cancel", "pending"; nothing for any other text.
std::optional<StoreOutcome> storeOutcomeNamed(std::string_view name);

// The stored form of the payment queue.
struct PaymentQueueState {
  int64_t nextTransaction = 1;
  std::vector<PaymentTransaction> transactions;  // unfinished
  std::vector<PaymentTransaction> finished;      // finished purchases, newest last
};
// Reads a stored queue; nothing (and `reason` set) for text that is not one.
// Costs linear time; at most 10,000 transactions are accepted.
std::optional<PaymentQueueState> decodePaymentQueueState(std::string_view text, std::string* reason = nullptr);
std::string encodePaymentQueueState(const PaymentQueueState& state);

class StoreSimulator final : public AppStore, public std::enable_shared_from_this<StoreSimulator> {
 public:
  static constexpr size_t kFinishedKept = 200;

  // A simulator keeping its queue in `statePath` (empty: in memory only).
  StoreSimulator(std::string statePath, std::string bundleId);
  // The simulator the settings describe, its file under the data directory.
  static std::shared_ptr<StoreSimulator> fromSettings();
  static std::string defaultStatePath();

  void addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer) override;
  void removeTransactionObserver(const PaymentTransactionObserver* observer) override;
  void addPayment(const StoreProduct& product) override;
  std::vector<PaymentTransaction> transactions() const override;
  void finishTransaction(const std::string& transactionIdentifier) override;
  void restoreCompletedTransactions() override;
  void requestProducts(const std::vector<std::string>& productIdentifiers, ProductsCompletion completion) override;
  std::optional<std::string> appReceipt() const override;
  void refreshReceipt(RefreshCompletion completion) override;

  // Script.
  void setProducts(std::vector<StoreProduct> products);
  std::vector<StoreProduct> products() const;
  void setOutcome(StoreOutcome outcome);                               // every product
  void setOutcome(const std::string& productIdentifier, StoreOutcome outcome);  // one product
  // While set, appReceipt() gives nothing; a refresh clears it unless
  // `refreshFails`, in which case the refresh ends with an error.
  void setReceiptMissing(bool missing, bool refreshFails = false);
  // Settles a deferred transaction as `outcome` (Pending keeps it waiting).
  bool completePending(const std::string& transactionIdentifier, StoreOutcome outcome);
  // Waits (real time) until every callback queued so far has run.
  void flush();

  // The receipt's JSON ("bundle_id", "in_app": [{"transaction_id",
  // "original_transaction_id", "product_id", "purchase_date_ms"}]).
  Json receiptJson() const;

 private:
  void deliver(std::vector<PaymentTransaction> updated);
  void deliverTo(const std::shared_ptr<PaymentTransactionObserver>& observer, std::vector<PaymentTransaction> updated);
  void persistLocked() LUM_REQUIRES(mu_);
  PaymentTransaction settleLocked(PaymentTransaction transaction, StoreOutcome outcome) LUM_REQUIRES(mu_);
  StoreOutcome outcomeForLocked(const std::string& productIdentifier) const LUM_REQUIRES(mu_);

  const std::string statePath_;
  const std::string bundleId_;
  const std::shared_ptr<DispatchQueue> queue_;

  mutable Mutex mu_;
  PaymentQueueState state_ LUM_GUARDED_BY(mu_);
  std::vector<StoreProduct> products_ LUM_GUARDED_BY(mu_);
  StoreOutcome outcome_ LUM_GUARDED_BY(mu_) = StoreOutcome::Succeed;
  std::map<std::string, StoreOutcome> productOutcomes_ LUM_GUARDED_BY(mu_);
  bool receiptMissing_ LUM_GUARDED_BY(mu_) = false;
  bool refreshFails_ LUM_GUARDED_BY(mu_) = false;
  std::vector<std::weak_ptr<PaymentTransactionObserver>> observers_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
