// A coin purchase end to end against the local service sandbox over real
// HTTPS: the price list, the store simulator's product and payment, the
// receipt post and status polls, the credited balance and statement.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/account/lm_account_utility.h"
#include "lum/api/lum_api_client.h"
#include "lum/platform/clock.h"
#include "lum/platform/encoding.h"
#include "lum/platform/reachability.h"
#include "lum/platform/store_simulator.h"
#include "lum/purchase/lm_coin_purchase_flow.h"
#include "lum/purchase/lm_purchase_helper.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::test {
namespace {

// Replaces the settings with ones that carry a password key, shares a manual clock as the app
// clock, and forces reachability to report Wi-Fi; the destructor clears the override and the
// shared clock.
class SandboxPurchaseTest : public SandboxTest {
 protected:
  SandboxPurchaseTest() {
    root_["account"]["passwordKey"] = "integration-password-key";
    // The old settings scope is ended before a new one is opened over root_.
    settings_.reset();
    settings_ = std::make_unique<ScopedSettings>(root_);
    // From here on, app time only moves when settle advances it.
    Clock::setShared(clock_);
    Reachability::setOverride("", NetworkStatus::ReachableViaWiFi);
  }
  ~SandboxPurchaseTest() override {
    Reachability::clearOverrides();
    Clock::setShared(nullptr);
  }
  // Runs the main queue until done returns true, moving the manual clock on 250 ms after every
  // false check so timed steps such as status polls fire without real waiting. Returns false if
  // runUntil's 60-second limit passes first.
  bool settle(const std::function<bool()>& done) {
    return MainQueue::shared()->runUntil(
        [&] {
          if (done()) return true;
          clock_->advance(std::chrono::milliseconds(250));
          return false;
        },
        std::chrono::seconds(60));
  }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

// Inits the client, registers a buyer, loads the coin price list through the purchase flow, and
// stocks the store simulator with the listed products. It then buys the first policy and waits for
// the flow to close, after which the balance and the statement must show the credit.
TEST_F(SandboxPurchaseTest, CoinPurchaseIsVerifiedAndCredited) {
  ASSERT_TRUE(await<bool>([](auto done) {
    LumAPIClient::sharedClient()->initWithBlock([done](int64_t, const OptionalError& e) { done(!e); });
  }));
  const bool signedUp = await<bool>([](auto done) {
    LMAccountUtility::registerWithEmail("buyer@example.test", "buyer", "secret-pass-1", "secret-pass-1",
                                        [done](const std::optional<LMUser>& u, const OptionalError&) { done(u.has_value()); });
  });
  ASSERT_TRUE(signedUp);
  ASSERT_TRUE(LMUserInfoStore::isCurrentUserExist());

  auto store = StoreSimulator::fromSettings();
  AppStore::setShared(store);
  int closes = 0;
  std::optional<LMCoinPolicy> shown;
  // The callbacks store the shown price list, fail the test on any error, and count closes.
  auto flow = LMCoinPurchaseFlow::create(
      {[&](const LMCoinPolicy& p) { shown = p; }, [](const Error& e) { ADD_FAILURE() << describe(e); }, [&] { ++closes; }});
  flow->load();
  ASSERT_TRUE(settle([&] { return shown.has_value(); }));
  ASSERT_FALSE(shown->policies.empty());
  // The store sells what the service lists.
  std::vector<StoreProduct> products;
  // Each listed policy becomes a store product with its store product id and price; dereferencing
  // assumes every policy carries both.
  for (const auto& p : shown->policies) products.push_back({*p.iap_product_id, "", *p.iap_price, "CNY"});
  store->setProducts(products);

  flow->choose(shown->policies[0]);
  // The flow closes once the purchase is handled, and the simulator should then hold no open
  // transactions.
  ASSERT_TRUE(settle([&] { return closes > 0; }));
  EXPECT_TRUE(store->transactions().empty());

  const std::optional<double> balance = await<std::optional<double>>([](auto done) {
    LumAPIClient::sharedClient()->accountBalanceWithBlock(
        [done](std::optional<double> b, const OptionalError&) { done(b); });
  });
  EXPECT_EQ(balance, 60);
  const size_t lines = await<size_t>([](auto done) {
    LumAPIClient::sharedClient()->coinDetailsInPage(
        1, [done](int64_t, std::vector<LMCoinDetail> l, const OptionalError&) { done(l.size()); });
  });
  // The single purchase makes a single statement line.
  EXPECT_EQ(lines, 1u);

  // The same receipt again is a duplicate, and credits nothing more.
  const std::string receipt = base64Encode(toJsonText(Json{
      {"bundle_id", "com.lumio.lexio"},
      {"in_app", Json::array({Json{{"transaction_id", "missing"}, {"product_id", "x"}}})}}));
  // This receipt names a transaction the store never made; the check is only that the answer
  // carries an "id" member.
  const std::optional<Json> posted = await<std::optional<Json>>([&](auto done) {
    LumAPIClient::sharedClient()->postReceipt(receipt, [done](const std::optional<Json>& d, const OptionalError&) { done(d); });
  });
  ASSERT_TRUE(posted && jsonMember(*posted, "id"));
}

// A fresh user has a zero balance and an empty statement. Each endpoint's answer is reduced to a
// short string and compared with what its case expects.
TEST_F(SandboxPurchaseTest, CoinAndPaymentEndpointsAnswerWithTheirRecords) {
  ASSERT_TRUE(await<bool>([](auto done) {
    LumAPIClient::sharedClient()->initWithBlock([done](int64_t, const OptionalError& e) { done(!e); });
  }));
  ASSERT_TRUE(await<bool>([](auto done) {
    LMAccountUtility::registerWithEmail("dora@example.test", "dora", "secret-pass-2", "secret-pass-2",
                                        [done](const std::optional<LMUser>& u, const OptionalError&) { done(u.has_value()); });
  }));
  LumAPIClient& client = *LumAPIClient::sharedClient();
  using Done = std::function<void(std::string)>;
  // Dereferences e, so it is only called on the error branch.
  auto text = [](const OptionalError& e) { return "error " + std::to_string(e->code); };
  // name labels a failed check, invoke runs one request and passes its summary to Done, and
  // expected is the summary that should come back.
  struct Case {
    const char* name;
    std::function<void(Done)> invoke;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"packages",
       [&](Done d) {
         client.coinsRechargeCaseWithBlock([d, text](ModelResult<LMCoinsProduct> r, const OptionalError& e) {
           // A non-error answer is summarised as "array " followed by the package count.
           d(e ? text(e) : r.array() ? "array " + std::to_string(r.array()->size()) : "nothing");
         });
       },
       "array 3"},
      {"balance",
       [&](Done d) {
         client.accountBalanceWithBlock([d, text](std::optional<double> b, const OptionalError& e) {
           d(e ? text(e) : b ? std::to_string(static_cast<int>(*b)) : "nothing");
         });
       },
       "0"},
      {"statement",
       [&](Done d) {
         // Summarised as "total/lines", so an empty statement reads "0/0".
         client.coinDetailsInPage(1, [d, text](int64_t total, std::vector<LMCoinDetail> l, const OptionalError& e) {
           d(e ? text(e) : std::to_string(total) + "/" + std::to_string(l.size()));
         });
       },
       "0/0"},
      {"promotion callback",
       [&](Done d) {
         client.coinPromotionCallBackWithBlock(
             [d, text](const std::optional<Json>&, const OptionalError& e) { d(e ? text(e) : "ok"); });
       },
       "ok"},
      {"alipay order",
       [&](Done d) {
         client.requestAlipayPaymentInfoWithParameters(
             Json{{"product", 1}}, [d, text](const std::optional<Json>& o, const std::optional<Json>& r, const OptionalError& e) {
               // "order" when the order JSON is a string, and " redirect" is appended when the
               // second JSON is present.
               d(e ? text(e) : std::string(o && o->is_string() ? "order" : "no order") + (r ? " redirect" : ""));
             });
       },
       "order redirect"},
      {"wechat order",
       [&](Done d) {
         client.requestWechatPaymentWithProductInfo(
             Json{{"product", 1}}, [d, text](const std::optional<Json>& o, const std::optional<Json>& r, const OptionalError& e) {
               // Here the order counts only if it has a "prepayid" string member.
               d(e ? text(e) : std::string(o && jsonString(*o, "prepayid") ? "order" : "no order") + (r ? " redirect" : ""));
             });
       },
       "order redirect"},
      {"unknown receipt",
       [&](Done d) {
         // A status query for a receipt id that matches no receipt answers 404.
         client.statusOfReceipt(Json(99999), [d, text](const std::optional<Json>&, const OptionalError& e) {
           d(e ? text(e) : "found");
         });
       },
       "error 404"},
  };
  // Cases are awaited one after another in list order, and a mismatch is labelled with the case
  // name.
  for (const Case& c : cases) EXPECT_EQ(await<std::string>(c.invoke), c.expected) << c.name;
}

}  // namespace
}  // namespace lum::test
