/*
 * A queued operation that confirms a receipt exists for a batch of transactions. `execute` asks
 * the validator. A present receipt is recorded and the operation finishes; a missing one triggers
 * one store receipt refresh followed by a second validation. `finished` then calls the passed
 * handler with the receipt and transaction, or the failed handler with the last error, if any.
 * Result fields and handlers sit behind mu_ because the callbacks arrive on other queues.
 */
#include "lum/purchase/lm_iap_transaction_check_operation.h"

#include "lum/platform/log.h"

namespace lum {

LMIAPTransactionCheckOperation::LMIAPTransactionCheckOperation(std::vector<PaymentTransaction> transactions,
                                                               std::shared_ptr<AppStore> store)
    : transactions_(std::move(transactions)),
      store_(store ? store : AppStore::shared()),
      validator_(std::make_shared<LMIAPReceiptValidator>(store_)) {}

void LMIAPTransactionCheckOperation::setCheckResultPassedHandler(PassedHandler passed, FailedHandler failed) {
  MutexLock lock(mu_);
  passed_ = std::move(passed);
  failed_ = std::move(failed);
}

bool LMIAPTransactionCheckOperation::valid() const {
  MutexLock lock(mu_);
  return valid_;
}

void LMIAPTransactionCheckOperation::execute() {
  // With nothing to check the operation ends at once, which reaches the failed handler with no
  // error.
  if (transactions_.empty()) return finish();
  // The callback holds a strong pointer so the operation outlives the asynchronous validation.
  auto self = std::static_pointer_cast<LMIAPTransactionCheckOperation>(shared_from_this());
  validator_->validateReceiptForTransactions(
      transactions_, [self](int code, const std::optional<std::string>& receipt,
                            const std::optional<PaymentTransaction>& transaction) {
        self->validated(code, receipt, transaction, false);
      });
}

void LMIAPTransactionCheckOperation::validated(int code, const std::optional<std::string>& receipt,
                                               const std::optional<PaymentTransaction>& transaction,
                                               bool afterRefresh) {
  if (code == LMIAPReceiptPresent && receipt && transaction) {
    {
      MutexLock lock(mu_);
      valid_ = true;
      receipt_ = *receipt;
      transaction_ = *transaction;
    }
    return finish();
  }
  // Only a first-pass missing receipt triggers a refresh. After the refresh, any non-present code
  // simply finishes, so the receipt is refreshed at most once.
  if (!afterRefresh && (code == LMIAPReceiptMissing || code == LMIAPReceiptNoTransaction)) {
    Log::line("purchase: no app receipt; asking the store for a fresh one");
    auto self = std::static_pointer_cast<LMIAPTransactionCheckOperation>(shared_from_this());
    store_->refreshReceipt([self](const OptionalError& error) {
      // A failed refresh ends the operation with that error, which `finished` hands to the failed
      // handler; a successful one re-validates with afterRefresh set.
      if (error) return self->request(*error);
      self->requestDidFinish();
    });
    return;
  }
  finish();
}

void LMIAPTransactionCheckOperation::requestDidFinish() {
  auto self = std::static_pointer_cast<LMIAPTransactionCheckOperation>(shared_from_this());
  validator_->validateReceiptForTransactions(
      transactions_, [self](int code, const std::optional<std::string>& receipt,
                            const std::optional<PaymentTransaction>& transaction) {
        self->validated(code, receipt, transaction, true);
      });
}

void LMIAPTransactionCheckOperation::request(const Error& didFailWithError) { finishWithError(didFailWithError); }

void LMIAPTransactionCheckOperation::finished(const ErrorList& errors) {
  // State and handlers are moved out under the lock and called outside it, so a handler may call
  // back into the operation. Moving clears the handlers, so each runs at most once.
  PassedHandler passed;
  FailedHandler failed;
  bool valid = false;
  std::string receipt;
  std::optional<PaymentTransaction> transaction;
  {
    MutexLock lock(mu_);
    passed = std::move(passed_);
    failed = std::move(failed_);
    valid = valid_;
    receipt = receipt_;
    transaction = transaction_;
  }
  if (valid && transaction) {
    if (passed) passed(receipt, *transaction);
    return;
  }
  if (failed) failed(errors.empty() ? OptionalError() : OptionalError(errors.back()));
}

}  // namespace lum
