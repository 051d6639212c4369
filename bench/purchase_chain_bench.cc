// The receipt verification chain's cost: 1,000 purchases paid in the store
// simulator and carried through check, receipt post, status poll and finish
// against the loopback sandbox, the chain's 5 s wait advanced at once on a
// manual clock; against a bare loop that sends the same requests (receipt
// post, then status) through LumAPIClient one purchase after another.
// Reported: purchases per second of each; the chain should reach at least
// 0.8x the bare loop.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lum/account/lm_account_utility.h"
#include "lum/api/lum_api_client.h"
#include "lum/platform/clock.h"
#include "lum/platform/encoding.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/reachability.h"
#include "lum/platform/settings.h"
#include "lum/platform/store_simulator.h"
#include "lum/purchase/lm_purchase_service.h"
#include "lum/service/lum_startup.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPurchases = 1000;
constexpr const char* kProduct = "com.lumio.lexio_coins_60";

// mkdtemp fills in the trailing XXXXXX in place inside the string's own buffer, so on success
// `pattern` already holds the created directory's path. Any failure aborts, because the benchmarks
// can't run without their directories.
std::string makeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "lumbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// One process-wide setup for both benchmarks. It starts a sandbox on an OS-chosen port, installs
// settings that start from the sandbox's own library settings and point data at `appDir`, and
// starts the foundation. It then installs the manual clock, forces reachability to WiFi,
// initialises the API client and registers an account.
struct World {
  std::string appDir = makeTempDir();
  std::string sandboxDir = makeTempDir();
  std::unique_ptr<lum::sandbox::Sandbox> sandbox;
  std::shared_ptr<lum::ManualClock> clock = std::make_shared<lum::ManualClock>();

  World() {
    lum::Log::setSink([](std::string_view) {});
    lum::sandbox::Options options;
    options.dataDir = sandboxDir;
    options.port = 0;
    options.passwordStrength = "min";
    options.purchase = lum::Json{{"pendingPolls", 0}};
    options.announce = [](const std::string&) {};
    sandbox = std::make_unique<lum::sandbox::Sandbox>(options);
    // A true result from start() is treated as failure.
    if (sandbox->start()) std::abort();
    lum::Json root = sandbox->librarySettings();
    root["dataDirectory"] = appDir;
    root["app"] = lum::Json{{"bundleIdentifier", "com.lumio.lexio"}, {"shortVersion", "2.0"}, {"buildVersion", "1"}};
    root["account"] = lum::Json{{"passwordKey", "bench-password-key"}};
    lum::Settings::install(std::make_shared<lum::Settings>(root));
    lum::startLumFoundation();
    lum::Clock::setShared(clock);
    lum::Reachability::setOverride("", lum::NetworkStatus::ReachableViaWiFi);
    bool ready = false;
    // The completion only raises a flag. runUntil pumps the main queue until the flag is set or 30
    // s pass.
    lum::LumAPIClient::sharedClient()->initWithBlock([&](int64_t, const lum::OptionalError&) { ready = true; });
    lum::MainQueue::shared()->runUntil([&] { return ready; }, std::chrono::seconds(30));
    bool signedIn = false;
    // Registration counts as done only when the callback delivers a user. If none arrives within
    // 30 s, the process aborts.
    lum::LMAccountUtility::registerWithEmail(
        "bench@example.test", "bench", "bench-pass-1", "bench-pass-1",
        [&](const std::optional<lum::LMUser>& u, const lum::OptionalError&) { signedIn = u.has_value(); });
    lum::MainQueue::shared()->runUntil([&] { return signedIn; }, std::chrono::seconds(30));
    if (!signedIn) std::abort();
  }
};

// Built lazily on first use, on the heap and never deleted, so both benchmarks share one sandbox
// and one signed-in session and no teardown runs at exit.
World& world() {
  static World* w = new World();
  return *w;
}

class CountingDelegate final : public lum::LMPurchaseServiceDelegate {
 public:
  // The chain loop reads `passed` to learn that the i-th purchase got through verification.
  void purchaseServiceReceiptPassed(lum::LMPurchaseService&) override { ++passed; }
  int passed = 0;
};

void BM_VerificationChain(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    // A fresh store, delegate and service each iteration, installed as the shared AppStore, so no
    // transaction or count carries over between iterations.
    auto store = std::make_shared<lum::StoreSimulator>("", "com.lumio.lexio");
    store->setProducts({{kProduct, "", 6, "CNY"}});
    lum::AppStore::setShared(store);
    auto delegate = std::make_shared<CountingDelegate>();
    auto service = lum::LMPurchaseService::create(store);
    service->setDelegate(delegate);
    // Counting from 1 lets `passed >= i` mean exactly "this purchase has passed".
    for (int i = 1; i <= kPurchases; ++i) {
      service->payForProduct({kProduct, "", 6, "CNY"});
      lum::MainQueue::shared()->runUntil(
          [&] {
            // A purchase is complete only when it has passed and the store holds no unfinished
            // transaction. Each unsatisfied check moves the manual clock one second on, so a 5 s
            // wait in the chain elapses after five checks instead of five real seconds.
            if (delegate->passed >= i && store->transactions().empty()) return true;
            w.clock->advance(std::chrono::seconds(1));
            return false;
          },
          std::chrono::seconds(30));
    }
    // A timeout in runUntil doesn't fail anything by itself, so the final count is what marks a
    // broken run.
    if (delegate->passed != kPurchases) state.SkipWithError("not every purchase passed");
  }
  state.SetItemsProcessed(state.iterations() * kPurchases);
}

// world() is called only for its setup. One store is reused and never installed as the shared
// AppStore, since only the client's requests are timed.
void BM_BareRequests(benchmark::State& state) {
  world();
  auto store = std::make_shared<lum::StoreSimulator>("", "com.lumio.lexio");
  store->setProducts({{kProduct, "", 6, "CNY"}});
  lum::LumAPIClient& client = *lum::LumAPIClient::sharedClient();
  for (auto _ : state) {
    for (int i = 0; i < kPurchases; ++i) {
      store->addPayment({kProduct, "", 6, "CNY"});
      // A missing receipt is encoded as an empty string.
      const std::string receipt = lum::base64Encode(store->appReceipt().value_or(""));
      bool done = false;
      client.postReceipt(receipt, [&](const std::optional<lum::Json>& data, const lum::OptionalError&) {
        const lum::Json* id = data ? lum::jsonMember(*data, "id") : nullptr;
        // Without data or an "id" member the purchase ends after one request; otherwise the status
        // request follows, and its reply ends it either way.
        if (!id) return void(done = true);
        client.statusOfReceipt(*id, [&](const std::optional<lum::Json>&, const lum::OptionalError&) { done = true; });
      });
      lum::MainQueue::shared()->runUntil([&] { return done; }, std::chrono::seconds(30));
      // Finishing the oldest transaction keeps the store's list at one entry. front() relies on
      // addPayment having left a transaction there.
      store->finishTransaction(store->transactions().front().transactionIdentifier);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPurchases);
}

// One iteration each, timed in real time, because the work is mostly waiting on loopback requests.
BENCHMARK(BM_BareRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerificationChain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
