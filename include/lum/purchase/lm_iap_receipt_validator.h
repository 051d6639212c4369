// LMIAPReceiptValidator: pairs purchased transactions with the app receipt.
// The receipt is the store's receipt bytes, Base64-encoded on one line with
// every space, "\r", "\n" and "\t" removed; no receipt, or an unreadable
// one, gives nothing.
//
// Result codes handed to the handler:
//   0  nothing to check: the list is empty
//   1  receipt present: the first transaction of the list and the receipt
//   2  receipt missing: the list has a transaction but no receipt was read
//   5  no transaction found while scanning
//
// Threads: validate...() may be called from any thread; the receipt is read
// on the global dispatch queue and the handler runs on the main queue.
// Persists nothing; receipts never reach a log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/app_store.h"

namespace lum {

enum LMIAPReceiptValidationCode : int {
  LMIAPReceiptNothingToCheck = 0,
  LMIAPReceiptPresent = 1,
  LMIAPReceiptMissing = 2,
  LMIAPReceiptNoTransaction = 5,
};

// The id a transaction is finished by: its original transaction's
// identifier, else its own.
std::string lm_getOriginalTransactionId(const PaymentTransaction& transaction);

class LMIAPReceiptValidator {
 public:
  using ResultHandler = std::function<void(int code, const std::optional<std::string>& receipt,
                                           const std::optional<PaymentTransaction>& transaction)>;

  static std::shared_ptr<LMIAPReceiptValidator> sharedValidator();

  // A validator reading the receipt of `store` (the shared store when null).
  explicit LMIAPReceiptValidator(std::shared_ptr<AppStore> store = nullptr);
  LMIAPReceiptValidator(const LMIAPReceiptValidator&) = delete;
  LMIAPReceiptValidator& operator=(const LMIAPReceiptValidator&) = delete;

  // The encoded receipt as it is now, or nothing.
  std::optional<std::string> recentReceipt() const;
  void validateReceiptForTransactions(const std::vector<PaymentTransaction>& transactions, ResultHandler resultHandler);

 private:
  std::shared_ptr<AppStore> store() const;
  const std::shared_ptr<AppStore> store_;
};

}  // namespace lum
