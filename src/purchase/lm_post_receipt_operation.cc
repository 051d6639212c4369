/*
 * A queued operation that posts one receipt to the service. `execute` sends it, then on a global
 * queue stores the reply data and error under mu_ and finishes with that error. `finished` passes
 * the stored outcome to the handler once, taking the error from the reply or else from the last
 * finishing error. transactionId is kept so the queue owner can detect a second post for the same
 * transaction.
 */
#include "lum/purchase/lm_post_receipt_operation.h"

#include "lum/api/lum_api_client.h"
#include "lum/platform/dispatch.h"

namespace lum {

LMPostReceiptOperation::LMPostReceiptOperation(std::string receipt, std::string transactionId,
                                               std::shared_ptr<LumAPIClient> client)
    : receipt_(std::move(receipt)), transactionId_(std::move(transactionId)), client_(std::move(client)) {}

void LMPostReceiptOperation::setPostReceiptResultHandler(ResultHandler handler) {
  MutexLock lock(mu_);
  handler_ = std::move(handler);
}

bool LMPostReceiptOperation::result() const {
  MutexLock lock(mu_);
  return result_;
}

std::optional<Json> LMPostReceiptOperation::data() const {
  MutexLock lock(mu_);
  return data_;
}

void LMPostReceiptOperation::execute() {
  auto self = std::static_pointer_cast<LMPostReceiptOperation>(shared_from_this());
  std::shared_ptr<LumAPIClient> client = client_ ? client_ : LumAPIClient::sharedClient();
  client->postReceipt(receipt_, [self](const std::optional<Json>& data, const OptionalError& error) {
    // The outcome is recorded under the lock before `finishWithError`, so `finished` reads it.
    DispatchQueue::global()->async([self, data, error] {
      {
        MutexLock lock(self->mu_);
        self->data_ = data;
        self->result_ = error.has_value();
        self->error_ = error;
      }
      self->finishWithError(error);
    });
  });
}

void LMPostReceiptOperation::finished(const ErrorList& errors) {
  ResultHandler handler;
  bool result = false;
  std::optional<Json> data;
  OptionalError error;
  {
    MutexLock lock(mu_);
    // The handler is moved out, so it runs at most once; errors collected while finishing also set
    // result.
    handler = std::move(handler_);
    result = result_ || !errors.empty();
    data = data_;
    error = error_ ? error_ : (errors.empty() ? OptionalError() : OptionalError(errors.back()));
  }
  if (handler) handler(result, data, error);
}

}  // namespace lum
