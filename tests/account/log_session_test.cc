// The once-a-day study-day request: when it is sent, and its retry schedule
// on the ManualClock (nothing sleeps).
#include <gtest/gtest.h>

#include "account/account_test_fixture.h"
#include "lum/operations/utils/lm_retry_utility.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

using namespace std::chrono_literals;

// Each test starts with user 42 stored as signed in.
class LogSessionTest : public test::AccountTest {
 protected:
  LogSessionTest() { signIn(); }
  // Static and separate so that TransportFailuresAreNotRetried can store the user again after
  // goOffline.
  static void signIn() {
    LMUser user;
    user.user_id = 42;
    user.username = "ann";
    ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  }
  // Calls logSession and tells whether it started a request.
  static bool logSessionSends() {
    // Relies on logSession registering its request before it returns. A request started later
    // would be missed here.
    LMAccountUtility::logSession();
    return Application::shared().runningSessionRequests() > 0;
  }
  // Moves the clock and runs what fell due; whether that started a request
  // (still running, or already answered while the queue ran).
  bool advanceSends(Duration by) {
    const size_t before = service_.requestCount();
    clock_->advance(by);
    MainQueue::shared()->drain();
    // Counts a request that has already finished as well, since draining the queue may complete
    // it.
    return Application::shared().runningSessionRequests() > 0 || service_.requestCount() > before;
  }
};

TEST_F(LogSessionTest, SentOnceADayWhenTheCachedDayHasAToken) {
  ASSERT_TRUE(logSessionSends());
  settleRequests(1);
  EXPECT_TRUE(LMUserInfoStore::isTodayLogged());
  ASSERT_TRUE(LMUserInfoStore::cachedSessionDate());
  EXPECT_EQ(LMUserInfoStore::cachedSessionDate()->token, "day-token");
  EXPECT_FALSE(logSessionSends());

  // Moving the wall time a day ahead makes the cached day stale, so another request goes out.
  clock_->setWallTime(clock_->wallNow() + 24h);  // the next local day
  EXPECT_TRUE(logSessionSends());
  settleRequests(2);
}

TEST_F(LogSessionTest, ACachedDayWithoutTokenIsAskedForAgain) {
  // The empty token leaves today marked as logged, but the day is requested again on the next
  // call.
  service_.on("GET", "/api/v1/checkin/date/", envelope(R"({"session_date":"2023-11-14","token":""})"));
  ASSERT_TRUE(logSessionSends());
  settleRequests(1);
  EXPECT_TRUE(LMUserInfoStore::isTodayLogged());
  EXPECT_TRUE(logSessionSends());
  settleRequests(2);
}

TEST_F(LogSessionTest, NothingIsSentSignedOutOrWithoutNetwork) {
  Reachability::setOverride("", NetworkStatus::NotReachable);
  EXPECT_FALSE(logSessionSends());
  Reachability::setOverride("", NetworkStatus::ReachableViaWWAN);
  LMUserInfoStore::logoutThisUser();
  EXPECT_FALSE(logSessionSends());
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(LogSessionTest, ServiceErrorsAreRetriedAfterGrowingDelaysThatStartOver) {
  int answers = 0;
  service_.on("GET", "/api/v1/checkin/date/", [&answers](const test::RecordedRequest&) {
    // Service errors, in the envelope and as bare statuses, until the 14th.
    ++answers;
    // Answers 1, 4, 7 and so on are envelope errors 5001 with status 200. Answers 2, 5, 8 and so
    // on are envelope 500 with status 500. Answers 3, 6, 9 and so on are plain 502. Answer 14
    // succeeds.
    if (answers == 14)
      return envelope(R"({"session_date":"2023-11-14","token":"day-token"})");
    if (answers % 3 == 0) return plain(502);
    return serviceError(answers % 3 == 1 ? 5001 : 500, answers % 3 == 1 ? 200 : 500);
  });
  ASSERT_TRUE(logSessionSends());
  settleRequests(1);
  // The delays double from 5 up to a cap of 80, which then repeats seven times, and after eleven
  // retries start over at 5 and 10. With the first request, that makes 14 requests, the last of
  // which succeeds.
  const int delays[] = {5, 10, 20, 40, 80, 80, 80, 80, 80, 80, 80, 5, 10};
  size_t sent = 1;
  for (int delay : delays) {
    SCOPED_TRACE(delay);
    // One millisecond before the delay, nothing is sent; the extra millisecond reaches it.
    EXPECT_FALSE(advanceSends(std::chrono::seconds(delay) - 1ms)) << "too early";
    ASSERT_TRUE(advanceSends(1ms));
    settleRequests(++sent);
  }
  EXPECT_TRUE(LMUserInfoStore::isTodayLogged());
  EXPECT_EQ(LMRetryUtility::sharedUtility().currentRetryTimeForType(0), 5) << "success resets the cursor";
  EXPECT_FALSE(advanceSends(1000s)) << "no retry after success";
}

TEST_F(LogSessionTest, ABadStatusWithoutEnvelopeIsRetried) {
  // A plain 404 is retried on the first delay of 5 seconds, like service errors.
  service_.on("GET", "/api/v1/checkin/date/", plain(404));  // the transport's -1011
  ASSERT_TRUE(logSessionSends());
  settleRequests(1);
  ASSERT_TRUE(advanceSends(5s));
  settleRequests(2);
}

TEST_F(LogSessionTest, TransportFailuresAreNotRetried) {
  goOffline();
  // Stores the user again so that a signed-in user is present under the rebuilt settings.
  signIn();
  ASSERT_TRUE(logSessionSends());
  // Waits for the failed request to end and its completion to run before checking that no retry
  // was scheduled.
  EXPECT_TRUE(waitFor([] { return Application::shared().runningSessionRequests() == 0; }));
  MainQueue::shared()->drain();
  EXPECT_FALSE(advanceSends(1000s)) << "no retry without a connection";
  EXPECT_FALSE(LMUserInfoStore::isTodayLogged());
}

}  // namespace
}  // namespace lum
