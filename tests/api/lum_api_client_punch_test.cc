// The check-in category's study-day endpoint, and cancelling every request
// of the client.
#include <gtest/gtest.h>

#include "lum/api/lum_api_client.h"
#include "lum/platform/url_error.h"
#include "lum/store/lm_user_info_store.h"
#include "support/api_fixture.h"

namespace lum {
namespace {

using test::ScriptedResponse;

class LumAPIClientPunchTest : public test::ApiTest {
 protected:
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }
};

// The account with user id 42 is stored first so the decoded session date has an account to be
// cached under.
TEST_F(LumAPIClientPunchTest, SessionDateIsDecodedAndCachedForTheAccount) {
  LMUser user;
  user.user_id = 42;
  ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  // The 200 reply carries status_code 0, so the client treats its data object as an LMSessionDate
  // to decode.
  service_.on("GET", "/api/v1/checkin/date/",
              ScriptedResponse{200, {}, R"({"status_code":0,"data":{"session_date":"2026-12-12","token":"t-1",
                                 "timezone":"Asia/Shanghai","local_time":"2026-12-12 08:00:00","channels":[1]}})"});
  std::optional<LMSessionDate> got;
  int calls = 0;
  // takeModel moves the decoded model out of the result. The cache check inside the block shows
  // the store is written before the block runs, not after it.
  client().sessionDateWithBlock([&](ModelResult<LMSessionDate> result, const OptionalError& error) {
    EXPECT_TRUE(MainQueue::isMainThread());
    EXPECT_FALSE(error);
    ++calls;
    got = result.takeModel();
    // Cached before the block runs.
    EXPECT_TRUE(LMUserInfoStore::cachedSessionDate());
  });
  // waitFor returns as soon as the block has run once. drain then runs any work still queued on
  // the main queue, so a second call of the block would show up in the count.
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  MainQueue::shared()->drain();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->session_date, "2026-12-12");
  EXPECT_EQ(got->token, "t-1");
  auto cached = LMUserInfoStore::cachedSessionDate();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->token, "t-1");
  EXPECT_EQ(cached->timezone, "Asia/Shanghai");
  // Exactly one request reaches the service double, so decoding and caching add no extra request.
  ASSERT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(service_.requests()[0].method, "GET");
  EXPECT_EQ(service_.requests()[0].path, "/api/v1/checkin/date/");
}

// A 200 reply whose status_code is not zero fails: the error carries that code (3 here) and the
// cache stays empty.
TEST_F(LumAPIClientPunchTest, AFailedSessionDateCachesNothing) {
  LMUser user;
  user.user_id = 42;
  ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  service_.on("GET", "/api/v1/checkin/date/", ScriptedResponse{200, {}, R"({"status_code":3,"msg":"no"})"});
  OptionalError error;
  int calls = 0;
  client().sessionDateWithBlock([&](ModelResult<LMSessionDate> result, const OptionalError& e) {
    EXPECT_FALSE(result);
    error = e, ++calls;
  });
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 3);
  EXPECT_FALSE(LMUserInfoStore::cachedSessionDate());
}

// Both slow routes share the 30-second delay, so the three requests below are still in flight when
// the cancel comes.
TEST_F(LumAPIClientPunchTest, CancelAllRequestEndsEveryRequestInFlightOnce) {
  ScriptedResponse slow{200, {}, R"({"status_code":0,"data":{"ok":1}})"};
  slow.delay = std::chrono::seconds(30);  // cut short when the double stops
  service_.on("GET", "/api/v1/slow/", slow);
  service_.on("POST", "/api/v1/media/image/user/upload", slow);
  service_.on("GET", "/api/v1/fast/", ScriptedResponse{200, {}, R"({"status_code":0,"data":{"ok":2}})"});

  std::vector<Error> errors;
  int calls = 0;
  // One block serves all three requests. Each of them must end with no data and an error, counted
  // once per call.
  auto block = [&](const std::optional<Json>& data, const OptionalError& error) {
    EXPECT_TRUE(MainQueue::isMainThread());
    EXPECT_FALSE(data);
    ++calls;
    if (error) errors.push_back(*error);
  };
  client().dataWithAPI("/api/v1/slow/", "GET", Json(), true, block);
  client().dataWithAPI("/api/v1/slow/", "GET", Json(), true, block);
  client().uploadFeedbackImageWithImageData("jpeg bytes", block);
  // Waiting until the double has seen all three requests makes sure the cancel acts on requests
  // already in flight, not on ones that have not been sent yet.
  ASSERT_TRUE(service_.waitForRequests(3));

  client().cancelALLRequest();
  ASSERT_TRUE(waitFor([&] { return calls >= 3; }));
  MainQueue::shared()->drain();
  // Three calls for three requests: each cancelled request completes exactly once.
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(errors.size(), 3u);
  for (const Error& error : errors) {
    // Every cancelled request reports kURLErrorCancelled in kURLErrorDomain, not an error taken
    // from the service.
    EXPECT_EQ(error.domain, kURLErrorDomain);
    EXPECT_EQ(error.code, kURLErrorCancelled);
  }

  // Cancelling again touches nothing, and the client keeps working.
  client().cancelALLRequest();
  std::optional<Json> fast;
  client().dataWithAPI("/api/v1/fast/", "GET", Json(), true,
                       [&](const std::optional<Json>& data, const OptionalError&) { fast = data.value_or(Json()); });
  ASSERT_TRUE(waitFor([&] { return fast.has_value(); }));
  EXPECT_EQ(*fast, (Json{{"ok", 2}}));
  MainQueue::shared()->drain();
  // The count is still 3 after the later request and a drain, so the cancelled blocks do not fire
  // a second time.
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace lum
