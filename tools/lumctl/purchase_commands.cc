/*
 * Implements the `coins` and `buy` commands. `coins` signs in and fetches the balance, the coin
 * products and the price policy one after another, each awaited up to kTimeout, then prints them
 * together. `buy` signs in and installs a simulated store as the shared AppStore, seeding its
 * products from the price list when it has none. It then drives LMPurchaseService in two phases:
 * first loadStore, until the StepPrinter delegate records a product or an end, then payForProduct,
 * until an end. StepPrinter prints every callback as a step line, and its passed flag decides the
 * exit status.
 */
#include "purchase_commands.h"

#include <iostream>
#include <memory>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/store_simulator.h"
#include "lum/purchase/lm_purchase_service.h"
#include "lum/store/lm_user_info_store.h"
#include "command_support.h"

namespace lumctl {
namespace {

// This limit applies to each request and to each of buy's two waiting phases separately.
constexpr auto kTimeout = std::chrono::seconds(120);

lum::Json balanceJson() {
  auto result = await<lum::Json>(kTimeout, [](auto done) {
    lum::LumAPIClient::sharedClient()->accountBalanceWithBlock(
        [done](std::optional<double> b, const lum::OptionalError& e) {
          // A missing balance with no error is printed as JSON null, not as an error.
          done(e ? lum::Json{{"error", errorJson(*e)}} : lum::Json(b ? lum::Json(*b) : lum::Json()));
        });
  });
  return result.value_or(lum::Json{{"error", "no answer"}});
}

lum::Json pricesJson() {
  auto result = await<lum::Json>(kTimeout, [](auto done) {
    lum::LumAPIClient::sharedClient()->coinsPolicyWithBlock(
        [done](lum::ModelResult<lum::LMCoinPolicy> r, const lum::OptionalError& e) {
          if (e) return done(lum::Json{{"error", errorJson(*e)}});
          // When the result carries no single model, the prices part is null.
          const lum::LMCoinPolicy* p = r.model();
          done(p ? p->json() : lum::Json());
        });
  });
  return result.value_or(lum::Json{{"error", "no answer"}});
}

lum::Json productsJson() {
  auto result = await<lum::Json>(kTimeout, [](auto done) {
    lum::LumAPIClient::sharedClient()->dataWithAPI(
        "/api/v1/coins/charge/iap/" + lum::lumCoinsProductQuery(), "GET", lum::Json(), true,
        [done](const std::optional<lum::Json>& d, const lum::OptionalError& e) {
          done(e ? lum::Json{{"error", errorJson(*e)}} : d.value_or(lum::Json()));
        });
  });
  return result.value_or(lum::Json{{"error", "no answer"}});
}

// Only an object carrying "error" counts as failed, so a null balance or an array of products
// counts as success.
bool failed(const lum::Json& part) { return part.is_object() && part.contains("error"); }

// Prints the chain's steps and keeps its final outcome.
class StepPrinter final : public lum::LMPurchaseServiceDelegate {
 public:
  void purchaseService(lum::LMPurchaseService&, const lum::StoreProduct& p) override {
    step("product fetched " + p.productIdentifier);
    // Storing the product ends buy's first wait even though done stays false.
    product = p;
  }
  void purchaseServiceFetchProductError(lum::LMPurchaseService&) override { end("invalid product identifier"); }
  void purchaseService(lum::LMPurchaseService&, const lum::Error& e) override { end("purchase failed: " + describe(e)); }
  void purchaseServicePurchaseComplete(lum::LMPurchaseService&) override { step("purchase complete (paid in the store)"); }
  void purchaseServicePurchaseCanceled(lum::LMPurchaseService&) override { end("purchase cancelled"); }
  void purchaseServiceCannotPostReceiptWithoutCallback(lum::LMPurchaseService&) override {
    end("a receipt post is still running");
  }
  void purchaseServicePostReceiptFailWithError(lum::LMPurchaseService&, const lum::Error& e) override {
    end("receipt not accepted: " + describe(e));
  }
  void purchaseServiceReceiptPassed(lum::LMPurchaseService&) override {
    passed = true;
    end("receipt passed");
  }
  void purchaseServiceReceiptForbidden(lum::LMPurchaseService&) override { end("receipt forbidden"); }
  void purchaseServiceReceiptInvalid(lum::LMPurchaseService&) override { end("receipt invalid"); }
  void purchaseServiceReceiptDuplicated(lum::LMPurchaseService&) override { end("receipt duplicated"); }
  void purchaseServiceReceiptNotVerified(lum::LMPurchaseService&) override {
    // An unverified receipt is progress, not an outcome, so buy keeps waiting for a later
    // callback.
    step("receipt posted, waiting for the service's ruling");
  }

  void step(const std::string& line) { std::cout << "step: " << line << std::endl; }
  // buy itself also calls end, for a missing store answer or a timeout, so those reasons print
  // like any other outcome.
  void end(const std::string& line) {
    step(line);
    done = true;
  }
  std::optional<lum::StoreProduct> product;
  bool done = false;
  bool passed = false;
};

}  // namespace

int coins(const std::vector<std::string>& args) {
  const Options o = parseOptions(args);
  // `coins` accepts no positional arguments at all.
  if (!o.ok() || !o.rest.empty()) {
    std::cerr << "lumctl: coins takes only --user NAME --password PW\n";
    return 2;
  }
  if (!signIn(o, kTimeout)) return 1;
  // A braced initializer runs left to right, so the three requests go out in order: balance,
  // products, prices.
  lum::Json out{{"balance", balanceJson()}, {"products", productsJson()}, {"prices", pricesJson()}};
  printJson(out);
  // The full object is printed even when a part failed; any failed part makes the exit status 1.
  return failed(out["balance"]) || failed(out["products"]) || failed(out["prices"]) ? 1 : 0;
}

int buy(const std::vector<std::string>& args) {
  const Options o = parseOptions(args);
  if (!o.ok() || o.rest.size() != 1) {
    std::cerr << "lumctl: buy takes one PRODUCT and --user NAME --password PW\n";
    return 2;
  }
  const std::string productId = o.rest[0];
  if (!signIn(o, kTimeout)) return 1;
  // A successful signIn is not enough here; the user store must also hold a current user.
  if (!lum::LMUserInfoStore::isCurrentUserExist()) {
    std::cerr << "lumctl: buying needs a signed-in user (--user NAME --password PW)\n";
    return 1;
  }
  auto store = lum::StoreSimulator::fromSettings();
  // Making the simulator the shared store means any code that reaches the shared AppStore sees the
  // same simulator.
  lum::AppStore::setShared(store);
  // Seeding happens only when the simulator's settings give no products.
  if (store->products().empty()) {
    // The simulated store sells what the service's price list offers.
    std::vector<lum::StoreProduct> products;
    const lum::Json prices = pricesJson();
    if (const lum::Json* list = lum::jsonMember(prices, "policies"); list && list->is_array()) {
      for (const auto& p : *list) {
        // Each policy with an iap_product_id becomes a product whose first two fields are that id,
        // priced at iap_price or 0, in CNY. Entries without an id are skipped, and a failed price
        // request leaves the store with no products.
        if (auto id = lum::jsonString(p, "iap_product_id"))
          products.push_back({*id, *id, lum::jsonDouble(p, "iap_price").value_or(0), "CNY"});
      }
    }
    store->setProducts(products);
  }
  // Printing the count before and after the purchase shows whether the chain left unfinished
  // transactions behind.
  std::cout << "step: unfinished in the store: " << store->transactions().size() << std::endl;
  auto printer = std::make_shared<StepPrinter>();
  auto service = lum::LMPurchaseService::create(store);
  service->setDelegate(printer);
  service->loadStore({productId});
  // Phase one stops once a product is fetched or any outcome has ended the chain.
  lum::MainQueue::shared()->runUntil([&] { return printer->product || printer->done; }, kTimeout);
  if (!printer->product) {
    // When the wait ran out with neither, the reason is printed here; if done is already set, its
    // callback has printed the reason.
    if (!printer->done) printer->end("no answer from the store");
    return 1;
  }
  service->payForProduct(*printer->product);
  // A false return from runUntil is reported as a timeout.
  if (!lum::MainQueue::shared()->runUntil([&] { return printer->done; }, kTimeout)) printer->end("timed out");
  std::cout << "step: unfinished in the store: " << store->transactions().size() << std::endl;
  // The balance is fetched after every outcome, including failures.
  printJson(lum::Json{{"passed", printer->passed}, {"balance", balanceJson()}});
  return printer->passed ? 0 : 1;
}

}  // namespace lumctl
