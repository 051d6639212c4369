/*
 * Stands in for the two wallet SDKs with fake apps that answer a payment by posting a callback URL
 * to IncomingURLCenter on the main queue, as an installed wallet app would. Answers start from
 * settings and can be changed with setAnswer, and each order or request is recorded for
 * inspection. Process-wide instances sit in replaceable holders that default to the fakes. The URL
 * built by payOrder or sendReq is what processOrderWithPaymentResult or handleOpenURL later
 * parses.
 */
#include "lum/purchase/payment_sdks.h"

#include "lum/platform/lazy_shared.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"
#include "lum/ui/incoming_url.h"

namespace lum {
namespace {

LazyShared<AlipaySDK>& alipayShared() {
  static auto* shared = new LazyShared<AlipaySDK>([] { return std::make_shared<FakeAlipayApp>(); });
  return *shared;
}

LazyShared<WXApi>& wechatShared() {
  static auto* shared = new LazyShared<WXApi>([] { return std::make_shared<FakeWechatApp>(); });
  return *shared;
}

// Returns the first matching form-decoded value; nullopt for an unparsable URL or an absent key.
std::optional<std::string> queryValue(const std::string& url, const std::string& key) {
  std::optional<URLParts> parts = parseURL(url);
  if (!parts) return std::nullopt;
  for (const auto& [k, v] : decodeFormURLEncoded(parts->query)) {
    if (k == key) return v;
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<AlipaySDK> AlipaySDK::defaultService() { return alipayShared().get(); }
void AlipaySDK::setDefaultService(std::shared_ptr<AlipaySDK> service) { alipayShared().set(std::move(service)); }
std::shared_ptr<WXApi> WXApi::shared() { return wechatShared().get(); }
void WXApi::setShared(std::shared_ptr<WXApi> api) { wechatShared().set(std::move(api)); }

FakeAlipayApp::FakeAlipayApp() {
  std::shared_ptr<const Settings> settings = Settings::shared();
  // 9000 and true are passed as the defaults for settings that are not present.
  resultStatus_ = settings->integer("/payment/alipayResultStatus", 9000);
  success_ = settings->boolean("/payment/alipaySuccess", true);
}

void FakeAlipayApp::setAnswer(int64_t resultStatus, bool success, std::string sourceApplication) {
  MutexLock lock(mu_);
  resultStatus_ = resultStatus;
  success_ = success;
  source_ = std::move(sourceApplication);
}

std::vector<std::string> FakeAlipayApp::orders() const {
  MutexLock lock(mu_);
  return orders_;
}

void FakeAlipayApp::payOrder(const std::string& orderStr, const std::string& fromScheme, CompletionBlock callback) {
  (void)callback;  // the app answers through the URL scheme, as when the wallet app is installed
  Json result;
  std::string source;
  {
    MutexLock lock(mu_);
    orders_.push_back(orderStr);
    result = Json{{"resultStatus", std::to_string(resultStatus_)},
                  {"memo", ""},
                  {"result", std::string("out_trade_no=\"fake\"&success=\"") + (success_ ? "true" : "false") + "\""}};
    source = source_;
  }
  const std::string url = fromScheme + "://safepay/?result=" + percentEncodeComponent(toJsonText(result));
  MainQueue::shared()->async([url, source] { IncomingURLCenter::shared().handleOpenURL(url, source); });
}

// A missing or non-object result becomes resultStatus "4000", so the callback always gets an
// object; a null callback does nothing.
void FakeAlipayApp::processOrderWithPaymentResult(const std::string& resultUrl, CompletionBlock standbyCallback) {
  std::optional<std::string> text = queryValue(resultUrl, "result");
  std::optional<Json> result = text ? parseJson(*text) : std::nullopt;
  if (!result || !result->is_object()) result = Json{{"resultStatus", "4000"}};
  if (standbyCallback) standbyCallback(*result);
}

FakeWechatApp::FakeWechatApp() { errCode_ = static_cast<int>(Settings::shared()->integer("/payment/wechatResult", 0)); }

void FakeWechatApp::setAnswer(int errCode, std::string sourceApplication) {
  MutexLock lock(mu_);
  errCode_ = errCode;
  source_ = std::move(sourceApplication);
}

std::vector<PayReq> FakeWechatApp::requests() const {
  MutexLock lock(mu_);
  return requests_;
}

// Returns false without recording when no app id is set. The app id serves as the scheme, so
// errCode -2 gives "<appId>://pay/?returnKey=&ret=-2".
bool FakeWechatApp::sendReq(const PayReq& req) {
  const std::string appId = Settings::shared()->string(kWechatAppIdSetting);
  if (appId.empty()) return false;  // not registered with WeChat
  std::string url;
  std::string source;
  {
    MutexLock lock(mu_);
    requests_.push_back(req);
    url = appId + "://pay/?returnKey=&ret=" + std::to_string(errCode_);
    source = source_;
  }
  MainQueue::shared()->async([url, source] { IncomingURLCenter::shared().handleOpenURL(url, source); });
  return true;
}

// Only host "pay" is claimed; true is returned even with a null delegate.
bool FakeWechatApp::handleOpenURL(const std::string& url, WXApiDelegate* delegate) {
  std::optional<URLParts> parts = parseURL(url);
  if (!parts || parts->host != "pay") return false;
  std::optional<std::string> ret = queryValue(url, "ret");
  PayResp resp;
  resp.errCode = -1;
  if (ret) {
    try {
      size_t used = 0;
      // The value is kept only if the whole string parsed; "5x", a missing ret or stoi throwing on
      // bad or out-of-range text all leave errCode at -1.
      int value = std::stoi(*ret, &used);
      if (used == ret->size()) resp.errCode = value;
    } catch (...) {
    }
  }
  resp.returnKey = queryValue(url, "returnKey").value_or("");
  if (delegate) delegate->onResp(resp);
  return true;
}

}  // namespace lum
