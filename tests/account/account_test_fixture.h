// The account tests' world: the service double with scripted sign-in, user
// and study-day answers, a configured password key text, a ManualClock and
// a reachable network.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lum/account/lm_account_utility.h"
#include "lum/platform/application.h"
#include "lum/platform/clock.h"
#include "lum/platform/reachability.h"
#include "support/api_fixture.h"

namespace lum::test {

// The cookie the double sets on a successful sign-in or registration. Its Expires attribute makes
// it a persistent cookie, which the restart tests rely on. Its name and domain are the pair that
// authCookie() in the tests looks for.
inline constexpr const char* kAuthCookieHeader =
    "auth_token=tok-1; Domain=.lumio.test; Path=/; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Secure; HttpOnly";

// Each test starts with the password key in the settings, the ManualClock as the process clock,
// WiFi reachability, and the double answering the user and study-day GETs. A test replaces an
// answer by calling service_.on again for the same method and path.
class AccountTest : public ApiTest {
 protected:
  AccountTest() {
    // Set before reinstall() so that the first installed settings already carry the key.
    root_["account"] = {{"passwordKey", "test key text"}};
    reinstall();
    // Retry delays and day checks then follow clock_ instead of real time. The destructor clears
    // the clock again so it does not carry over into the next test.
    Clock::setShared(clock_);
    service_.on("GET", "/api/v1/common/user/", envelope(R"({"id":42,"username":"ann","nickname":"Ann"})"));
    service_.on("GET", "/api/v1/checkin/date/",
                envelope(R"({"session_date":"2023-11-14","token":"day-token","local_time":"2023-11-14 10:00:00"})"));
  }
  ~AccountTest() override { Clock::setShared(nullptr); }

  // Installs root_ afresh, as a new process would read it.
  void reinstall() {
    // The previous ScopedSettings is destroyed before the next is built from the current root_.
    // Singletons therefore read their files afresh, as after a restart.
    settings_.reset();
    settings_ = std::make_unique<ScopedSettings>(root_);
    // The empty host sets the default for every host. It is reapplied after each reinstall, and
    // per-host overrides are set after it.
    Reachability::setOverride("", NetworkStatus::ReachableViaWiFi);
  }
  // Every service host now refuses connections.
  void goOffline() {
    // Each connectTo rule is sent to port 1, so connections fail in the transport. Requests end
    // with URL errors and never reach the double, which is why the offline test expects zero
    // recorded requests.
    for (Json& rule : root_["network"]["connectTo"]) rule["toPort"] = 1;
    reinstall();
  }

  // For example, envelope("null") gives the body {"status_code":0,"data":null} with status 200.
  static ScriptedResponse envelope(const std::string& data, int status = 200) {
    return ScriptedResponse{status, {}, R"({"status_code":0,"data":)" + data + "}"};
  }
  // Takes the response by value and returns the copy with the auth cookie header added.
  static ScriptedResponse withAuthCookie(ScriptedResponse response) {
    response.headers.add("Set-Cookie", kAuthCookieHeader);
    return response;
  }
  // serviceError(1001) gives {"status_code":1001,"msg":"refused"} with HTTP 200. Passing a non-2xx
  // status tests an envelope carried by an error status.
  static ScriptedResponse serviceError(int code, int status = 200) {
    return ScriptedResponse{status, {}, R"({"status_code":)" + std::to_string(code) + R"(,"msg":"refused"})"};
  }
  // A text body with no envelope, for testing bare HTTP statuses.
  static ScriptedResponse plain(int status) { return ScriptedResponse{status, {}, "no", "text/plain"}; }

  struct UserOutcome {
    int calls = 0;
    std::optional<LMUser> user;
    OptionalError error;
    bool onMain = false;
  };
  // The block captures outcome by reference, so outcome must outlive the call. onMain records on
  // which thread the callback ran.
  LMAccountUserBlock record(UserOutcome& outcome) {
    return [&outcome](const std::optional<LMUser>& user, const OptionalError& error) {
      ++outcome.calls;
      outcome.user = user;
      outcome.error = error;
      outcome.onMain = MainQueue::isMainThread();
    };
  }
  // After the first call, the main queue is drained so that a second callback posted there would
  // run. The callback must then have run exactly once.
  void settle(const UserOutcome& outcome) {
    EXPECT_TRUE(waitFor([&] { return outcome.calls > 0; }));
    MainQueue::shared()->drain();
    EXPECT_EQ(outcome.calls, 1);
  }
  UserOutcome login(const std::string& username, const std::string& password, bool remember) {
    UserOutcome outcome;
    LMAccountUtility::loginWithUsername(username, password, std::nullopt, remember, record(outcome));
    settle(outcome);
    return outcome;
  }
  // "success", "failure", with exactly one call.
  std::string autoLogin() {
    // Exactly one of the two blocks must run, once; got names the one that did.
    int calls = 0;
    std::string got;
    LMAccountUtility::autoLoginSuccess([&] { ++calls, got = "success"; }, [&] { ++calls, got = "failure"; });
    EXPECT_TRUE(waitFor([&] { return calls > 0; }));
    MainQueue::shared()->drain();
    EXPECT_EQ(calls, 1);
    return got;
  }
  // Waits until `count` requests reached the double and nothing is in flight
  // any more, so every completion (and the timer it schedules) has run.
  void settleRequests(size_t count) {
    // Both conditions are needed: the count alone could pass while a completion, and the timer it
    // schedules, is still pending.
    EXPECT_TRUE(waitFor([&] {
      return service_.requestCount() >= count && Application::shared().runningSessionRequests() == 0;
    }));
    MainQueue::shared()->drain();
    // Lists every recorded request as "METHOD path; " so that a count mismatch shows what was
    // sent.
    std::string seen;
    for (const auto& request : service_.requests()) seen += request.method + " " + request.path + "; ";
    EXPECT_EQ(service_.requestCount(), count) << seen;
  }
  size_t countOf(const std::string& method, const std::string& path) const {
    size_t n = 0;
    // Adds the bool comparison as 0 or 1 for each recorded request.
    for (const auto& request : service_.requests()) n += request.method == method && request.path == path;
    return n;
  }

  // Shared so that Clock::setShared and the tests that advance it use the same instance.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

}  // namespace lum::test
