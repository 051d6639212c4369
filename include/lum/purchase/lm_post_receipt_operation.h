// LMPostReceiptOperation: posts one receipt to the service
// (LumAPIClient::postReceipt) for one transaction id, keeps the reply's
// payload and finishes with the reply's error.
//
// Threads: runs on the purchase service's post queue; the result handler
// runs once, on the global dispatch queue, as the operation finishes.
// Persists nothing; the receipt never reaches a log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lum/operations/operations/lm_operation.h"
#include "lum/platform/json.h"

namespace lum {

class LumAPIClient;

class LMPostReceiptOperation : public LMOperation {
 public:
  // (result: true when the post failed, the payload, the error)
  using ResultHandler = std::function<void(bool result, const std::optional<Json>& data, const OptionalError& error)>;

  LMPostReceiptOperation(std::string receipt, std::string transactionId,
                         std::shared_ptr<LumAPIClient> client = nullptr);

  void setPostReceiptResultHandler(ResultHandler handler);

  const std::string& receipt() const { return receipt_; }
  const std::string& transactionId() const { return transactionId_; }
  bool result() const;
  std::optional<Json> data() const;

  void execute() override;
  void finished(const ErrorList& errors) override;

 private:
  const std::string receipt_;
  const std::string transactionId_;
  const std::shared_ptr<LumAPIClient> client_;
  mutable Mutex mu_;
  bool result_ LUM_GUARDED_BY(mu_) = false;
  std::optional<Json> data_ LUM_GUARDED_BY(mu_);
  OptionalError error_ LUM_GUARDED_BY(mu_);
  ResultHandler handler_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
