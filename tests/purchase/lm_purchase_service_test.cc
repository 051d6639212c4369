// The purchase chain against the service double: how each ruling and each
// refusal of the service ends a paid transaction, the status polls, the
// retry of a failed post, one chain per transaction, a restart with an
// unfinished transaction, and the refused payments.
#include <gtest/gtest.h>

#include <cctype>

#include "lum/api/lum_network_error.h"
#include "lum/platform/url_error.h"
#include "lum/purchase/lm_iap_receipt_validator.h"
#include "lum/purchase/lm_purchase_helper.h"
#include "lum/purchase/lm_post_receipt_operation.h"
#include "lum/ui/global.h"
#include "lum/ui/presentation.h"
#include "lum/ui/recording_presenters.h"
#include "purchase/purchase_fixture.h"

namespace lum {
namespace {

using test::PurchaseTest;
using test::ScriptedResponse;
using namespace std::chrono_literals;

// One scripted pair of server answers and the expected way the chain ends for a single purchase.
struct RulingCase {
  const char* name;
  std::string postBody;  // answer of the receipt post (HTTP 200 unless postStatus says otherwise)
  int postStatus;
  std::string statusBody;  // answer of the status request; empty: the validated_status below
  // Fed to scriptChain when statusBody is empty. In these cases 0 means passed, 2 forbidden and 3
  // duplicated; other tests use 1 for undecided and 4 for invalid.
  int validatedStatus;
  const char* product;
  const char* expectedCall;  // the delegate call that ends the chain
  // Whether the transaction has left the store; checked against `transactions().empty()`.
  bool finished;
  const char* notification;  // posted, or "" for none
  // Receipt posts expected. Only the HTTP 500 case expects 2, for its single retry.
  size_t posts;
};

// A successful post that names receipt id 7, which is why status requests go to
// /api/v1/iap/receipt/7/.
const char* kPosted = R"({"status_code":0,"data":{"id":7}})";

// Lets gtest print a case by its name in failure output.
void PrintTo(const RulingCase& c, std::ostream* os) { *os << c.name; }

class PurchaseRulingTest : public test::PurchaseTest, public ::testing::WithParamInterface<RulingCase> {};

TEST_P(PurchaseRulingTest, EndsTheTransactionAsTheServiceRules) {
  const RulingCase& c = GetParam();
  makeService();
  // An empty statusBody lets scriptChain build the status answer from validatedStatus. Otherwise
  // the raw body is served on the status path instead.
  if (c.statusBody.empty()) {
    scriptChain({c.validatedStatus});
  } else {
    service_.on("GET", "/api/v1/iap/receipt/7/", ScriptedResponse{200, {}, c.statusBody});
  }
  service_.on("POST", "/api/v1/iap/receipt/", ScriptedResponse{c.postStatus, {}, c.postBody});
  buy(c.product);
  // Waits until the delegate has recorded the call that ends this case's chain.
  ASSERT_TRUE(settle([&] { return recording_->has(c.expectedCall); })) << c.name;
  // Letting pending work finish first means a second ending call or a late notification would
  // still be counted.
  quiesce();
  EXPECT_EQ(store_->transactions().empty(), c.finished) << c.name;
  EXPECT_EQ(requests("POST", "/api/v1/iap/receipt/"), c.posts) << c.name;
  EXPECT_EQ(recording_->count(c.expectedCall), 1u) << c.name;
  // purchaseComplete is expected in every case, including the failing ones.
  EXPECT_TRUE(recording_->has("purchaseComplete")) << c.name;
  std::vector<std::string> expected;
  // An empty notification string means none may be posted; `*c.notification` tests only its first
  // character.
  if (*c.notification) expected.push_back(c.notification);
  EXPECT_EQ(notifications(), expected) << c.name;
  EXPECT_TRUE(service().activeChains().empty()) << c.name;
}

// Envelope codes 401 and 404 keep the transaction for a later check, while 409 finishes it. An
// HTTP 500 is posted twice and then reported as -1011. Forbidden and duplicated both post the
// forbidden notification.
INSTANTIATE_TEST_SUITE_P(
    Rulings, PurchaseRulingTest,
    ::testing::Values(
        RulingCase{"passed coins", kPosted, 200, "", 0, test::PurchaseTest::kCoins, "passed", true,
                   LMIAPCoinsReceiptPassedVerificationNotification, 1},
        RulingCase{"passed feature", kPosted, 200, "", 0, test::PurchaseTest::kVip, "passed", true,
                   LMPurchaseReceiptPassedVerificationNotification, 1},
        RulingCase{"forbidden", kPosted, 200, "", 2, test::PurchaseTest::kCoins, "forbidden", true,
                   LMPurchaseReceiptVerifyForbiddenNotification, 1},
        RulingCase{"duplicated", kPosted, 200, "", 3, test::PurchaseTest::kCoins, "duplicated", true,
                   LMPurchaseReceiptVerifyForbiddenNotification, 1},
        RulingCase{"post 409", R"({"status_code":409,"msg":"dup"})", 200, "", 0, test::PurchaseTest::kCoins,
                   "postReceiptFail:409", true, "", 1},
        RulingCase{"post 401 keeps it", R"({"status_code":401,"msg":"login"})", 200, "", 0,
                   test::PurchaseTest::kCoins, "postReceiptFail:401", false, "", 1},
        RulingCase{"post 404 keeps it", R"({"status_code":404,"msg":"gone"})", 200, "", 0,
                   test::PurchaseTest::kCoins, "postReceiptFail:404", false, "", 1},
        RulingCase{"post HTTP 500 is retried once", R"({"status_code":0})", 500, "", 0, test::PurchaseTest::kCoins,
                   "postReceiptFail:-1011", false, "", 2},
        RulingCase{"status 409", kPosted, 200, R"({"status_code":409,"msg":"dup"})", 0, test::PurchaseTest::kCoins,
                   "postReceiptFail:409", true, "", 1},
        RulingCase{"status 401 keeps it", kPosted, 200, R"({"status_code":401,"msg":"login"})", 0,
                   test::PurchaseTest::kCoins, "postReceiptFail:401", false, "", 1}),
    [](const ::testing::TestParamInfo<RulingCase>& p) {
      // gtest parameter names may hold only letters, digits and '_', so "post 409" becomes
      // "post_409". The unsigned char cast keeps isalnum defined for bytes above 127.
      std::string name = p.param.name;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(PurchaseTest, StatusErrorOutsideTwoHundredIsReportedAndKeepsTheTransaction) {
  makeService();
  service_.on("POST", "/api/v1/iap/receipt/", ScriptedResponse{200, {}, kPosted});
  // A gateway error on the status request, not on the post.
  service_.on("GET", "/api/v1/iap/receipt/7/", ScriptedResponse{502, {}, "bad gateway"});
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("postReceiptFail:-1011"); }));
  quiesce();
  EXPECT_EQ(store_->transactions().size(), 1u);
  EXPECT_EQ(requests("GET", "/api/v1/iap/receipt/7/"), 1u);  // a status error is not retried
  EXPECT_TRUE(service().activeChains().empty());
}

TEST_F(PurchaseTest, UndecidedStatusIsPolledEveryFiveSecondsUntilItPasses) {
  makeService();
  // Three undecided answers followed by a pass give four polls, hence three gaps to check.
  scriptChain({1, 1, 1, 0});
  LogCapture log;
  buy(kCoins);
  ASSERT_TRUE(settleTimed(log, [&] { return recording_->has("passed"); }));
  quiesce();
  const std::vector<Duration> times = pollTimes();
  ASSERT_EQ(times.size(), 4u);
  // 5 s apart: never sooner, and well short of the first backed-off wait (10 s).
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 5s);
    EXPECT_LT(times[i] - times[i - 1], 7500ms);
  }
  EXPECT_TRUE(store_->transactions().empty());
  // The undecided state is reported once, however many undecided answers arrive.
  EXPECT_EQ(recording_->count("notVerified"), 1u);
}

TEST_F(PurchaseTest, UndecidedStatusBacksOffAndStopsAfterItsBound) {
  makeService();
  // The status never leaves undecided, so polling runs until kMaxPolls and then reports code 5.
  scriptChain({1});
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("postReceiptFail:5"); }, 1s));
  quiesce();
  const std::vector<Duration> times = pollTimes();
  ASSERT_EQ(times.size(), static_cast<size_t>(LMPurchaseService::kMaxPolls));
  // The last gap proves the waits grew to at least 60 s before polling stopped.
  EXPECT_GE(times.back() - times[times.size() - 2], 60s);  // backed off to the longest wait
  // The transaction is not finished, so a later check can still settle it.
  EXPECT_EQ(store_->transactions().size(), 1u);                    // kept for a later check
  EXPECT_TRUE(service().activeChains().empty());
}

TEST_F(PurchaseTest, FailedPostIsRetriedOnceTwoSecondsLaterAndReportedOnce) {
  makeService();
  auto times = std::make_shared<std::vector<Duration>>();
  auto timesMu = std::make_shared<Mutex>();
  // The handler stamps each post under a mutex, because it may run on another thread than the test
  // body.
  service_.on("POST", "/api/v1/iap/receipt/", [times, timesMu](const test::RecordedRequest&) {
    MutexLock lock(*timesMu);
    times->push_back(Clock::shared()->monotonicNow());
    return ScriptedResponse{503, {}, "down"};
  });
  LogCapture log;
  buy(kCoins);
  ASSERT_TRUE(settleTimed(log, [&] { return recording_->has("postReceiptFail:-1011"); }));
  quiesce();
  idleFor(30s);  // nothing more is scheduled
  MutexLock lock(*timesMu);
  ASSERT_EQ(times->size(), 2u);
  // Exactly two posts, 2 to 3.5 s apart, reported to the delegate only once.
  EXPECT_GE((*times)[1] - (*times)[0], 2s);
  EXPECT_LT((*times)[1] - (*times)[0], 3500ms);
  EXPECT_EQ(recording_->count("postReceiptFail:-1011"), 1u);
  EXPECT_EQ(store_->transactions().size(), 1u);
}

// Extra post, finish and status calls made while a chain is already running for the transaction
// must not start a second chain.
TEST_F(PurchaseTest, OneChainPerTransactionAtATime) {
  makeService();
  scriptChain({1, 0});
  // The post is held back, so the extra attempts arrive while the chain runs.
  ScriptedResponse slow{200, {}, kPosted};
  slow.delay = 300ms;
  service_.on("POST", "/api/v1/iap/receipt/", slow);
  buy(kCoins);
  // Waits only until the chain is active, while the held-back post is still in flight.
  ASSERT_TRUE(settle([&] { return !service().activeChains().empty(); }, 0ns));
  PaymentTransaction t = store_->transactions().front();
  service().postReceipt("cmVjZWlwdA==", t, false, true);
  service().postReceipt("cmVjZWlwdA==", t, false, true);
  service().paymentQueueFinishChecking();
  service().statusOfReceipt(Json(7), t, nullptr, false);
  ASSERT_TRUE(settle([&] { return recording_->has("passed"); }));
  quiesce();
  // The extra calls added no request: there is one post and the two polls scripted as undecided,
  // then passed.
  EXPECT_EQ(requests("POST", "/api/v1/iap/receipt/"), 1u);
  EXPECT_EQ(requests("GET", "/api/v1/iap/receipt/7/"), 2u);
  EXPECT_EQ(recording_->count("passed"), 1u);
  EXPECT_EQ(recording_->count("notVerified"), 1u);
}

TEST_F(PurchaseTest, PostQueueDropsASecondOperationForTheSameTransaction) {
  makeService();
  ScriptedResponse slow{200, {}, kPosted};
  slow.delay = 300ms;
  service_.on("POST", "/api/v1/iap/receipt/", slow);
  // Two operations carry the same transaction id, so the queue must refuse the second.
  auto first = std::make_shared<LMPostReceiptOperation>("cmVjZWlwdA==", "1000001");
  auto second = std::make_shared<LMPostReceiptOperation>("cmVjZWlwdA==", "1000001");
  EXPECT_TRUE(service().addPostOperation(first));
  EXPECT_FALSE(service().addPostOperation(second));
  EXPECT_EQ(service().postReceiptQueue()->operationCount(), 1u);
}

// The coins notification must arrive on the main thread with an object attached. The store's
// transaction count is recorded at the moment it fires.
TEST_F(PurchaseTest, PassedNotificationsFindTheirTransactionsBeforeTheyAreFinished) {
  makeService();
  scriptChain({0});
  std::vector<size_t> unfinishedWhenNotified;
  ScopedObserver coins(NotificationCenter::defaultCenter(), LMIAPCoinsReceiptPassedVerificationNotification,
                       [&](const Notification& n) {
                         EXPECT_TRUE(MainQueue::isMainThread());
                         EXPECT_TRUE(n.object.has_value());
                         unfinishedWhenNotified.push_back(store_->transactions().size());
                       });
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("passed"); }));
  quiesce();
  ASSERT_EQ(unfinishedWhenNotified.size(), 1u);
  EXPECT_TRUE(store_->transactions().empty());
}

TEST_F(PurchaseTest, InvalidReceiptIsCheckedAgainABoundedNumberOfTimes) {
  makeService();
  // Every check answers invalid. Each check posts again, until kMaxInvalid checks have run; then
  // the transaction is finished.
  scriptChain({4});
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->count("invalid") >= static_cast<size_t>(LMPurchaseService::kMaxInvalid); }));
  quiesce();
  idleFor(30s);
  EXPECT_EQ(recording_->count("invalid"), static_cast<size_t>(LMPurchaseService::kMaxInvalid));
  EXPECT_EQ(requests("POST", "/api/v1/iap/receipt/"), static_cast<size_t>(LMPurchaseService::kMaxInvalid));
  EXPECT_TRUE(store_->transactions().empty());
}

TEST_F(PurchaseTest, UnauthorizedPurchaseIsCheckedAfterSignInThenReportedAsStuck) {
  makeService();
  service_.on("POST", "/api/v1/iap/receipt/", ScriptedResponse{200, {}, R"({"status_code":401,"msg":"login"})"});
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->count("postReceiptFail:401") == 1; }));
  quiesce();
  EXPECT_EQ(store_->transactions().size(), 1u);
  // Each sign-in checks the kept purchase again.
  const std::string stuck = "postReceiptFail:" + std::to_string(kLMPurchaseErrorStuck);
  // The first 401 has already happened, so counting from 1 makes kMaxUnauthorized posts in all.
  for (int i = 1; i < LMPurchaseService::kMaxUnauthorized; ++i) {
    LMUserInfoStore::logoutThisUser();
    LMUserInfoStore::setCurrentUserId(42);
    // Each answer is handled before the next sign-in.
    const bool last = i + 1 == LMPurchaseService::kMaxUnauthorized;
    ASSERT_TRUE(settle([&] {
      return last ? recording_->has(stuck) : recording_->count("postReceiptFail:401") == static_cast<size_t>(i + 1);
    }));
  }
  quiesce();
  EXPECT_EQ(requests("POST", "/api/v1/iap/receipt/"), static_cast<size_t>(LMPurchaseService::kMaxUnauthorized));
  EXPECT_TRUE(store_->transactions().empty());
  // A new payment is no longer blocked.
  buy(kVip);
  ASSERT_TRUE(settle([&] { return recording_->count("purchaseComplete") == 2; }));
}

TEST_F(PurchaseTest, RestartWithAnUnfinishedTransactionVerifiesItAgain) {
  makeService();
  service_.on("POST", "/api/v1/iap/receipt/", ScriptedResponse{500, {}, "down"});
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("postReceiptFail:-1011"); }));
  quiesce();
  const std::string id = store_->transactions().at(0).transactionIdentifier;
  // The process ends with the transaction unfinished.
  service_ptr_.reset();
  store_.reset();
  AppStore::setShared(nullptr);
  makeStore();
  ASSERT_EQ(store_->transactions().size(), 1u);
  EXPECT_EQ(store_->transactions()[0].transactionIdentifier, id);
  EXPECT_EQ(store_->transactions()[0].transactionState, PaymentTransactionState::Purchased);
  scriptChain({0});
  // A fresh recorder keeps calls from before the restart from satisfying the wait below.
  recording_ = std::make_shared<test::RecordingPurchaseDelegate>();
  makeService();  // the store reports the old transaction to the new observer
  ASSERT_TRUE(settle([&] { return recording_->has("passed"); }));
  quiesce();
  EXPECT_TRUE(store_->transactions().empty());
}

TEST_F(PurchaseTest, RefusedPaymentsSayWhy) {
  makeService();
  // Signed out.
  LMUserInfoStore::logoutThisUser();
  buy(kCoins);
  // While signed out, the payment is refused before any transaction exists.
  ASSERT_TRUE(settle([&] { return recording_->has("purchaseFail:" + std::to_string(kLMPurchaseErrorSignedOut)); }));
  EXPECT_TRUE(store_->transactions().empty());
  LMUserInfoStore::setCurrentUserId(42);
  // An unfinished transaction: no new payment, a re-check instead.
  store_->setOutcome(StoreOutcome::Pending);
  buy(kCoins);
  quiesce();
  ASSERT_EQ(store_->transactions().size(), 1u);
  buy(kVip);
  ASSERT_TRUE(settle([&] { return recording_->has("purchaseFail:" + std::to_string(kLMPurchaseErrorQueueBusy)); }));
  quiesce();
  EXPECT_EQ(store_->transactions().size(), 1u);
  // A post on the queue.
  ScriptedResponse slow{200, {}, kPosted};
  slow.delay = 500ms;
  service_.on("POST", "/api/v1/iap/receipt/", slow);
  // The delayed post keeps an operation on the queue, so the next buy reports cannotPost.
  service().addPostOperation(std::make_shared<LMPostReceiptOperation>("cmVjZWlwdA==", "1"));
  buy(kVip);
  ASSERT_TRUE(settle([&] { return recording_->has("cannotPost"); }));
}

TEST_F(PurchaseTest, StoreFailuresAreClassified) {
  makeService();
  // A cancel is reported as purchaseCanceled, never as a purchaseFail, and the transaction is
  // finished.
  store_->setOutcome(StoreOutcome::Cancel);
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("purchaseCanceled"); }));
  quiesce();
  EXPECT_TRUE(store_->transactions().empty());  // finished
  EXPECT_FALSE(recording_->has("purchaseFail:2"));
  store_->setOutcome(StoreOutcome::Fail);
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("purchaseFail:" + std::to_string(kStoreErrorPaymentNotAllowed)); }));
  quiesce();
  EXPECT_TRUE(store_->transactions().empty());
  // A restored purchase is finished without a report.
  store_->setOutcome(StoreOutcome::Succeed);
  scriptChain({0});
  buy(kVip);
  ASSERT_TRUE(settle([&] { return recording_->has("passed"); }));
  const size_t before = recording_->calls().size();
  // Restored transactions are finished without adding any delegate call.
  store_->restoreCompletedTransactions();
  quiesce();
  EXPECT_TRUE(store_->transactions().empty());
  EXPECT_EQ(recording_->calls().size(), before);
}

TEST_F(PurchaseTest, MissingReceiptIsRefreshedBeforeTheCheckEnds) {
  makeService();
  scriptChain({0});
  // A missing receipt is refreshed and the check still passes. A refresh that fails ends the check
  // with kStoreErrorUnknown, and no second post is made.
  store_->setReceiptMissing(true);
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("passed"); }));
  // A refresh that fails ends the check with its error.
  store_->setReceiptMissing(true, true);
  buy(kCoins);
  ASSERT_TRUE(settle([&] { return recording_->has("purchaseFail:" + std::to_string(kStoreErrorUnknown)); }));
  EXPECT_EQ(requests("POST", "/api/v1/iap/receipt/"), 1u);
}

TEST_F(PurchaseTest, ReceiptIsOneLineOfBase64) {
  store_->addPayment(StoreProduct{kCoins, "", 6, "CNY"});
  store_->flush();
  LMIAPReceiptValidator validator(store_);
  auto receipt = validator.recentReceipt();
  ASSERT_TRUE(receipt);
  // No whitespace at all, so the base64 is not line-wrapped.
  EXPECT_EQ(receipt->find_first_of(" \r\n\t"), std::string::npos);
  EXPECT_EQ(receipt->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  store_->setReceiptMissing(true);
  EXPECT_FALSE(validator.recentReceipt());
  PaymentTransaction renewal;
  renewal.transactionIdentifier = "2";
  renewal.originalTransactionIdentifier = "1";
  // The original transaction id is used when present; otherwise the transaction's own id.
  EXPECT_EQ(lm_getOriginalTransactionId(renewal), "1");
  renewal.originalTransactionIdentifier.reset();
  EXPECT_EQ(lm_getOriginalTransactionId(renewal), "2");
}

// The helper ends every flow once, with the overlay and loading taken down.
struct HelperCase {
  const char* name;
  int validatedStatus;  // -1: the post is refused with the envelope code below
  // The envelope status_code of the refused post; used only when validatedStatus is -1.
  int postCode;
  StoreOutcome outcome;
  // Whether the helper's passed callback must fire exactly once.
  bool callbackPassed;
};

void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

class PurchaseHelperFlowTest : public test::PurchaseTest, public ::testing::WithParamInterface<HelperCase> {};

// Counts the helper's pass and fail callbacks.
class HelperCallback : public LMPurchaseHelperCallback {
 public:
  void purchaseHelperReceiptPassed() override { ++passed; }
  void purchaseHelperPostReceiptFailWithError(const Error&) override { ++failed; }
  int passed = 0;
  int failed = 0;
};

TEST_P(PurchaseHelperFlowTest, EndsWithOverlayAndLoadingDown) {
  const HelperCase& c = GetParam();
  makeService();
  auto overlay = std::make_shared<RecordingPurchaseOverlay>();
  PresenterSet set;
  set.purchaseOverlay = overlay;
  // Installs the recording overlay so the test can see when it is shown and hidden.
  Presentation::shared().install(set);
  auto helper = LMPurchaseHelper::create(service_ptr_);
  auto callback = std::make_shared<HelperCallback>();
  helper->setCallback(callback);
  store_->setOutcome(c.outcome);
  // Answers the promotion callback with success.
  service_.on("POST", "/api/v1/coins/promotion/callback/", ScriptedResponse{200, {}, R"({"status_code":0})"});
  if (c.validatedStatus >= 0) {
    scriptChain({c.validatedStatus});
  } else {
    service_.on("POST", "/api/v1/iap/receipt/",
                ScriptedResponse{200, {}, "{\"status_code\":" + std::to_string(c.postCode) + "}"});
  }
  helper->purchaseByIAP(StoreProduct{kCoins, "", 6, "CNY"});
  // The loading indicator is up as soon as purchaseByIAP returns.
  EXPECT_TRUE(Global::sharedGlobal()->isLoadingVisible());
  // The flow is over when loading and the overlay are both down. For a successful store payment,
  // it also needs a helper callback, except for forbidden and duplicated, which expect no pass.
  ASSERT_TRUE(settle([&] {
    return !Global::sharedGlobal()->isLoadingVisible() && !overlay->isOverlayShown() &&
           (c.outcome != StoreOutcome::Succeed || callback->passed + callback->failed > 0 ||
            c.validatedStatus == 2 || c.validatedStatus == 3);
  })) << c.name;
  quiesce();
  EXPECT_FALSE(overlay->isOverlayShown()) << c.name;
  EXPECT_FALSE(Global::sharedGlobal()->isLoadingVisible()) << c.name;
  EXPECT_EQ(callback->passed, c.callbackPassed ? 1 : 0) << c.name;
  // The overlay is shown once, and only when the store payment succeeds.
  EXPECT_EQ(overlay->showCount(), c.outcome == StoreOutcome::Succeed ? 1u : 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Flows, PurchaseHelperFlowTest,
                         ::testing::Values(HelperCase{"passed", 0, 0, StoreOutcome::Succeed, true},
                                           HelperCase{"forbidden", 2, 0, StoreOutcome::Succeed, false},
                                           HelperCase{"duplicated", 3, 0, StoreOutcome::Succeed, false},
                                           HelperCase{"unauthorized", -1, 401, StoreOutcome::Succeed, false},
                                           HelperCase{"cancelled", 0, 0, StoreOutcome::Cancel, false},
                                           HelperCase{"failed", 0, 0, StoreOutcome::Fail, false}),
                         [](const ::testing::TestParamInfo<HelperCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace lum
