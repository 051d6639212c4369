/*
 * Simulates an in-app purchase store with a product catalogue, a payment queue of transactions and
 * an app receipt, all guarded by one mutex, mu_. Payments, finishing, restoring and settling
 * deferred payments change state_ under the lock, write it to a JSON file through persistLocked,
 * then hand copies of the changed transactions to observers as tasks on queue_ once the lock is
 * released. The stored queue is read back only in the constructor, through
 * decodePaymentQueueState, which refuses malformed or oversized files so the simulator starts
 * empty instead. fromSettings configures products, outcome and receipt behaviour from settings,
 * and AppStore::shared goes through a LazyShared holder built with fromSettings as its factory,
 * which setShared can replace. Methods ending in Locked expect mu_ to be held already.
 */
#include "lum/platform/store_simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "lum/platform/app_info.h"
#include "lum/platform/clock.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

// Cap on each decoded list: listFrom checks it before every push, so transactions and finished may
// each hold up to 10,000 entries.
constexpr size_t kMaxStoredTransactions = 10'000;
// 8 << 20 is 8,388,608 bytes; larger text is refused before any JSON parsing.
constexpr size_t kMaxStateBytes = 8u << 20;

// Wall-clock milliseconds since the epoch of Clock::shared(), used both for transaction dates and
// to seed the id counter.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::shared()->wallNow().time_since_epoch()).count();
}

// Inverse of transactionFrom: the state is stored as its integer value, and "original" and "error"
// are written only when present, so a round trip leaves them absent.
Json transactionJson(const PaymentTransaction& t) {
  Json j{{"id", t.transactionIdentifier},
         {"product", t.productIdentifier},
         {"state", static_cast<int>(t.transactionState)},
         {"date", t.transactionDateMs}};
  if (t.originalTransactionIdentifier) j["original"] = *t.originalTransactionIdentifier;
  if (t.error) j["error"] = Json{{"domain", t.error->domain}, {"code", t.error->code},
                                 {"description", t.error->localizedDescription()}};
  return j;
}

// Returns nullopt on the first problem found, leaving the cause in *reason when reason is
// non-null; members other than the ones read here are ignored.
std::optional<PaymentTransaction> transactionFrom(const Json& j, std::string* reason) {
  auto fail = [&](const char* why) -> std::optional<PaymentTransaction> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (!j.is_object()) return fail("a transaction is not an object");
  PaymentTransaction t;
  auto id = jsonString(j, "id");
  auto product = jsonString(j, "product");
  auto state = jsonInt(j, "state");
  auto date = jsonInt(j, "date");
  // The id must be present and non-empty; the product id must be present but may be empty text.
  if (!id || id->empty() || !product || !state || !date) return fail("a transaction lacks a field");
  // Accepts only integers from 0 up to the value of Deferred, so the cast below stays inside that
  // range.
  if (*state < 0 || *state > static_cast<int>(PaymentTransactionState::Deferred)) return fail("unknown state");
  t.transactionIdentifier = *id;
  t.productIdentifier = *product;
  t.transactionState = static_cast<PaymentTransactionState>(*state);
  t.transactionDateMs = *date;
  if (const Json* original = jsonMember(j, "original")) {
    if (!original->is_string()) return fail("an original id is not text");
    t.originalTransactionIdentifier = original->get<std::string>();
  }
  // A stored error needs a domain and a code; the description is optional and becomes empty text
  // when absent.
  if (const Json* error = jsonMember(j, "error")) {
    auto domain = jsonString(*error, "domain");
    auto code = jsonInt(*error, "code");
    if (!domain || !code) return fail("a transaction error lacks its domain or code");
    t.error = Error::make(*domain, *code, jsonString(*error, "description").value_or(""));
  }
  return t;
}

// A missing key counts as an empty list and succeeds; a present value must be an array whose items
// all decode. Items decoded before a failure stay in out, but the caller then discards the whole
// state.
bool listFrom(const Json& root, const char* key, std::vector<PaymentTransaction>& out, std::string* reason) {
  const Json* list = jsonMember(root, key);
  if (!list) return true;
  if (!list->is_array()) {
    if (reason) *reason = std::string(key) + " is not a list";
    return false;
  }
  for (const Json& item : *list) {
    // The check comes before decoding each item, so exactly 10,000 items pass and a 10,001st
    // fails.
    if (out.size() >= kMaxStoredTransactions) {
      if (reason) *reason = "too many transactions";
      return false;
    }
    auto t = transactionFrom(item, reason);
    if (!t) return false;
    out.push_back(std::move(*t));
  }
  return true;
}

// Every simulated failure shares kStoreErrorDomain, so callers tell them apart by code.
Error storeError(StoreErrorCode code, const std::string& description) {
  return Error::make(kStoreErrorDomain, code, description);
}

}  // namespace

// The match is exact and case-sensitive: "Succeed" or " succeed" yields nullopt.
std::optional<StoreOutcome> storeOutcomeNamed(std::string_view name) {
  if (name == "succeed") return StoreOutcome::Succeed;
  if (name == "fail") return StoreOutcome::Fail;
  if (name == "cancel") return StoreOutcome::Cancel;
  if (name == "pending") return StoreOutcome::Pending;
  return std::nullopt;
}

// Checks run in order (size, JSON object, version, counter, then both lists) and the first failure
// sets *reason and returns nullopt.
std::optional<PaymentQueueState> decodePaymentQueueState(std::string_view text, std::string* reason) {
  if (text.size() > kMaxStateBytes) {
    if (reason) *reason = "the file is too large";
    return std::nullopt;
  }
  std::optional<Json> root = parseJson(text);
  if (!root || !root->is_object()) {
    if (reason) *reason = "not a JSON object";
    return std::nullopt;
  }
  // jsonInt yields an optional, so a missing or non-integer version also compares unequal to 1 and
  // is refused.
  if (jsonInt(*root, "version") != 1) {
    if (reason) *reason = "unknown version";
    return std::nullopt;
  }
  PaymentQueueState state;
  auto next = jsonInt(*root, "next");
  // A counter below 1 is refused; the constructor always seeds one of at least 1000.
  if (!next || *next < 1) {
    if (reason) *reason = "no transaction counter";
    return std::nullopt;
  }
  state.nextTransaction = *next;
  if (!listFrom(*root, "transactions", state.transactions, reason)) return std::nullopt;
  if (!listFrom(*root, "finished", state.finished, reason)) return std::nullopt;
  return state;
}

// Always writes version 1 and both lists, even empty ones, which is the shape
// decodePaymentQueueState reads back.
std::string encodePaymentQueueState(const PaymentQueueState& state) {
  Json transactions = Json::array();
  for (const auto& t : state.transactions) transactions.push_back(transactionJson(t));
  Json finished = Json::array();
  for (const auto& t : state.finished) finished.push_back(transactionJson(t));
  return toJsonText(Json{{"version", 1},
                         {"next", state.nextTransaction},
                         {"transactions", std::move(transactions)},
                         {"finished", std::move(finished)}});
}

namespace {
// The holder is allocated on the first call and kept for the life of the process; its factory
// builds the store from settings.
LazyShared<AppStore>& sharedStore() {
  static auto* shared = new LazyShared<AppStore>([] { return StoreSimulator::fromSettings(); });
  return *shared;
}
}  // namespace

std::shared_ptr<AppStore> AppStore::shared() { return sharedStore().get(); }

void AppStore::setShared(std::shared_ptr<AppStore> store) { sharedStore().set(std::move(store)); }

// Seeds the counter, then loads the stored queue only if statePath_ is non-empty and the file
// opens; a missing file keeps the fresh state, and an undecodable one is logged and also keeps it.
StoreSimulator::StoreSimulator(std::string statePath, std::string bundleId)
    : statePath_(std::move(statePath)),
      bundleId_(std::move(bundleId)),
      queue_(DispatchQueue::create("com.lumio.store")) {
  {
    // Transaction ids are unique across installs, as the store's are: a new
    // queue counts on from the current time.
    MutexLock lock(mu_);
    // A clock reading of 5 ms gives a first id of 5000; max keeps the counter at 1000 or more even
    // if the clock reads zero or earlier, which decoding accepts.
    state_.nextTransaction = std::max<int64_t>(1, nowMs()) * 1000;
  }
  if (statePath_.empty()) return;
  std::string text;
  FILE* file = std::fopen(statePath_.c_str(), "rb");
  if (!file) return;  // nothing stored yet
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kMaxStateBytes) text.append(buffer, n);
  std::fclose(file);
  std::string reason;
  std::optional<PaymentQueueState> state = decodePaymentQueueState(text, &reason);
  // The lock covers only the final assignment and log, not the file I/O above.
  MutexLock lock(mu_);
  if (!state) {
    Log::line("store: the payment queue file ", statePath_, " is unreadable (", reason, "); starting empty");
    return;
  }
  // The loaded counter replaces the time-based seed along with both lists.
  state_ = std::move(*state);
}

std::string StoreSimulator::defaultStatePath() {
  return Settings::shared()->dataDirectory() + "/app_store/payment_queue.json";
}

// Entries without a non-empty productIdentifier are skipped; the title defaults to the id, the
// price to 0 and the currency to CNY. An unknown outcome word is logged and setOutcome is not
// called.
std::shared_ptr<StoreSimulator> StoreSimulator::fromSettings() {
  std::shared_ptr<const Settings> settings = Settings::shared();
  std::string bundleId = settings->string("/store/bundleId", AppBundle::main().bundleIdentifier);
  auto store = std::make_shared<StoreSimulator>(defaultStatePath(), bundleId);
  std::vector<StoreProduct> products;
  if (const Json* list = settings->find("/store/products"); list && list->is_array()) {
    for (const Json& item : *list) {
      auto id = jsonString(item, "productIdentifier");
      if (!id || id->empty()) continue;
      products.push_back(StoreProduct{*id, jsonString(item, "title").value_or(*id), jsonDouble(item, "price").value_or(0),
                                      jsonString(item, "currency").value_or("CNY")});
    }
  }
  store->setProducts(std::move(products));
  const std::string outcome = settings->string("/store/outcome", "succeed");
  if (auto parsed = storeOutcomeNamed(outcome)) {
    store->setOutcome(*parsed);
  } else {
    Log::line("store: unknown /store/outcome \"", outcome, "\"; payments succeed");
  }
  // Only the missing flag comes from settings; refreshFails takes the parameter's default.
  store->setReceiptMissing(settings->boolean("/store/receiptMissing"));
  return store;
}

// Caller holds mu_. An empty path keeps the queue in memory only; a failed write is only logged,
// state_ stays as it is and the next change tries again.
void StoreSimulator::persistLocked() {
  if (statePath_.empty()) return;
  // The parent folder is made private before the file is replaced atomically with mode 0600.
  const std::string folder = statePath_.substr(0, statePath_.find_last_of('/'));
  Error error;
  if (!ensurePrivateDirectory(folder, &error) ||
      !writeFileAtomically(statePath_, encodePaymentQueueState(state_), 0600, &error)) {
    Log::line("store: could not write the payment queue: ", describe(error));
  }
}

// Delivers to one observer only; addTransactionObserver uses it to replay transactions to a
// newcomer.
void StoreSimulator::deliverTo(const std::shared_ptr<PaymentTransactionObserver>& observer,
                               std::vector<PaymentTransaction> updated) {
  if (updated.empty()) return;
  // Captured weakly: an observer released before the task runs receives nothing.
  std::weak_ptr<PaymentTransactionObserver> weak = observer;
  queue_->async([weak, updated = std::move(updated)] {
    if (auto o = weak.lock()) o->paymentQueue(updated);
  });
}

// The observer list is copied under mu_ and called on queue_ without it, so observers can call
// back into the store; entries expired by then are skipped.
void StoreSimulator::deliver(std::vector<PaymentTransaction> updated) {
  if (updated.empty()) return;
  std::vector<std::weak_ptr<PaymentTransactionObserver>> observers;
  {
    MutexLock lock(mu_);
    observers = observers_;
  }
  queue_->async([observers = std::move(observers), updated = std::move(updated)] {
    for (const auto& weak : observers) {
      if (auto o = weak.lock()) o->paymentQueue(updated);
    }
  });
}

// An already expired observer is ignored. Expired entries and any earlier registration of the same
// object are pruned, so each live observer appears once. The newcomer is sent Purchased, Failed
// and Restored transactions still in the queue; Purchasing and Deferred ones are not replayed.
void StoreSimulator::addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer) {
  std::shared_ptr<PaymentTransactionObserver> strong = observer.lock();
  if (!strong) return;
  std::vector<PaymentTransaction> unfinished;
  {
    MutexLock lock(mu_);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const auto& w) { return w.expired() || w.lock() == strong; }),
                     observers_.end());
    observers_.push_back(observer);
    for (const auto& t : state_.transactions) {
      if (t.transactionState == PaymentTransactionState::Purchased ||
          t.transactionState == PaymentTransactionState::Failed ||
          t.transactionState == PaymentTransactionState::Restored) {
        unfinished.push_back(t);
      }
    }
  }
  deliverTo(strong, std::move(unfinished));
}

// Matches by address and drops expired entries in the same pass.
void StoreSimulator::removeTransactionObserver(const PaymentTransactionObserver* observer) {
  MutexLock lock(mu_);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const auto& w) {
                                    auto o = w.lock();
                                    return !o || o.get() == observer;
                                  }),
                   observers_.end());
}

// A per-product override wins; otherwise the store-wide outcome_ applies.
StoreOutcome StoreSimulator::outcomeForLocked(const std::string& productIdentifier) const {
  auto it = productOutcomes_.find(productIdentifier);
  return it == productOutcomes_.end() ? outcome_ : it->second;
}

// Fail and Cancel both end in Failed and differ only in the error code; Pending becomes Deferred
// with no error, ready for completePending.
PaymentTransaction StoreSimulator::settleLocked(PaymentTransaction t, StoreOutcome outcome) {
  switch (outcome) {
    case StoreOutcome::Succeed:
      t.transactionState = PaymentTransactionState::Purchased;
      break;
    case StoreOutcome::Fail:
      t.transactionState = PaymentTransactionState::Failed;
      t.error = storeError(kStoreErrorPaymentNotAllowed, "付款未能完成");
      break;
    case StoreOutcome::Cancel:
      t.transactionState = PaymentTransactionState::Failed;
      t.error = storeError(kStoreErrorPaymentCancelled, "已取消付款");
      break;
    case StoreOutcome::Pending:
      t.transactionState = PaymentTransactionState::Deferred;
      break;
  }
  return t;
}

// Each call delivers two updates with the same id, first Purchasing and then the settled state,
// but only the settled one is stored. A product missing from products_ always fails with
// ProductNotAvailable, whatever outcome is set.
void StoreSimulator::addPayment(const StoreProduct& product) {
  std::vector<PaymentTransaction> updates;
  {
    MutexLock lock(mu_);
    PaymentTransaction t;
    // Post-increment: with the counter at 5000 this payment gets id 5000 and the next one 5001.
    t.transactionIdentifier = std::to_string(state_.nextTransaction++);
    t.productIdentifier = product.productIdentifier;
    t.transactionDateMs = nowMs();
    t.transactionState = PaymentTransactionState::Purchasing;
    updates.push_back(t);
    const bool known = std::any_of(products_.begin(), products_.end(), [&](const StoreProduct& p) {
      return p.productIdentifier == product.productIdentifier;
    });
    PaymentTransaction settled = known ? settleLocked(t, outcomeForLocked(product.productIdentifier))
                                       : PaymentTransaction(t);
    if (!known) {
      settled.transactionState = PaymentTransactionState::Failed;
      settled.error = storeError(kStoreErrorProductNotAvailable, "该商品不可购买");
    }
    state_.transactions.push_back(settled);
    updates.push_back(settled);
    // Written before delivery, so the stored queue already holds the transaction when observers
    // hear of it.
    persistLocked();
  }
  deliver(std::move(updates));
}

std::vector<PaymentTransaction> StoreSimulator::transactions() const {
  MutexLock lock(mu_);
  return state_.transactions;
}

// Unknown ids and Purchasing transactions are left alone. Only Purchased ones are archived in
// finished for later restores; any other state is simply removed from the queue.
void StoreSimulator::finishTransaction(const std::string& transactionIdentifier) {
  MutexLock lock(mu_);
  auto it = std::find_if(state_.transactions.begin(), state_.transactions.end(), [&](const PaymentTransaction& t) {
    return t.transactionIdentifier == transactionIdentifier;
  });
  if (it == state_.transactions.end() || it->transactionState == PaymentTransactionState::Purchasing) return;
  if (it->transactionState == PaymentTransactionState::Purchased) {
    state_.finished.push_back(*it);
    // Keeps the most recent kFinishedKept purchases by dropping the oldest, at the front.
    if (state_.finished.size() > kFinishedKept) state_.finished.erase(state_.finished.begin());
  }
  state_.transactions.erase(it);
  persistLocked();
}

// Each archived purchase becomes a new Restored transaction with a fresh id whose original points
// at the first purchase, e.g. finished id 5000 restored as 5003 with original 5000. finished is
// unchanged, so restoring again adds another set.
void StoreSimulator::restoreCompletedTransactions() {
  std::vector<PaymentTransaction> updates;
  {
    MutexLock lock(mu_);
    for (const auto& old : state_.finished) {
      if (old.productIdentifier.find("_coins_") != std::string::npos) continue;  // consumables are not restored
      PaymentTransaction t = old;
      t.transactionIdentifier = std::to_string(state_.nextTransaction++);
      t.originalTransactionIdentifier = old.originalTransactionIdentifier.value_or(old.transactionIdentifier);
      t.transactionState = PaymentTransactionState::Restored;
      t.transactionDateMs = nowMs();
      state_.transactions.push_back(t);
      updates.push_back(t);
    }
    // Nothing is written when there was nothing to restore.
    if (!updates.empty()) persistLocked();
  }
  deliver(std::move(updates));
}

// Each requested id lands in exactly one list, in request order, and duplicates repeat. The
// completion always gets no error, runs on queue_, and is skipped when empty.
void StoreSimulator::requestProducts(const std::vector<std::string>& productIdentifiers,
                                     ProductsCompletion completion) {
  ProductsResponse response;
  {
    MutexLock lock(mu_);
    for (const auto& id : productIdentifiers) {
      auto it = std::find_if(products_.begin(), products_.end(),
                             [&](const StoreProduct& p) { return p.productIdentifier == id; });
      if (it == products_.end()) {
        response.invalidProductIdentifiers.push_back(id);
      } else {
        response.products.push_back(*it);
      }
    }
  }
  queue_->async([completion = std::move(completion), response = std::move(response)] {
    if (completion) completion(response, std::nullopt);
  });
}

// Lists only Purchased and Restored transactions still in the queue; finished ones have left
// state_.transactions and do not appear. original_transaction_id falls back to the transaction's
// own id.
Json StoreSimulator::receiptJson() const {
  Json inApp = Json::array();
  MutexLock lock(mu_);
  for (const auto& t : state_.transactions) {
    if (t.transactionState != PaymentTransactionState::Purchased &&
        t.transactionState != PaymentTransactionState::Restored) {
      continue;
    }
    inApp.push_back(Json{{"transaction_id", t.transactionIdentifier},
                         {"original_transaction_id", t.originalTransactionIdentifier.value_or(t.transactionIdentifier)},
                         {"product_id", t.productIdentifier},
                         {"purchase_date_ms", t.transactionDateMs}});
  }
  return Json{{"bundle_id", bundleId_}, {"in_app", std::move(inApp)}};
}

// The lock scope ends before receiptJson, which takes mu_ itself.
std::optional<std::string> StoreSimulator::appReceipt() const {
  {
    MutexLock lock(mu_);
    if (receiptMissing_) return std::nullopt;
  }
  return toJsonText(receiptJson());
}

// Success only clears receiptMissing_, so appReceipt returns a receipt afterwards; with
// refreshFails_ set the flag stays and the completion gets an Unknown error. Either way the
// completion runs on queue_.
void StoreSimulator::refreshReceipt(RefreshCompletion completion) {
  OptionalError error;
  {
    MutexLock lock(mu_);
    if (refreshFails_) {
      error = storeError(kStoreErrorUnknown, "无法连接到 App Store");
    } else {
      receiptMissing_ = false;
    }
  }
  queue_->async([completion = std::move(completion), error] {
    if (completion) completion(error);
  });
}

void StoreSimulator::setProducts(std::vector<StoreProduct> products) {
  MutexLock lock(mu_);
  products_ = std::move(products);
}

std::vector<StoreProduct> StoreSimulator::products() const {
  MutexLock lock(mu_);
  return products_;
}

// Also clears every per-product override, so set the store-wide outcome first and per-product ones
// after it.
void StoreSimulator::setOutcome(StoreOutcome outcome) {
  MutexLock lock(mu_);
  outcome_ = outcome;
  productOutcomes_.clear();
}

void StoreSimulator::setOutcome(const std::string& productIdentifier, StoreOutcome outcome) {
  MutexLock lock(mu_);
  productOutcomes_[productIdentifier] = outcome;
}

void StoreSimulator::setReceiptMissing(bool missing, bool refreshFails) {
  MutexLock lock(mu_);
  receiptMissing_ = missing;
  refreshFails_ = refreshFails;
}

// Only a Deferred transaction with that id can be settled; otherwise nothing changes and false is
// returned. A Pending payment completed with Succeed becomes Purchased, is stored and delivered
// once.
bool StoreSimulator::completePending(const std::string& transactionIdentifier, StoreOutcome outcome) {
  PaymentTransaction settled;
  {
    MutexLock lock(mu_);
    auto it = std::find_if(state_.transactions.begin(), state_.transactions.end(), [&](const PaymentTransaction& t) {
      return t.transactionIdentifier == transactionIdentifier &&
             t.transactionState == PaymentTransactionState::Deferred;
    });
    if (it == state_.transactions.end()) return false;
    *it = settleLocked(*it, outcome);
    settled = *it;
    persistLocked();
  }
  deliver({settled});
  return true;
}

// Blocks the caller until queue_ has run an empty task submitted with sync.
void StoreSimulator::flush() { queue_->sync([] {}); }

}  // namespace lum
