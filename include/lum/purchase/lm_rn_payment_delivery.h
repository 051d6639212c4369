// Where payment results meant for the React Native pages go: the React
// Native host's deliverAlipayResult / deliverWechatpayResult. Until that
// host exists, a recording stand-in keeps what was delivered; the host
// installs its own sink with setSink().
//
// Threads: deliver...() may be called from any thread and call the sink on
// the calling thread, without the lock held. Persists nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

class LMRNPaymentResultSink {
 public:
  virtual ~LMRNPaymentResultSink() = default;
  virtual void deliverAlipayResult(const Json& result) = 0;
  virtual void deliverWechatpayResult(int64_t result) = 0;
};

class RecordingRNPaymentResultSink final : public LMRNPaymentResultSink {
 public:
  void deliverAlipayResult(const Json& result) override;
  void deliverWechatpayResult(int64_t result) override;
  std::vector<Json> alipayResults() const;
  std::vector<int64_t> wechatpayResults() const;

 private:
  mutable Mutex mu_;
  std::vector<Json> alipay_ LUM_GUARDED_BY(mu_);
  std::vector<int64_t> wechat_ LUM_GUARDED_BY(mu_);
};

class LMRNPaymentDelivery {
 public:
  // The installed sink; a recording stand-in until one is set (and after a
  // singleton reset).
  static std::shared_ptr<LMRNPaymentResultSink> sink();
  static void setSink(std::shared_ptr<LMRNPaymentResultSink> sink);

  static void deliverAlipayResult(const Json& result);
  static void deliverWechatpayResult(int64_t result);
};

}  // namespace lum
