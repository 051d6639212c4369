// Alipay and WeChat Pay results: judged by their content, accepted only as
// URLs of this app's scheme sent by the payment app, and handed to the
// notification and the React Native pages.
#include <gtest/gtest.h>

#include "lum/platform/url.h"
#include "lum/purchase/lm_purchase_service.h"
#include "lum/purchase/lm_rn_payment_delivery.h"
#include "lum/purchase/payment_sdks.h"
#include "lum/ui/incoming_url.h"
#include "purchase/purchase_fixture.h"

namespace lum {
namespace {

// resultStatus may be the string or the number 9000; result must hold success="true" with quotes
// as a whole key, so xsuccess fails, and missing fields or a non-object input count as failure.
TEST(PaymentResultTest, AlipayResultCountsOnlyA9000WithQuotedTrueSuccess) {
  struct Case {
    Json result;
    bool success;
  };
  const Case cases[] = {
      {Json{{"resultStatus", "9000"}, {"result", "a=\"1\"&success=\"true\"&sign=\"x\""}}, true},
      {Json{{"resultStatus", 9000}, {"result", "success=\"true\""}}, true},
      {Json{{"resultStatus", "9000"}, {"result", "success=true"}}, false},
      {Json{{"resultStatus", "9000"}, {"result", "success=\"false\""}}, false},
      {Json{{"resultStatus", "9000"}, {"result", "xsuccess=\"true\""}}, false},
      {Json{{"resultStatus", "6001"}, {"result", "success=\"true\""}}, false},
      {Json{{"result", "success=\"true\""}}, false},
      {Json{{"resultStatus", "9000"}}, false},
      {Json::array(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LMPurchaseService::checkPaymentResult(c.result), c.success) << c.result;
}

class PaymentURLTest : public test::PurchaseTest {
 protected:
  PaymentURLTest() {
    Json root = settingsRoot();
    root["payment"] = Json{{"wechatAppId", "wx1234"}};
    // The old scoped settings are released before the replacement is built.
    settings_.reset();
    settings_ = std::make_unique<test::ScopedSettings>(root);
    Clock::setShared(clock_);
    Reachability::setOverride("", NetworkStatus::ReachableViaWiFi);
    LMUser user;
    user.user_id = 42;
    LMUserInfoStore::storeUser(user, true);
    // Replaces the base fixture's store; makeService then builds the service over this one.
    makeStore();
    makeService();
    LMRNPaymentDelivery::setSink(sink_);
    AlipaySDK::setDefaultService(alipay_);
    WXApi::setShared(wechat_);
    // Each observer keeps only the result field: "result" for Alipay,
    // LMPurchaseServiceWechatpayResultKey for WeChat, or null Json when absent.
    alipayObserver_ = ScopedObserver(NotificationCenter::defaultCenter(), LMPurchaseServiceAlipayNotification,
                                     [this](const Notification& n) { alipay_results_.push_back(n.userInfo.value("result", Json())); });
    wechatObserver_ = ScopedObserver(NotificationCenter::defaultCenter(), LMPurchaseServiceWechatpayNotification,
                                     [this](const Notification& n) {
                                       wechat_results_.push_back(n.userInfo.value(LMPurchaseServiceWechatpayResultKey, Json()));
                                     });
  }
  std::shared_ptr<RecordingRNPaymentResultSink> sink_ = std::make_shared<RecordingRNPaymentResultSink>();
  std::shared_ptr<FakeAlipayApp> alipay_ = std::make_shared<FakeAlipayApp>();
  std::shared_ptr<FakeWechatApp> wechat_ = std::make_shared<FakeWechatApp>();
  std::vector<Json> alipay_results_;
  std::vector<Json> wechat_results_;
  ScopedObserver alipayObserver_;
  ScopedObserver wechatObserver_;
};

// The Alipay fake answers each order; the sink gets the raw result and the notification the
// checked boolean.
TEST_F(PaymentURLTest, AlipayAnswerFromTheAlipayAppIsDelivered) {
  alipay_->setAnswer(9000, true);
  LMPurchaseService::payOrder("order-1", nullptr);
  ASSERT_TRUE(settle([&] { return !sink_->alipayResults().empty(); }));
  EXPECT_EQ(alipay_->orders(), std::vector<std::string>{"order-1"});
  EXPECT_EQ(alipay_results_, std::vector<Json>{Json(true)});
  // The sink keeps resultStatus as the string "9000" even though the fake was given the number.
  EXPECT_EQ(jsonString(sink_->alipayResults()[0], "resultStatus"), "9000");

  alipay_->setAnswer(6001, false);
  LMPurchaseService::payOrder("order-2", nullptr);
  ASSERT_TRUE(settle([&] { return sink_->alipayResults().size() == 2; }));
  EXPECT_EQ(alipay_results_.back(), Json(false));
}

// A URL is taken only when its scheme is this app's and the sender is the payment app owning that
// kind of URL: safepay from Alipay, the wx1234 scheme from WeChat.
TEST_F(PaymentURLTest, PaymentResultsFromAnyOtherSourceOrSchemeAreRefused) {
  const std::string paid = "com.lumio.lexio://safepay/?result=" +
                           percentEncodeComponent(R"({"resultStatus":"9000","result":"success=\"true\""})");
  struct Case {
    std::string url;
    std::string source;
    bool taken;
  };
  const Case cases[] = {
      {paid, kAlipayAppBundleId, true},
      {paid, "com.evil.app", false},
      {paid, "", false},
      {"com.other.app://safepay/?result=%7B%7D", kAlipayAppBundleId, false},
      {"wx1234://pay/?returnKey=&ret=0", kWechatAppBundleId, true},
      {"wx1234://pay/?returnKey=&ret=0", kAlipayAppBundleId, false},
      {"wx9999://pay/?returnKey=&ret=0", kWechatAppBundleId, false},
  };
  // Counts accepted URLs; each accepted one must yield exactly one sink entry and one
  // notification, refused ones none.
  size_t taken = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(IncomingURLCenter::shared().handleOpenURL(c.url, c.source), c.taken) << c.url << " from " << c.source;
    taken += c.taken;
  }
  // Delivery is queued on the main queue, so it is drained before counting.
  MainQueue::shared()->drain();
  EXPECT_EQ(sink_->alipayResults().size() + sink_->wechatpayResults().size(), taken);
  EXPECT_EQ(alipay_results_.size() + wechat_results_.size(), taken);
}

TEST_F(PaymentURLTest, WechatAnswersMapToResultCodes) {
  // Pairs of WeChat errCode and reported result: 0, -2 and -1 pass through, any other code
  // collapses to -1, e.g. -3 and 5.
  const std::pair<int, int64_t> cases[] = {{0, 0}, {-2, -2}, {-1, -1}, {-3, -1}, {5, -1}};
  // retcode 0 lets the order be sent; a nonzero retcode gives -1 without sending, as the next test
  // shows.
  Json order{{"partnerid", "p"}, {"prepayid", "pp"}, {"noncestr", "n"}, {"package", "Sign=WXPay"},
             {"timestamp", "1700000000"}, {"sign", "s"}, {"retcode", 0}};
  for (const auto& [errCode, result] : cases) {
    wechat_->setAnswer(errCode);
    const size_t before = sink_->wechatpayResults().size();
    service().payOrderUsingWechatpay(order);
    ASSERT_TRUE(settle([&] { return sink_->wechatpayResults().size() == before + 1; }));
    EXPECT_EQ(sink_->wechatpayResults().back(), result) << errCode;
    EXPECT_EQ(wechat_results_.back(), Json(result));
  }
  ASSERT_FALSE(wechat_->requests().empty());
  // The last PayReq copies each order field, the string timestamp parsed into an unsigned number.
  const PayReq req = wechat_->requests().back();
  EXPECT_EQ(req.partnerId, "p");
  EXPECT_EQ(req.prepayId, "pp");
  EXPECT_EQ(req.nonceStr, "n");
  EXPECT_EQ(req.package, "Sign=WXPay");
  EXPECT_EQ(req.timeStamp, 1700000000u);
  EXPECT_EQ(req.sign, "s");
}

// A missing order or nonzero retcode reports -1 at once, with no settle needed, and sends nothing
// to the WeChat app.
TEST_F(PaymentURLTest, WechatOrderWithoutOrderOrWithRetcodeGivesMinusOne) {
  const size_t sent = wechat_->requests().size();
  service().payOrderUsingWechatpay(std::nullopt);
  service().payOrderUsingWechatpay(Json{{"retcode", 1}, {"prepayid", "x"}});
  EXPECT_EQ(sink_->wechatpayResults(), (std::vector<int64_t>{-1, -1}));
  EXPECT_EQ(wechat_->requests().size(), sent);
}

}  // namespace
}  // namespace lum
