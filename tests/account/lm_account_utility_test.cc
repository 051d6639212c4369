// Sign-in, registration, automatic sign-in and sign-out against the service
// double, with the key store, the cookie store and the user info store on
// disk: what is remembered, what survives a restart, and which failures may
// delete stored credentials.
#include <gtest/gtest.h>

#include "account/account_test_fixture.h"
#include "lum/account/lum_keychain_utility.h"
#include "lum/api/lum_api_client.h"
#include "lum/analytics/lm_loglum_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/reachability.h"
#include "lum/platform/url_error.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

using test::ScriptedResponse;

// Returns the first auth_token cookie on the service domain. An auth_token cookie with the same
// name on another domain is skipped.
std::optional<HTTPCookie> authCookie() {
  for (const HTTPCookie& cookie : HTTPCookieStorage::shared()->cookies())
    if (cookie.name == "auth_token" && cookie.domain == ".lumio.test") return cookie;
  return std::nullopt;
}

// An ASSERT failing here returns only from this helper; the calling test goes on running.
void rememberOldCredentials() {
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithUsername("ann", "old-password"));
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithToken("old-token"));
}

class LMAccountUtilityTest : public test::AccountTest {};

// Signing in with remember on stores the token, username and password. After a simulated restart,
// automatic sign-in uses the stored token instead of the password.
TEST_F(LMAccountUtilityTest, RememberedSignInSurvivesARestartAndSignsInByToken) {
  service_.on("PUT", "/api/v1/account/login/", withAuthCookie(envelope("null")));
  auto outcome = login("ann", "pa55word", true);
  ASSERT_TRUE(outcome.user);
  EXPECT_EQ(outcome.user->user_id, 42);
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.onMain);

  auto requests = service_.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].formField("username"), "ann");
  EXPECT_EQ(requests[0].formField("password"), "pa55word");
  EXPECT_FALSE(requests[0].formField("token"));
  // The token is the auth_token value from the Set-Cookie header; the response data itself is
  // null.
  EXPECT_EQ(LumKeychainUtility::token(), "tok-1");
  EXPECT_EQ(LumKeychainUtility::username(), "ann");
  EXPECT_EQ(LumKeychainUtility::password(), "pa55word");
  EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 42);
  EXPECT_FALSE(LMUserInfoStore::getShowloginSetting());
  EXPECT_TRUE(LMUserInfoStore::getRemenberPWDSetting());
  // Three requests in order: the sign-in PUT, the user GET and the study-day GET.
  settleRequests(3);  // the study day was asked for once
  EXPECT_EQ(countOf("GET", "/api/v1/checkin/date/"), 1u);

  // A new process: every singleton reads its files afresh.
  LMUserInfoStore::logoutThisUser();  // also drops this process's cookies
  reinstall();
  ASSERT_TRUE(LumKeychainUtility::token());
  EXPECT_EQ(autoLogin(), "success");
  // Index 3 is the first request after the restart: a user GET that sends the token as a cookie.
  const auto last = service_.requests().at(3);
  EXPECT_EQ(last.path, "/api/v1/common/user/");
  EXPECT_NE(last.header("Cookie").find("auth_token=tok-1"), std::string::npos);
  EXPECT_EQ(countOf("PUT", "/api/v1/account/login/"), 1u) << "no password was sent again";
  EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 42);
  // Even with the password still stored, a token sign-in reports the remember-password setting as
  // off.
  EXPECT_FALSE(LMUserInfoStore::getRemenberPWDSetting());
  // The cookie restored from the stored token keeps its secure flag.
  auto cookie = authCookie();
  ASSERT_TRUE(cookie);
  EXPECT_TRUE(cookie->secure);
}

// No logoutThisUser runs here, so the persistent cookie is read back from disk by the rebuilt
// settings.
TEST_F(LMAccountUtilityTest, TheCookieStoreAloneAlsoCarriesTheSessionAcrossARestart) {
  service_.on("PUT", "/api/v1/account/login/", withAuthCookie(envelope("null")));
  ASSERT_TRUE(login("ann", "pw", false).user);
  reinstall();
  auto cookie = authCookie();
  ASSERT_TRUE(cookie) << "the service's cookie has an expiry and is kept on disk";
  EXPECT_EQ(cookie->value, "tok-1");
}

TEST_F(LMAccountUtilityTest, WithoutRememberOnlyTheTokenIsKept) {
  rememberOldCredentials();
  service_.on("PUT", "/api/v1/account/login/", withAuthCookie(envelope("null")));
  ASSERT_TRUE(login("ann", "pa55word", false).user);
  // The username and password remembered earlier are removed, even though this sign-in succeeded.
  EXPECT_TRUE(LumKeychainUtility::isAccountKeychainEmpty());
  EXPECT_FALSE(LumKeychainUtility::password());
  EXPECT_EQ(LumKeychainUtility::token(), "tok-1");
  EXPECT_TRUE(LMUserInfoStore::getShowloginSetting());
  EXPECT_FALSE(LMUserInfoStore::getRemenberPWDSetting());
}

TEST_F(LMAccountUtilityTest, OnlyARejectionDeletesStoredCredentials) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    bool deleted;
    bool signedOut;  // an error of the service's own domain (a 2xx envelope) also signs out
  };
  // Rows to read: an envelope error in a 2xx answer both deletes credentials and signs out; 401
  // and 403 delete credentials with or without an envelope; 404, 500 and 503 keep everything.
  const Case cases[] = {
      {"wrong password in the envelope", serviceError(1001), true, true},
      {"401 without envelope", plain(401), true, false},
      {"401 with envelope", serviceError(1401, 401), true, false},
      {"403 with envelope", serviceError(1403, 403), true, false},
      {"500 with envelope", serviceError(500, 500), false, false},
      {"404 with envelope", serviceError(404, 404), false, false},
      {"503 without envelope", plain(503), false, false},
      {"404 without envelope", plain(404), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded again on each row because an earlier row may have deleted them.
    rememberOldCredentials();
    LMUser user;
    user.user_id = 7;
    // Stores user 7 so that a sign-out shows as a missing current user id.
    ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
    service_.on("PUT", "/api/v1/account/login/", c.answer);
    auto outcome = login("ann", "typo", true);
    EXPECT_FALSE(outcome.user);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.onMain);
    // Token and password are kept or deleted together.
    EXPECT_EQ(LumKeychainUtility::token().has_value(), !c.deleted);
    EXPECT_EQ(LumKeychainUtility::password().has_value(), !c.deleted);
    EXPECT_EQ(LMUserInfoStore::getCurrentUserId().has_value(), !c.signedOut);
  }
}

// A refusal in the envelope cancels requests already in flight on the shared client. The slow
// request's block still runs once, with a cancellation error.
TEST_F(LMAccountUtilityTest, ASignInRefusedInTheEnvelopeCancelsTheClientsRequests) {
  // A request still in flight when the service refuses the sign-in.
  ScriptedResponse slow = envelope(R"({"late":true})");
  // The delay keeps the request in flight while the sign-in is refused.
  slow.delay = std::chrono::seconds(30);
  service_.on("GET", "/api/v1/slow/", slow);
  int slowCalls = 0;
  OptionalError slowError;
  LumAPIClient::sharedClient()->dataWithAPI("/api/v1/slow/", "GET", Json(), true,
                                            [&](const std::optional<Json>&, const OptionalError& e) {
                                              ++slowCalls;
                                              slowError = e;
                                            });
  // Waits until the double has received the slow request, so it is in flight before the sign-in
  // starts.
  ASSERT_TRUE(service_.waitForRequests(1));
  service_.on("PUT", "/api/v1/account/login/", serviceError(1001));
  auto outcome = login("ann", "typo", false);
  ASSERT_TRUE(outcome.error);
  // The envelope refusal arrives in the service's own error domain.
  EXPECT_EQ(outcome.error->domain, LumNetworkErrorDomain);
  ASSERT_TRUE(waitFor([&] { return slowCalls > 0; }));
  MainQueue::shared()->drain();
  EXPECT_EQ(slowCalls, 1);
  ASSERT_TRUE(slowError);
  // The cancelled request reports the URL domain's cancellation code, not the envelope error.
  EXPECT_EQ(slowError->domain, kURLErrorDomain);
  EXPECT_EQ(slowError->code, kURLErrorCancelled);
}

// saveToken and removeAuthTokenCookie pick the auth_token cookie by domain as well as by name.
TEST_F(LMAccountUtilityTest, OnlyTheServiceDomainsAuthTokenIsTheToken) {
  // A foreign "auth_token" stored first must not be taken for the service's.
  HTTPCookie foreign;
  foreign.name = "auth_token";
  foreign.value = "foreign-token";
  foreign.domain = ".partner.test";
  foreign.path = "/";
  HTTPCookieStorage::shared()->setCookie(foreign);
  // With only the foreign cookie present, saveToken stores no token.
  LMAccountUtility::saveToken();
  EXPECT_FALSE(LumKeychainUtility::token());

  service_.on("PUT", "/api/v1/account/login/", withAuthCookie(envelope("null")));
  ASSERT_TRUE(login("ann", "pa55word", false).user);
  EXPECT_EQ(LumKeychainUtility::token(), "tok-1");
  // Removes the service's cookie only; the foreign cookie with the same name stays.
  LMAccountUtility::removeAuthTokenCookie();
  EXPECT_FALSE(authCookie());
  bool foreignKept = false;
  for (const HTTPCookie& cookie : HTTPCookieStorage::shared()->cookies())
    foreignKept |= cookie.name == "auth_token" && cookie.value == "foreign-token";
  EXPECT_TRUE(foreignKept);
}

TEST_F(LMAccountUtilityTest, ACookieDomainWithoutItsDotStillKeepsAndRestoresTheToken) {
  // The configured domain has no leading dot, while the header sets Domain=.lumio.test. Keeping
  // the token and restoring it must still match.
  root_["service"]["cookieDomain"] = "lumio.test";
  reinstall();
  service_.on("PUT", "/api/v1/account/login/", withAuthCookie(envelope("null")));
  ASSERT_TRUE(login("ann", "pa55word", false).user);
  EXPECT_EQ(LumKeychainUtility::token(), "tok-1");

  // The next start signs in by the token on the same domain.
  LMUserInfoStore::logoutThisUser();
  EXPECT_FALSE(authCookie()) << "sign-out removes the service's cookies";
  reinstall();
  EXPECT_EQ(autoLogin(), "success");
  auto cookie = authCookie();
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->value, "tok-1");
  // The last request is the automatic sign-in's user GET, which carries the restored cookie.
  EXPECT_NE(service_.requests().back().header("Cookie").find("auth_token=tok-1"), std::string::npos);
}

// Offline starts, two with a token and two with only a password. Each fails without deleting what
// is stored; reinstall() between them stands for a restart.
TEST_F(LMAccountUtilityTest, StartsWithoutNetworkNeverSignTheUserOut) {
  rememberOldCredentials();
  goOffline();
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(autoLogin(), "failure");
    EXPECT_EQ(LumKeychainUtility::token(), "old-token");
    reinstall();
  }
  // Removing the token makes the next starts take the password path.
  LumKeychainUtility::removeTokenKeychain();  // the password path fails offline as well
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(autoLogin(), "failure");
    EXPECT_EQ(LumKeychainUtility::password(), "old-password");
    reinstall();
  }
  // Transport failures never reach the double, so the key store was only read.
  EXPECT_EQ(service_.requestCount(), 0u);
}

// A 401 or an envelope error drops both the stored token and the cookie. A 502, or a 500 with an
// envelope, keeps both.
TEST_F(LMAccountUtilityTest, TokenSignInDropsTheTokenOnlyWhenRejected) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    bool dropped;
  };
  const Case cases[] = {
      {"401", plain(401), true},
      {"service error", serviceError(4001), true},
      {"502", plain(502), false},
      {"500 with envelope", serviceError(500, 500), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithToken("old-token"));
    // The token path fails on the user GET, so only that answer is replaced.
    service_.on("GET", "/api/v1/common/user/", c.answer);
    EXPECT_EQ(autoLogin(), "failure");
    EXPECT_EQ(LumKeychainUtility::token().has_value(), !c.dropped);
    EXPECT_EQ(authCookie().has_value(), !c.dropped);
  }
}

TEST_F(LMAccountUtilityTest, PasswordSignInIsTheFallbackAndKeepsTheRememberedPassword) {
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithUsername("ann", "pa55word"));
  // An empty token item counts as no token.
  ASSERT_TRUE(Keychain::shared()->setPassword("", LumKeychainUtility::tokenService(), "lumiouser"));
  service_.on("PUT", "/api/v1/account/login/", withAuthCookie(envelope("null")));
  EXPECT_EQ(autoLogin(), "success");
  // Request 0 is the password sign-in PUT. It has no token field, unlike a token sign-in.
  auto login = service_.requests().at(0);
  EXPECT_EQ(login.path, "/api/v1/account/login/");
  EXPECT_EQ(login.formField("username"), "ann");
  EXPECT_EQ(login.formField("password"), "pa55word");
  EXPECT_FALSE(login.formField("token"));
  EXPECT_EQ(LumKeychainUtility::password(), "pa55word");
  EXPECT_EQ(LumKeychainUtility::token(), "tok-1");
  EXPECT_TRUE(LMUserInfoStore::getRemenberPWDSetting());
}

// Three stores that allow no sign-in: nothing stored, an empty token item, and an account item
// written straight to the key store rather than through saveToKeychainWithUsername. None sends a
// request.
TEST_F(LMAccountUtilityTest, NothingUsableStoredFailsWithoutARequest) {
  EXPECT_EQ(autoLogin(), "failure");
  ASSERT_TRUE(Keychain::shared()->setPassword("", LumKeychainUtility::tokenService(), "lumiouser"));
  EXPECT_EQ(autoLogin(), "failure");
  ASSERT_TRUE(Keychain::shared()->setPassword("garbled", LumKeychainUtility::accountService(), "ann"));
  EXPECT_EQ(autoLogin(), "failure");
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(LMAccountUtilityTest, RegistrationRemembersTheAccount) {
  root_["app"]["bundleIdentifier"] = "com.lumio.gazetta";  // not the vocabulary app
  root_["service"]["loglumHost"] = "log.lumio.test";
  reinstall();
  // The registration is recorded with the event client; the logging host is
  // held unreachable so the record stays queued where the test can read it.
  Reachability::setOverride("log.lumio.test", NetworkStatus::NotReachable);
  // A log client built for this test replaces the shared one. It is reset together with the
  // reachability overrides at the end.
  auto loglum = std::make_shared<LMLoglumClient>("ios", "com.lumio.gazetta", "key", "secret");
  LMLoglumClient::setSharedClient(loglum);
  service_.on("POST", "/api/v1/account/mobile_profile/", withAuthCookie(envelope("null")));
  UserOutcome outcome;
  LMAccountUtility::registerWithMobile("13800000000", "verify-key", "pa55word", "pa55word", record(outcome));
  settle(outcome);
  ASSERT_TRUE(outcome.user);
  EXPECT_TRUE(outcome.onMain);
  const auto form = service_.requests().at(0);
  EXPECT_EQ(form.formField("mobile"), "13800000000");
  EXPECT_EQ(form.formField("key"), "verify-key");
  // The mobile number is stored as the username.
  EXPECT_EQ(LumKeychainUtility::username(), "13800000000");
  EXPECT_EQ(LumKeychainUtility::password(), "pa55word");
  EXPECT_EQ(LumKeychainUtility::token(), "tok-1");
  EXPECT_FALSE(LMUserInfoStore::getShowloginSetting());
  EXPECT_TRUE(LMUserInfoStore::getRemenberPWDSetting());
  // Three requests: the registration POST, the user GET and the study-day GET.
  settleRequests(3);
  EXPECT_EQ(countOf("GET", "/api/v1/checkin/date/"), 1u);

  // Reads the records still queued because the logging host is unreachable.
  const auto queued = loglum->actions();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].at("action"), "app_trace");
  EXPECT_EQ(queued[0].at("data").at("screen"), "MobileRegisterViewController");
  EXPECT_EQ(queued[0].at("data").at("value"), "13800000000");
  EXPECT_EQ(queued[0].at("data").at("backend"), "mobile");
  // The log client's user id is the registered user's id as a decimal string.
  EXPECT_EQ(loglum->userId(), std::to_string(*outcome.user->user_id));
  LMLoglumClient::setSharedClient(nullptr);
  Reachability::clearOverrides();
}

// Without the bundle identifier override used in RegistrationRemembersTheAccount, registration is
// followed by the user GET only.
TEST_F(LMAccountUtilityTest, EmailRegistrationInTheVocabularyAppSkipsTheStudyDay) {
  root_["service"]["loglumHost"] = "log.lumio.test";
  reinstall();
  Reachability::setOverride("log.lumio.test", NetworkStatus::NotReachable);
  auto loglum = std::make_shared<LMLoglumClient>("ios", "com.lumio.lexio", "key", "secret");
  LMLoglumClient::setSharedClient(loglum);
  service_.on("POST", "/api/v1/account/create/", withAuthCookie(envelope("null")));
  UserOutcome outcome;
  LMAccountUtility::registerWithEmail("ann@example.com", "ann", "pa55word", "pa55word", record(outcome));
  settle(outcome);
  ASSERT_TRUE(outcome.user);
  EXPECT_EQ(service_.requests().at(0).formField("email"), "ann@example.com");
  EXPECT_EQ(LumKeychainUtility::username(), "ann");
  EXPECT_EQ(LumKeychainUtility::password(), "pa55word");
  // Two requests, the registration POST and the user GET, and no study-day request.
  settleRequests(2);
  EXPECT_EQ(countOf("GET", "/api/v1/checkin/date/"), 0u);

  // The registration is recorded with the e-mail address.
  const auto queued = loglum->actions();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].at("action"), "app_trace");
  EXPECT_EQ(queued[0].at("data").at("screen"), "EmailRegisterViewController");
  EXPECT_EQ(queued[0].at("data").at("value"), "ann@example.com");
  EXPECT_EQ(queued[0].at("data").at("backend"), "email");
  LMLoglumClient::setSharedClient(nullptr);
  Reachability::clearOverrides();
}

// An envelope error on registration leaves the signed-in user, the token and the password as they
// were.
TEST_F(LMAccountUtilityTest, FailedRegistrationChangesNothing) {
  rememberOldCredentials();
  LMUser user;
  user.user_id = 7;
  ASSERT_TRUE(LMUserInfoStore::storeUser(user, true));
  service_.on("POST", "/api/v1/account/create/", serviceError(1002));
  UserOutcome outcome;
  LMAccountUtility::registerWithEmail("ann@example.com", "ann", "pw", "pw", record(outcome));
  settle(outcome);
  EXPECT_FALSE(outcome.user);
  ASSERT_TRUE(outcome.error);
  // The error's code is the envelope's status_code.
  EXPECT_EQ(outcome.error->code, 1002);
  EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 7);
  EXPECT_EQ(LumKeychainUtility::token(), "old-token");
  EXPECT_EQ(LumKeychainUtility::password(), "old-password");
}

// Counts calls to clearMemoryIfNecessary so the test can check that memory is cleared only after a
// successful sign-out.
class CountingMemory : public LMMemory {
 public:
  void clearMemoryIfNecessary() override { ++clears; }
  int clears = 0;
};

TEST_F(LMAccountUtilityTest, SignOutPostsItsNotificationAfterEveryAttempt) {
  service_.on("PUT", "/api/v1/account/login/", withAuthCookie(envelope("null")));
  ASSERT_TRUE(login("ann", "pa55word", true).user);
  settleRequests(3);
  auto memory = std::make_shared<CountingMemory>();
  // Installs the counting memory, so that the sign-out is seen clearing it.
  LMSingletonFactory::defaultFactory().setMemory(memory);

  std::vector<std::string> events;
  // The observer checks the thread and the empty userInfo, and appends to events so that the order
  // can be compared with the block's.
  ScopedObserver observer(NotificationCenter::defaultCenter(), LMAccountDidLogoutNotification,
                          [&](const Notification& n) {
                            EXPECT_TRUE(MainQueue::isMainThread());
                            EXPECT_TRUE(n.userInfo.empty());
                            events.push_back("notification");
                          });
  // Runs one sign-out and returns the failure flag passed to the block. The notification must come
  // before the block, whether the sign-out failed or not.
  auto signOut = [&] {
    events.clear();
    int calls = 0;
    bool failed = false;
    LMAccountUtility::logoutWithBlock([&](bool f, const OptionalError&) {
      EXPECT_TRUE(MainQueue::isMainThread());
      ++calls, failed = f;
      events.push_back("block");
    });
    EXPECT_TRUE(waitFor([&] { return calls > 0; }));
    MainQueue::shared()->drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"notification", "block"}));
    return failed;
  };

  // A 500 answer makes the sign-out fail and leaves the user, the token and the memory untouched.
  service_.on("PUT", "/api/v1/account/logout/", serviceError(500, 500));
  EXPECT_TRUE(signOut());
  EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), 42) << "local state is cleared only on success";
  EXPECT_EQ(LumKeychainUtility::token(), "tok-1");
  EXPECT_EQ(memory->clears, 0);

  // A successful sign-out clears the user, both key store items and the cookie, and clears memory
  // once. After that, automatic sign-in has nothing to use.
  service_.on("PUT", "/api/v1/account/logout/", envelope("null"));
  EXPECT_FALSE(signOut());
  EXPECT_FALSE(LMUserInfoStore::getCurrentUserId());
  EXPECT_TRUE(LumKeychainUtility::isTokenKeychainEmpty());
  EXPECT_TRUE(LumKeychainUtility::isAccountKeychainEmpty());
  EXPECT_FALSE(authCookie());
  EXPECT_EQ(memory->clears, 1);
  EXPECT_EQ(autoLogin(), "failure");
}

TEST(LMAccountUtilityClassifierTest, RejectionsAndTransportFailures) {
  // Adds an HTTP status to a copy of the error, read from userInfo under kLumHTTPStatusCodeKey.
  auto withStatus = [](Error error, int status) {
    error.userInfo[kLumHTTPStatusCodeKey] = status;
    return error;
  };
  // A network-domain error with code 1001, as an envelope refusal produces.
  const Error envelope = LumNetworkError::networkErrorWithType(1001, std::string("wrong password"));
  const Error badStatus = urlError(kURLErrorBadServerResponse, "https://api.lumio.test/", "bad");
  EXPECT_TRUE(LMAccountUtility::isCredentialRejection(envelope));
  // Only a 2xx answer gives a network-domain error; a status outside
  // 200..299 decides by itself.
  EXPECT_FALSE(LMAccountUtility::isCredentialRejection(withStatus(envelope, 400)));
  EXPECT_TRUE(LMAccountUtility::isCredentialRejection(withStatus(envelope, 200)));
  EXPECT_TRUE(LMAccountUtility::isCredentialRejection(withStatus(badStatus, 401)));
  EXPECT_TRUE(LMAccountUtility::isCredentialRejection(withStatus(badStatus, 403)));
  EXPECT_FALSE(LMAccountUtility::isCredentialRejection(withStatus(envelope, 500)));
  EXPECT_FALSE(LMAccountUtility::isCredentialRejection(withStatus(badStatus, 404)));
  EXPECT_FALSE(LMAccountUtility::isCredentialRejection(withStatus(badStatus, 503)));
  // Network-domain codes alone, with no status attached, do not count as rejections.
  EXPECT_FALSE(LMAccountUtility::isCredentialRejection(LumNetworkError::networkErrorWithType(-998)));
  EXPECT_FALSE(LMAccountUtility::isCredentialRejection(LumNetworkError::networkErrorWithType(-1000)));
  // Each connection-level URL error is a transport failure and never a rejection, cancellation
  // included.
  for (int64_t code : {kURLErrorTimedOut, kURLErrorNotConnectedToInternet, kURLErrorCannotFindHost,
                       kURLErrorCannotConnectToHost, kURLErrorCancelled}) {
    const Error transport = urlError(code, "https://api.lumio.test/", "down");
    EXPECT_FALSE(LMAccountUtility::isCredentialRejection(transport));
    EXPECT_TRUE(LMAccountUtility::isTransportFailure(transport));
  }
  // A bad server response with a status counts as neither a transport failure nor a rejection.
  EXPECT_FALSE(LMAccountUtility::isTransportFailure(withStatus(badStatus, 500)));
  EXPECT_FALSE(LMAccountUtility::isTransportFailure(envelope));
}

}  // namespace
}  // namespace lum
