// The purchase and coin endpoints, the coin records and the coin purchase
// flow.
#include <gtest/gtest.h>

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/model/purchase/lm_purchase_record.h"
#include "lum/purchase/lm_coin_purchase_flow.h"
#include "lum/ui/global.h"
#include "purchase/purchase_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

class PurchaseEndpointTest : public test::PurchaseTest {
 protected:
  // Every test here goes through the process-wide client.
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
};

// Posting a receipt returns its id, and its status is then fetched by that id.
TEST_F(PurchaseEndpointTest, ReceiptEndpoints) {
  service_.on("POST", "/api/v1/iap/receipt/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{"id":7}})"});
  service_.on("GET", "/api/v1/iap/receipt/7/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{"validated_status":1}})"});
  std::optional<Json> posted, status;
  // The plus, slash and equals signs must reach the form field intact, checked below.
  client().postReceipt("UkVD+/=", [&](const std::optional<Json>& d, const OptionalError& e) {
    EXPECT_FALSE(e);
    // Absent data stores null Json instead of leaving the optional empty, so the wait still ends.
    posted = d.value_or(Json());
  });
  client().statusOfReceipt(Json(7), [&](const std::optional<Json>& d, const OptionalError& e) {
    EXPECT_FALSE(e);
    status = d.value_or(Json());
  });
  ASSERT_TRUE(waitFor([&] { return posted && status; }));
  EXPECT_EQ(posted, (Json{{"id", 7}}));
  EXPECT_EQ(jsonInt(*status, "validated_status"), 1);
  auto post = service_.requests();
  bool sawForm = false;
  // Each POST overwrites sawForm, so the result reflects the last POST recorded.
  for (const auto& r : post) {
    if (r.method == "POST") sawForm = r.formField("receipt") == std::optional<std::string>("UkVD+/=");
  }
  EXPECT_TRUE(sawForm);
  // No id: -1000 at once, nothing sent.
  const size_t sent = service_.requestCount();
  OptionalError missing;
  // The error arrives before statusOfReceipt returns, since it is asserted with no wait.
  client().statusOfReceipt(Json(), [&](const std::optional<Json>&, const OptionalError& e) { missing = e; });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, LumNetworkErrorMissingArgument);
  // The message is compared character for character as the client writes it.
  EXPECT_EQ(missing->localizedDescription(), "recipt id is nil");
  EXPECT_EQ(service_.requestCount(), sent);
}

TEST_F(PurchaseEndpointTest, CoinEndpointsCarryTheProductQueryAndMapTheirRecords) {
  // remain_amount is sent as the string "30" and must map to the number 30; description lands in
  // promotionDescription.
  service_.on("GET", "/api/v1/coins/coins_policy/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{
      "promotion":{"description":"d","is_closed":false,"remain_amount":"30","threshold":100},
      "policies":[{"iap_price":6,"coins":60,"iap_product_id":"com.lumio.lexio_coins_60","price":6}]}})"});
  service_.on("GET", "/api/v1/coins/useraccount/",
              ScriptedResponse{200, {}, R"({"status_code":0,"data":{"balance":75,"prize_balance":15,"charge_balance":60}})"});
  std::optional<LMCoinPolicy> policy;
  std::optional<double> balance;
  client().coinsPolicyWithBlock([&](ModelResult<LMCoinPolicy> r, const OptionalError& e) {
    EXPECT_FALSE(e);
    policy = r.takeModel();
  });
  client().accountBalanceWithBlock([&](std::optional<double> b, const OptionalError& e) {
    EXPECT_FALSE(e);
    // The balance is written to the user store before the block runs, so it is already 75 inside
    // it.
    EXPECT_EQ(LMUserInfoStore::currentBalance(), 75);  // stored before the block
    balance = b;
  });
  ASSERT_TRUE(waitFor([&] { return policy && balance; }));
  ASSERT_EQ(policy->policies.size(), 1u);
  EXPECT_EQ(policy->policies[0].iap_product_id, "com.lumio.lexio_coins_60");
  EXPECT_EQ(policy->policies[0].coins, 60);
  EXPECT_EQ(policy->promotion->promotionDescription, "d");
  EXPECT_EQ(policy->promotion->remain_amount, 30);
  EXPECT_EQ(*balance, 75);
  // Each policy request must carry the product query.
  for (const auto& r : service_.requests()) {
    if (r.path == "/api/v1/coins/coins_policy/") {
      EXPECT_EQ(r.query, "product=lexio");
    }
  }
}

// Object data yields total and lines; array or string data yields a malformed-response error with
// zero total and no lines; a nonzero status_code becomes the error code itself, e.g. 3.
TEST_F(PurchaseEndpointTest, CoinStatementPage) {
  struct Case {
    const char* body;
    int64_t total;
    size_t lines;
    std::optional<int64_t> error;
  };
  const Case cases[] = {
      {R"({"status_code":0,"data":{"total":41,"objects":[{"value":-5,"note":"a"},{"value":60}]}})", 41, 2, std::nullopt},
      {R"({"status_code":0,"data":[1,2]})", 0, 0, LumNetworkErrorMalformedResponse},
      {R"({"status_code":0,"data":"x"})", 0, 0, LumNetworkErrorMalformedResponse},
      {R"({"status_code":3,"msg":"no"})", 0, 0, 3},
  };
  for (const Case& c : cases) {
    service_.on("GET", "/api/v1/coins/bill/", ScriptedResponse{200, {}, c.body});
    bool done = false;
    client().coinDetailsInPage(2, [&](int64_t total, std::vector<LMCoinDetail> lines, const OptionalError& e) {
      EXPECT_EQ(total, c.total) << c.body;
      EXPECT_EQ(lines.size(), c.lines) << c.body;
      // Compares codes as optionals, nullopt meaning no error.
      EXPECT_EQ(e ? std::optional<int64_t>(e->code) : std::nullopt, c.error) << c.body;
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  // The last request is from the last case: page 2 with 20 items per page.
  const auto last = service_.requests().back();
  EXPECT_EQ(last.queryParam("ipp"), "20");
  EXPECT_EQ(last.queryParam("page"), "2");
}

// Parameters go out as a JSON body, and order_info and redirect_to come back as separate values.
TEST_F(PurchaseEndpointTest, PaymentOrderEndpointsSendJson) {
  service_.on("POST", "/api/v2/pay/alipay/mobile/request/",
              ScriptedResponse{200, {}, R"({"status_code":0,"data":{"order_info":"o=1","redirect_to":"/done"}})"});
  std::optional<Json> order, redirect;
  client().requestAlipayPaymentInfoWithParameters(Json{{"product", 3}},
                                                  [&](const std::optional<Json>& o, const std::optional<Json>& r,
                                                      const OptionalError& e) {
                                                    EXPECT_FALSE(e);
                                                    order = o;
                                                    redirect = r;
                                                  });
  ASSERT_TRUE(waitFor([&] { return order.has_value(); }));
  EXPECT_EQ(*order, Json("o=1"));
  EXPECT_EQ(*redirect, Json("/done"));
  EXPECT_EQ(parseJson(service_.requests().back().body), (Json{{"product", 3}}));
}

// The date must include the time and be a real day; month 03 and day 05 print as 3 and 5, while a
// February 30, a date with no time, or empty text give nullopt.
TEST(PurchaseRecordTest, BuyDateIsWrittenWithoutLeadingZeros) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2017-03-05 08:09:10", "2017.3.5"},
      {"2017-12-25 23:59:59", "2017.12.25"},
      {"2017-02-30 08:09:10", std::nullopt},
      {"2017-03-05", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(LMPurchaseRecord::buyDateStringFormat(text), expected) << text;
}

class CoinFlowTest : public test::PurchaseTest {};

TEST_F(CoinFlowTest, EmptyPriceListIsAnErrorAndAnUnknownProductBuysNothing) {
  makeService();
  auto helper = LMPurchaseHelper::create(service_ptr_);
  std::optional<Error> shown;
  int lists = 0;
  int closes = 0;
  // Three callbacks: the price list shown, an error shown, and the screen closed.
  auto flow = LMCoinPurchaseFlow::create({[&](const LMCoinPolicy&) { ++lists; }, [&](const Error& e) { shown = e; },
                                          [&] { ++closes; }},
                                         helper);
  // An empty policies list must reach the error callback, never the list one.
  service_.on("GET", "/api/v1/coins/coins_policy/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{"policies":[]}})"});
  flow->load();
  ASSERT_TRUE(waitFor([&] { return shown.has_value(); }));
  EXPECT_EQ(lists, 0);

  service_.on("GET", "/api/v1/coins/coins_policy/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{
      "policies":[{"coins":60,"iap_product_id":"com.lumio.lexio_coins_60"}]}})"});
  flow->load();
  ASSERT_TRUE(waitFor([&] { return lists == 1; }));
  // A product not in the policy list must start no store transaction.
  flow->purchaseHelperDidFetchProduct(StoreProduct{"com.lumio.lexio_coins_999", "", 1, "CNY"});
  quiesce();
  EXPECT_TRUE(store_->transactions().empty());

  // The listed package: fetched, bought, verified, and the screen closes once.
  scriptChain({0});
  // Choosing the listed package fetches its store product, keeps it on the policy, buys, and
  // verifies.
  flow->choose(flow->policy()->policies[0]);
  ASSERT_TRUE(settle([&] { return closes > 0; }));
  quiesce();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(flow->policy()->policies[0].skProduct.has_value());
  // No transaction is left in the store queue once the chain is done.
  EXPECT_TRUE(store_->transactions().empty());
}

// The header is 40 high until the version is released, then 0; the notice text has ${appname}
// replaced by the app's name.
TEST_F(CoinFlowTest, NoticeHeaderShowsUntilTheVersionIsReleased) {
  LMUserInfoStore::setCurrentVersionReleaseStatus(false);
  EXPECT_EQ(LMCoinPurchaseFlow::noticeHeaderHeight(), 40);
  EXPECT_EQ(LMCoinPurchaseFlow::noticeText().find("${appname}"), std::string::npos);
  EXPECT_NE(LMCoinPurchaseFlow::noticeText().find(Global::sharedGlobal()->getMyAppName()), std::string::npos);
  LMUserInfoStore::setCurrentVersionReleaseStatus(true);
  EXPECT_EQ(LMCoinPurchaseFlow::noticeHeaderHeight(), 0);
}

}  // namespace
}  // namespace lum
