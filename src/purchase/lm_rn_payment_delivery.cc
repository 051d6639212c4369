/*
 * Routes payment results from two payment flows to one process-wide, replaceable sink.
 * LMRNPaymentDelivery forwards each result to whatever sink is current. The default sink,
 * RecordingRNPaymentResultSink, appends results under a mutex and hands back copies of what it has
 * recorded.
 */
#include "lum/purchase/lm_rn_payment_delivery.h"

#include "lum/platform/lazy_shared.h"

namespace lum {
namespace {

// The holder is heap-allocated and never deleted, so it stays usable during static destruction;
// its factory supplies a RecordingRNPaymentResultSink until setSink replaces it.
LazyShared<LMRNPaymentResultSink>& sharedSink() {
  static auto* shared =
      new LazyShared<LMRNPaymentResultSink>([] { return std::make_shared<RecordingRNPaymentResultSink>(); });
  return *shared;
}

}  // namespace

void RecordingRNPaymentResultSink::deliverAlipayResult(const Json& result) {
  MutexLock lock(mu_);
  alipay_.push_back(result);
}

void RecordingRNPaymentResultSink::deliverWechatpayResult(int64_t result) {
  MutexLock lock(mu_);
  wechat_.push_back(result);
}

// Returns a copy taken under the lock, so a caller can iterate it while other threads keep
// delivering.
std::vector<Json> RecordingRNPaymentResultSink::alipayResults() const {
  MutexLock lock(mu_);
  return alipay_;
}

std::vector<int64_t> RecordingRNPaymentResultSink::wechatpayResults() const {
  MutexLock lock(mu_);
  return wechat_;
}

std::shared_ptr<LMRNPaymentResultSink> LMRNPaymentDelivery::sink() { return sharedSink().get(); }
void LMRNPaymentDelivery::setSink(std::shared_ptr<LMRNPaymentResultSink> sink) { sharedSink().set(std::move(sink)); }

// The sink is taken once into a local shared_ptr, which keeps it alive even if setSink swaps it
// mid-call; a null sink discards the result.
void LMRNPaymentDelivery::deliverAlipayResult(const Json& result) {
  if (auto s = sink()) s->deliverAlipayResult(result);
}

void LMRNPaymentDelivery::deliverWechatpayResult(int64_t result) {
  if (auto s = sink()) s->deliverWechatpayResult(result);
}

}  // namespace lum
