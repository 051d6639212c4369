// The store simulator: scripted outcomes, a queue that survives restarts,
// and a damaged queue file read as empty.
#include <gtest/gtest.h>

#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/store_simulator.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace lum {
namespace {

// Gathers every transaction the store reports, across all batches, so a test can read back the
// order of states after a flush.
class CollectingObserver : public PaymentTransactionObserver {
 public:
  // Appends under mu_ so that all() never reads the vector while a batch is being added.
  void paymentQueue(const std::vector<PaymentTransaction>& updated) override {
    MutexLock lock(mu_);
    for (const auto& t : updated) seen.push_back(t);
  }
  // Returns a copy made under the lock, so the caller can read it without holding mu_.
  std::vector<PaymentTransaction> all() {
    MutexLock lock(mu_);
    return seen;
  }
  Mutex mu_;
  std::vector<PaymentTransaction> seen LUM_GUARDED_BY(mu_);
};

class StoreSimulatorTest : public ::testing::Test {
 protected:
  StoreSimulatorTest() : settings_(test::baseSettings(dir_.path().string())) {}
  // The queue file lives under the per-test temporary directory, so each test starts with no saved
  // transactions.
  std::string path() const { return dir_.path().string() + "/app_store/payment_queue.json"; }
  // Each call builds a new simulator over the same file, which is how the restart test relaunches
  // the store.
  std::shared_ptr<StoreSimulator> make() {
    auto store = std::make_shared<StoreSimulator>(path(), "com.lumio.lexio");
    store->setProducts({{"p_coins_1", "1", 1, "CNY"}, {"vip", "v", 2, "CNY"}});
    return store;
  }
  test::TempDir dir_;
  test::ScopedSettings settings_;
};

TEST_F(StoreSimulatorTest, EachOutcomeEndsInItsState) {
  struct Case {
    StoreOutcome outcome;
    PaymentTransactionState state;
    std::optional<int64_t> errorCode;
  };
  const Case cases[] = {
      {StoreOutcome::Succeed, PaymentTransactionState::Purchased, std::nullopt},
      {StoreOutcome::Fail, PaymentTransactionState::Failed, kStoreErrorPaymentNotAllowed},
      {StoreOutcome::Cancel, PaymentTransactionState::Failed, kStoreErrorPaymentCancelled},
      {StoreOutcome::Pending, PaymentTransactionState::Deferred, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new store for each case, so transactions from earlier outcomes never reach this case's
    // observer.
    auto store = std::make_shared<StoreSimulator>("", "b");
    store->setProducts({{"vip", "v", 2, "CNY"}});
    auto observer = std::make_shared<CollectingObserver>();
    store->addTransactionObserver(observer);
    store->setOutcome(c.outcome);
    store->addPayment({"vip", "v", 2, "CNY"});
    // The observer's updates arrive by this point: first Purchasing, then the scripted final
    // state, which makes two entries.
    store->flush();
    auto seen = observer->all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].transactionState, PaymentTransactionState::Purchasing);
    EXPECT_EQ(seen[1].transactionState, c.state);
    // Maps an absent error to nullopt, so the Succeed and Pending cases compare against no code.
    EXPECT_EQ(seen[1].error ? std::optional<int64_t>(seen[1].error->code) : std::nullopt, c.errorCode);
  }
  // An unknown product fails as not available.
  auto store = std::make_shared<StoreSimulator>("", "b");
  // This store has no products set, so "nope" is unknown; the failed transaction is already in
  // transactions() without a flush.
  store->addPayment({"nope", "", 0, "CNY"});
  ASSERT_EQ(store->transactions().size(), 1u);
  EXPECT_EQ(store->transactions()[0].error->code, kStoreErrorProductNotAvailable);
}

TEST_F(StoreSimulatorTest, UnfinishedTransactionsSurviveARestartAndAreReportedAgain) {
  std::string paid;
  {
    auto store = make();
    // The default outcome applies here, and the checks after the restart show it ends Purchased;
    // Pending is set only for the second payment.
    store->addPayment({"p_coins_1", "", 1, "CNY"});
    store->setOutcome(StoreOutcome::Pending);
    store->addPayment({"vip", "", 2, "CNY"});
    store->flush();
    ASSERT_EQ(store->transactions().size(), 2u);
    // The purchased transaction is first; its id is what the reloaded store must report.
    paid = store->transactions()[0].transactionIdentifier;
  }
  // A second store on the same file reloads both unfinished transactions.
  auto store = make();
  ASSERT_EQ(store->transactions().size(), 2u);
  EXPECT_EQ(store->transactions()[0].transactionIdentifier, paid);
  // Only the purchased transaction is in the receipt's in_app list; the deferred one is not.
  auto receipt = parseJson(store->appReceipt().value()).value();
  ASSERT_EQ(receipt["in_app"].size(), 1u);
  EXPECT_EQ(receipt["in_app"][0]["transaction_id"], paid);
  // A new observer hears the purchased one, not the deferred one.
  auto observer = std::make_shared<CollectingObserver>();
  store->addTransactionObserver(observer);
  // The flush after adding the observer reports the restored purchased transaction, and only that
  // one.
  store->flush();
  ASSERT_EQ(observer->all().size(), 1u);
  EXPECT_EQ(observer->all()[0].transactionIdentifier, paid);
  // Finishing is durable too; new ids never repeat old ones.
  store->finishTransaction(paid);
  store->addPayment({"vip", "", 2, "CNY"});
  // A third store: the finished transaction is gone, leaving the deferred vip first and the new
  // one at index 1.
  auto again = make();
  ASSERT_EQ(again->transactions().size(), 2u);
  const std::string fresh = again->transactions()[1].transactionIdentifier;
  EXPECT_NE(fresh, paid);
  const Json inApp = parseJson(again->appReceipt().value()).value()["in_app"];
  ASSERT_EQ(inApp.size(), 1u);
  EXPECT_EQ(inApp[0]["transaction_id"], fresh);
}

TEST_F(StoreSimulatorTest, DamagedQueueFileReadsAsEmptyWithAReason) {
  // Four damaged inputs: truncated JSON, an array instead of an object, an object without
  // transactions, and a transaction whose state value 9 is not accepted.
  for (const char* text : {"{", "[]", R"({"version":1,"next":0})",
                           R"({"version":1,"next":3,"transactions":[{"id":"1","product":"p","state":9,"date":0}]})"}) {
    // The directory must exist before the atomic write into it.
    ASSERT_TRUE(ensurePrivateDirectory(dir_.path().string() + "/app_store"));
    ASSERT_TRUE(writeFileAtomically(path(), text));
    // The capture starts before make(), so it records the warning the store logs while loading.
    LogCapture log;
    auto store = make();
    EXPECT_TRUE(store->transactions().empty()) << text;
    ASSERT_FALSE(log.lines().empty()) << text;
    EXPECT_NE(log.lines()[0].find("unreadable"), std::string::npos) << text;
  }
}

TEST_F(StoreSimulatorTest, StateRoundTrips) {
  PaymentQueueState state;
  state.nextTransaction = 9;
  // The record carries an original id, an error and a date, so the round trip covers the optional
  // fields as well as the required ones.
  state.transactions.push_back(
      {"5", std::string("1"), "p", PaymentTransactionState::Failed, Error::make(kStoreErrorDomain, 2, "x"), 12});
  // The decoder returns an empty optional when it cannot read its input, hence the ASSERT_TRUE
  // before dereferencing.
  auto back = decodePaymentQueueState(encodePaymentQueueState(state));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nextTransaction, 9);
  ASSERT_EQ(back->transactions.size(), 1u);
  EXPECT_EQ(back->transactions[0].originalTransactionIdentifier, "1");
  EXPECT_EQ(back->transactions[0].error->code, 2);
  EXPECT_EQ(back->transactions[0].transactionDateMs, 12);
}

}  // namespace
}  // namespace lum
