// LMIAPTransactionCheckOperation: pairs purchased transactions with the app
// receipt, refreshing the receipt once when it is missing. Valid when a
// receipt and its transaction were found; the passed handler then gets
// them, else the failed handler gets the refresh's error or nothing.
//
// Threads: runs on the purchase service's check queue; the validator
// answers on the main queue and the refresh on the store's queue. The
// handlers run once, on the thread that finishes the operation. Persists
// nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/operations/operations/lm_operation.h"
#include "lum/platform/app_store.h"
#include "lum/purchase/lm_iap_receipt_validator.h"

namespace lum {

class LMIAPTransactionCheckOperation : public LMOperation {
 public:
  using PassedHandler = std::function<void(const std::string& receipt, const PaymentTransaction& transaction)>;
  using FailedHandler = std::function<void(const OptionalError& error)>;

  explicit LMIAPTransactionCheckOperation(std::vector<PaymentTransaction> transactions,
                                          std::shared_ptr<AppStore> store = nullptr);

  void setCheckResultPassedHandler(PassedHandler passed, FailedHandler failed);

  // Receipt refresh answers.
  void requestDidFinish();
  void request(const Error& didFailWithError);

  const std::vector<PaymentTransaction>& transactions() const { return transactions_; }
  bool valid() const;

  void execute() override;
  void finished(const ErrorList& errors) override;

 private:
  void validated(int code, const std::optional<std::string>& receipt,
                 const std::optional<PaymentTransaction>& transaction, bool afterRefresh);

  const std::vector<PaymentTransaction> transactions_;
  const std::shared_ptr<AppStore> store_;
  const std::shared_ptr<LMIAPReceiptValidator> validator_;
  mutable Mutex mu_;
  bool valid_ LUM_GUARDED_BY(mu_) = false;
  std::string receipt_ LUM_GUARDED_BY(mu_);
  std::optional<PaymentTransaction> transaction_ LUM_GUARDED_BY(mu_);
  PassedHandler passed_ LUM_GUARDED_BY(mu_);
  FailedHandler failed_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
