// A fixture for the purchase chain: the service double as the REST service,
// a store simulator with its file in the test's data directory, a manual
// clock, a signed-in user, and a delegate that records every call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/log.h"
#include "lum/platform/mutex.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/reachability.h"
#include "lum/platform/store_simulator.h"
#include "lum/purchase/lm_purchase_service.h"
#include "lum/store/lm_user_info_store.h"
#include "support/api_fixture.h"

namespace lum::test {

// Records each delegate callback as a string, with the product id or error code appended, for
// tests to check with has and count.
class RecordingPurchaseDelegate : public LMPurchaseServiceDelegate {
 public:
  void purchaseService(LMPurchaseService&, const StoreProduct& p) override { add("didFetchProduct:" + p.productIdentifier); }
  void purchaseServiceFetchProductError(LMPurchaseService&) override { add("fetchProductError"); }
  void purchaseService(LMPurchaseService&, const Error& e) override {
    add("purchaseFail:" + std::to_string(e.code));
  }
  void purchaseServicePurchaseComplete(LMPurchaseService&) override { add("purchaseComplete"); }
  void purchaseServicePurchaseCanceled(LMPurchaseService&) override { add("purchaseCanceled"); }
  void purchaseServiceCannotPostReceiptWithoutCallback(LMPurchaseService&) override { add("cannotPost"); }
  void purchaseServicePostReceiptFailWithError(LMPurchaseService&, const Error& e) override {
    add("postReceiptFail:" + std::to_string(e.code));
  }
  void purchaseServiceReceiptPassed(LMPurchaseService&) override { add("passed"); }
  void purchaseServiceReceiptForbidden(LMPurchaseService&) override { add("forbidden"); }
  void purchaseServiceReceiptInvalid(LMPurchaseService&) override { add("invalid"); }
  void purchaseServiceReceiptDuplicated(LMPurchaseService&) override { add("duplicated"); }
  void purchaseServiceReceiptNotVerified(LMPurchaseService&) override { add("notVerified"); }

  // Returns a copy taken under the lock, so callers can scan it without holding the mutex.
  std::vector<std::string> calls() const {
    MutexLock lock(mu_);
    return calls_;
  }
  bool has(const std::string& call) const {
    auto c = calls();
    return std::find(c.begin(), c.end(), call) != c.end();
  }
  size_t count(const std::string& call) const {
    auto c = calls();
    return static_cast<size_t>(std::count(c.begin(), c.end(), call));
  }

 private:
  void add(std::string call) {
    // Each callback must arrive on the main thread; the message names the call that did not.
    EXPECT_TRUE(MainQueue::isMainThread()) << call;
    MutexLock lock(mu_);
    calls_.push_back(std::move(call));
  }
  mutable Mutex mu_;
  std::vector<std::string> calls_ LUM_GUARDED_BY(mu_);
};

class PurchaseTest : public ApiTest {
 public:
  static constexpr const char* kCoins = "com.lumio.lexio_coins_60";
  static constexpr const char* kVip = "com.lumio.lexio_vip_month";

 protected:

  // Shares the manual clock, reports the network as reachable over WiFi, stores user 42 as signed
  // in and builds the store before any service exists.
  PurchaseTest() {
    Clock::setShared(clock_);
    Reachability::setOverride("", NetworkStatus::ReachableViaWiFi);
    LMUser user;
    user.user_id = 42;
    LMUserInfoStore::storeUser(user, true);
    makeStore();
    // An empty name observes every notification; the filter keeps names starting with LM except
    // the two account-update ones.
    recorder_ = ScopedObserver(NotificationCenter::defaultCenter(), "", [this](const Notification& n) {
      if (n.name.rfind("LM", 0) != 0 || n.name == LMUserAccountDidChangeNotification ||
          n.name == "LMCurrentUserDidUpdateNotification") {
        return;
      }
      MutexLock lock(mu_);
      notifications_.push_back(n.name);
    });
  }
  ~PurchaseTest() override {
    // The service is dropped before the reachability overrides and the shared clock are cleared.
    service_ptr_.reset();
    Reachability::clearOverrides();
    Clock::setShared(nullptr);
  }

  void makeStore() {
    // The store simulator keeps its payment queue in a file under the test's data directory.
    store_ = std::make_shared<StoreSimulator>(dir_.path().string() + "/app_store/payment_queue.json", "com.lumio.lexio");
    store_->setProducts({{kCoins, "60 coins", 6, "CNY"}, {kVip, "VIP", 25, "CNY"}});
    AppStore::setShared(store_);
  }
  // A null delegate means the recording one is used.
  void makeService(std::shared_ptr<LMPurchaseServiceDelegate> delegate = nullptr) {
    service_ptr_ = LMPurchaseService::create(store_);
    delegate_ = delegate ? delegate : recording_;
    service_ptr_->setDelegate(delegate_);
  }
  LMPurchaseService& service() { return *service_ptr_; }

  // The receipt is posted (id 7) and the status answers `statuses` in turn,
  // the last one repeated, listing every transaction of the posted receipt.
  void scriptChain(std::vector<int> statuses) {
    service_.on("POST", "/api/v1/iap/receipt/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{"id":7}})"});
    // The index is held by a shared_ptr so it persists and advances across calls of the copied
    // handler.
    auto index = std::make_shared<size_t>(0);
    service_.on("GET", "/api/v1/iap/receipt/7/", [this, statuses, index](const RecordedRequest&) {
      MutexLock lock(mu_);
      // Each poll's monotonic time is kept for tests that measure the delay between polls.
      pollTimes_.push_back(Clock::shared()->monotonicNow());
      // Past the end the last status repeats: with {1, 0}, call 0 answers 1 and calls 1, 5 and
      // later answer 0.
      const int status = statuses[std::min(*index, statuses.size() - 1)];
      ++*index;
      Json ids = Json::array();
      // Transaction ids are read when the poll is answered, so purchases made after scripting are
      // listed too.
      for (const auto& t : store_->transactions()) ids.push_back(t.transactionIdentifier);
      return ScriptedResponse{200, {}, toJsonText(Json{{"status_code", 0},
                                                       {"data", {{"validated_status", status}, {"transaction", ids}}}})};
    });
  }

  // Pumps the main queue while moving the clock on in small steps.
  bool settle(const std::function<bool()>& done, Duration step = std::chrono::milliseconds(250)) {
    // Gives up after 30 seconds; each pass that is not done moves the clock by step, and a zero
    // step pumps without moving it.
    return MainQueue::shared()->runUntil(
        [&] {
          if (done()) return true;
          clock_->advance(step);
          return false;
        },
        std::chrono::seconds(30));
  }
  // As settle(), but the clock moves only once every answer the service
  // double gave has been handled by the chain (its result line is logged),
  // in small steps, so measured delays are the chain's own give or take a
  // few steps.
  bool settleTimed(LogCapture& log, const std::function<bool()>& done) {
    return MainQueue::shared()->runUntil(
        [&] {
          if (done()) return true;
          // Counts log lines showing an answer was handled; the clock moves only when that count
          // equals the requests received, e.g. 3 requests with 2 result lines keep it still.
          size_t handled = 0;
          for (const auto& line : log.lines()) {
            handled += line.find("status of receipt result") != std::string::npos ||
                       line.find("post receipt result") != std::string::npos ||
                       line.find("receiptstatus post failed") != std::string::npos;
          }
          if (handled == service_.requestCount()) clock_->advance(std::chrono::milliseconds(100));
          return false;
        },
        std::chrono::seconds(30));
  }
  // Moves the clock on by `span` in small steps while pumping the main queue.
  void idleFor(Duration span) {
    // Moves in 250 ms steps until span is reached, so a 1 second span takes four advances.
    Duration moved{};
    MainQueue::shared()->runUntil([&] {
      if (moved >= span) return true;
      clock_->advance(std::chrono::milliseconds(250));
      moved += std::chrono::milliseconds(250);
      return false;
    });
    quiesce();
  }
  // Lets in-flight work land without moving the clock.
  void quiesce() {
    // The store is flushed first, then the queue is pumped for the full 150 ms since the predicate
    // never ends it, then drained.
    store_->flush();
    MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(150));
    MainQueue::shared()->drain();
  }
  size_t requests(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : service_.requests()) n += (r.method == method && r.path == path);
    return n;
  }
  std::vector<std::string> notifications() const {
    MutexLock lock(mu_);
    return notifications_;
  }
  std::vector<Duration> pollTimes() const {
    MutexLock lock(mu_);
    return pollTimes_;
  }
  // Each product is bought at a price of 6 CNY, whatever it is.
  void buy(const char* product) { service().payForProduct(StoreProduct{product, "", 6, "CNY"}); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<StoreSimulator> store_;
  std::shared_ptr<LMPurchaseService> service_ptr_;
  // Used as the delegate whenever makeService gets none.
  std::shared_ptr<RecordingPurchaseDelegate> recording_ = std::make_shared<RecordingPurchaseDelegate>();
  std::shared_ptr<LMPurchaseServiceDelegate> delegate_;
  // Guards notifications_ and pollTimes_, which the observer and the status handler write from
  // outside the test thread.
  mutable Mutex mu_;
  std::vector<std::string> notifications_ LUM_GUARDED_BY(mu_);
  std::vector<Duration> pollTimes_ LUM_GUARDED_BY(mu_);
  // Keeps the notification observer registered for the fixture's whole life.
  ScopedObserver recorder_;
};

}  // namespace lum::test
