// The outside payment SDKs as this library calls them: Alipay
// (payOrder / processOrderWithPaymentResult) and WeChat Pay (sendReq /
// handleOpenURL with a delegate's onResp). Each is an interface with a
// replaceable shared instance; the defaults are fakes that play the outside
// app: they record the order and answer by opening this app's URL scheme
// with the outside app as sender, through IncomingURLCenter, as the real
// apps do. A test or the sandbox settings script the answer.
//
// Fake answers: Alipay opens "<scheme>://safepay/?result=<JSON>" from
// "com.alipay.iphoneclient"; WeChat opens "<appid>://pay/?returnKey=&ret=<code>"
// from "com.tencent.xin". Settings: "/payment/alipayResultStatus" (default
// 9000), "/payment/alipaySuccess" (default true), "/payment/wechatResult"
// (default 0), "/payment/wechatAppId".
//
// Threads: calls may come from any thread; the fakes open their URLs on the
// main queue and call callbacks there. Persists nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

inline constexpr const char* kAlipayAppBundleId = "com.alipay.iphoneclient";
inline constexpr const char* kWechatAppBundleId = "com.tencent.xin";
inline constexpr const char* kWechatAppIdSetting = "/payment/wechatAppId";

class AlipaySDK {
 public:
  using CompletionBlock = std::function<void(const Json& resultDic)>;
  virtual ~AlipaySDK() = default;
  // defaultService
  static std::shared_ptr<AlipaySDK> defaultService();
  static void setDefaultService(std::shared_ptr<AlipaySDK> service);

  virtual void payOrder(const std::string& orderStr, const std::string& fromScheme, CompletionBlock callback) = 0;
  virtual void processOrderWithPaymentResult(const std::string& resultUrl, CompletionBlock standbyCallback) = 0;
};

struct PayReq {
  std::string partnerId;
  std::string prepayId;
  std::string nonceStr;
  std::string package;
  uint32_t timeStamp = 0;
  std::string sign;
};

struct PayResp {
  int errCode = 0;
  std::string errStr;
  std::string returnKey;
};

class WXApiDelegate {
 public:
  virtual ~WXApiDelegate() = default;
  virtual void onResp(const PayResp& resp) = 0;
};

class WXApi {
 public:
  virtual ~WXApi() = default;
  static std::shared_ptr<WXApi> shared();
  static void setShared(std::shared_ptr<WXApi> api);

  virtual bool sendReq(const PayReq& req) = 0;
  virtual bool handleOpenURL(const std::string& url, WXApiDelegate* delegate) = 0;
};

// The fake Alipay app.
class FakeAlipayApp final : public AlipaySDK {
 public:
  FakeAlipayApp();
  void payOrder(const std::string& orderStr, const std::string& fromScheme, CompletionBlock callback) override;
  void processOrderWithPaymentResult(const std::string& resultUrl, CompletionBlock standbyCallback) override;

  // The answer of the next payments: "resultStatus" and whether "result"
  // holds success="true". `sourceApplication` is the sender of the URL.
  void setAnswer(int64_t resultStatus, bool success, std::string sourceApplication = kAlipayAppBundleId);
  std::vector<std::string> orders() const;

 private:
  mutable Mutex mu_;
  int64_t resultStatus_ LUM_GUARDED_BY(mu_) = 9000;
  bool success_ LUM_GUARDED_BY(mu_) = true;
  std::string source_ LUM_GUARDED_BY(mu_) = kAlipayAppBundleId;
  std::vector<std::string> orders_ LUM_GUARDED_BY(mu_);
};

// The fake WeChat app.
class FakeWechatApp final : public WXApi {
 public:
  FakeWechatApp();
  bool sendReq(const PayReq& req) override;
  bool handleOpenURL(const std::string& url, WXApiDelegate* delegate) override;

  void setAnswer(int errCode, std::string sourceApplication = kWechatAppBundleId);
  std::vector<PayReq> requests() const;

 private:
  mutable Mutex mu_;
  int errCode_ LUM_GUARDED_BY(mu_) = 0;
  std::string source_ LUM_GUARDED_BY(mu_) = kWechatAppBundleId;
  std::vector<PayReq> requests_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
