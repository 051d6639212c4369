/*
 * Buys coins end to end. It installs a store simulator as the shared app store and creates a coin
 * purchase flow whose three callbacks store the price list, fail on a load error and note that the
 * flow closed. The simulator's products are built from the loaded price list before the first
 * package is chosen. The step then waits for the flow to close, checks that no transaction is left
 * and reads the balance from the API client.
 */
#include "purchase_steps.h"

#include <memory>
#include <optional>

#include "lum/api/lum_api_client.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/store_simulator.h"
#include "lum/purchase/lm_coin_purchase_flow.h"
#include "lum/purchase/lm_purchase_helper.h"

namespace demo {

void buyCoins(const Say& say, const Fail& fail) {
  const std::string step = "coins";
  auto store = lum::StoreSimulator::fromSettings();
  lum::AppStore::setShared(store);
  std::optional<lum::LMCoinPolicy> policy;
  bool closed = false;
  auto flow = lum::LMCoinPurchaseFlow::create(
      {[&](const lum::LMCoinPolicy& p) { policy = p; },
       [&](const lum::Error& e) { fail(step, "the price list did not load: " + describe(e)); },
       [&] { closed = true; }});
  flow->load();
  if (!lum::MainQueue::shared()->runUntil([&] { return policy.has_value(); }, std::chrono::seconds(30)))
    fail(step, "no price list");
  std::vector<lum::StoreProduct> products;
  // Each policy becomes a store product priced in CNY with an empty second field; a missing id
  // becomes "" and a missing price 0.
  for (const auto& p : policy->policies) products.push_back({p.iap_product_id.value_or(""), "", p.iap_price.value_or(0), "CNY"});
  store->setProducts(products);
  const lum::LMCoinsProduct& package = policy->policies.front();
  say(step, "buying " + package.iap_product_id.value_or("?") + " (" +
                std::to_string(static_cast<int64_t>(package.coins.value_or(0))) + " coins) in the simulated store");
  flow->choose(package);
  // The service asks again after 5 s while it has not ruled.
  if (!lum::MainQueue::shared()->runUntil([&] { return closed; }, std::chrono::seconds(60)))
    fail(step, "the receipt was not passed");
  // A transaction still listed means the flow closed without finishing the paid one.
  if (!store->transactions().empty()) fail(step, "the paid transaction was not finished");
  std::optional<double> balance;
  bool answered = false;
  lum::LumAPIClient::sharedClient()->accountBalanceWithBlock([&](std::optional<double> b, const lum::OptionalError& e) {
    if (e) fail(step, "no balance: " + describe(*e));
    balance = b;
    answered = true;
  });
  // A timeout here is caught by the next check, because balance stays empty.
  lum::MainQueue::shared()->runUntil([&] { return answered; }, std::chrono::seconds(30));
  if (!balance) fail(step, "no balance");
  // The cast truncates the balance, so 120.9 is shown as "120".
  say(step, "receipt passed; balance " + std::to_string(static_cast<int64_t>(*balance)) + " coins");
}

}  // namespace demo
