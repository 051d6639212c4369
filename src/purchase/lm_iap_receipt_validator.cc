/*
 * Reads the app's store receipt and reports whether it is present for a batch of transactions.
 * `validateReceiptForTransactions` reads on a global queue and always answers on the main queue,
 * passing along the first transaction of the batch. `lm_getOriginalTransactionId` gives the key
 * the purchase code groups and finishes transactions by.
 */
#include "lum/purchase/lm_iap_receipt_validator.h"

#include <algorithm>

#include "lum/platform/dispatch.h"
#include "lum/platform/encoding.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/main_queue.h"

namespace lum {

// An absent or empty original identifier falls back to the transaction's own identifier.
std::string lm_getOriginalTransactionId(const PaymentTransaction& transaction) {
  if (transaction.originalTransactionIdentifier && !transaction.originalTransactionIdentifier->empty()) {
    return *transaction.originalTransactionIdentifier;
  }
  return transaction.transactionIdentifier;
}

std::shared_ptr<LMIAPReceiptValidator> LMIAPReceiptValidator::sharedValidator() {
  static auto* shared =
      new LazyShared<LMIAPReceiptValidator>([] { return std::make_shared<LMIAPReceiptValidator>(); });
  return shared->get();
}

LMIAPReceiptValidator::LMIAPReceiptValidator(std::shared_ptr<AppStore> store) : store_(std::move(store)) {}

// A null store given at construction means the shared store is looked up on every call.
std::shared_ptr<AppStore> LMIAPReceiptValidator::store() const { return store_ ? store_ : AppStore::shared(); }

std::optional<std::string> LMIAPReceiptValidator::recentReceipt() const {
  std::optional<std::string> bytes = store()->appReceipt();
  if (!bytes || bytes->empty()) return std::nullopt;
  // Whitespace is stripped so the receipt is one unbroken base64 string, whatever line breaks the
  // encoder adds.
  std::string encoded = base64Encode(*bytes);
  encoded.erase(std::remove_if(encoded.begin(), encoded.end(),
                               [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }),
                encoded.end());
  return encoded;
}

void LMIAPReceiptValidator::validateReceiptForTransactions(const std::vector<PaymentTransaction>& transactions,
                                                           ResultHandler resultHandler) {
  auto answer = [resultHandler](int code, std::optional<std::string> receipt,
                                std::optional<PaymentTransaction> transaction) {
    MainQueue::shared()->async([resultHandler, code, receipt = std::move(receipt),
                                transaction = std::move(transaction)] {
      if (resultHandler) resultHandler(code, receipt, transaction);
    });
  };
  // An empty batch still answers, asynchronously on the main queue, with the nothing-to-check
  // code.
  if (transactions.empty()) {
    answer(LMIAPReceiptNothingToCheck, std::nullopt, std::nullopt);
    return;
  }
  std::shared_ptr<AppStore> store = this->store();
  DispatchQueue::global()->async([store, transactions, answer] {
    const PaymentTransaction& first = transactions.front();
    // A fresh reader bound to the same store does the read, so the worker task never touches this
    // validator.
    LMIAPReceiptValidator reader(store);
    std::optional<std::string> receipt = reader.recentReceipt();
    if (!receipt) return answer(LMIAPReceiptMissing, std::nullopt, first);
    answer(LMIAPReceiptPresent, std::move(receipt), first);
  });
}

}  // namespace lum
