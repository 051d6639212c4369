// The library's own client against the local service sandbox, over real
// HTTPS: launch, registration, sign-in by cookie, profile changes, a restart
// that keeps the session, sign-out.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_client_core_endpoints.h"
#include "lum/api/lum_api_client_user.h"
#include "lum/model/user/lm_user.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/url_error.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::test {
namespace {

// failed starts as true, so an Outcome that was never filled in reads as a failure.
struct Outcome {
  bool failed = true;
  std::optional<Error> error;
};

struct UserOutcome {
  std::optional<LMUser> user;
  std::optional<Error> error;
};

// Scans the shared cookie store for the first cookie with this name on the ".lumio.test" domain,
// and returns nullopt when none matches.
std::optional<HTTPCookie> serviceCookie(const std::string& name) {
  for (const auto& cookie : HTTPCookieStorage::shared()->cookies()) {
    if (cookie.name == name && cookie.domain == ".lumio.test") return cookie;
  }
  return std::nullopt;
}

class SandboxFlowTest : public SandboxTest {
 protected:
  LumAPIClient& client() { return *LumAPIClient::sharedClient(); }

  // Returns the launch status on success. An error maps to -100 minus its code, e.g. 401 gives
  // -501, so no error can pass for the success status 0.
  int64_t launch() {
    return await<int64_t>([&](auto done) {
      client().initWithBlock([done](int64_t status, const OptionalError& e) { done(e ? -100 - e->code : status); });
    });
  }

  // Packs a result callback's flag and error into an Outcome and waits for it.
  Outcome result(const std::function<void(LumResultBlock)>& call) {
    return await<Outcome>([&](auto done) {
      call([done](bool failed, const OptionalError& e) { done(Outcome{failed, e}); });
    });
  }

  // Copies the model out when one came back and keeps the error alongside it, so a caller can tell
  // "no user" apart from "failed".
  UserOutcome user(const std::function<void(LumModelBlock<LMUser>)>& call) {
    return await<UserOutcome>([&](auto done) {
      call([done](ModelResult<LMUser> r, const OptionalError& e) {
        UserOutcome out;
        out.error = e;
        if (const LMUser* u = r.model()) out.user = *u;
        done(out);
      });
    });
  }

  UserOutcome loadUser() {
    return user([&](auto block) { client().loadUserWithBlock(block); });
  }

  Outcome registerAlice() {
    return result([&](auto block) { client().registWithUsername("alice", "s3cret-pw", "s3cret-pw", "alice@lumio.test", block); });
  }
};

TEST_F(SandboxFlowTest, AnAccountLivesThroughSignInProfileChangesRestartAndSignOut) {
  // Launch reads first, which hands the app its CSRF cookie for later writes.
  EXPECT_EQ(launch(), 0);
  // The CSRF cookie has to exist before any write is made.
  ASSERT_TRUE(serviceCookie("csrftoken"));

  const Outcome registered = registerAlice();
  ASSERT_FALSE(registered.failed) << (registered.error ? describe(*registered.error) : "");
  // Registration signs in: the session cookie is on the service cookie domain.
  auto session = serviceCookie("auth_token");
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->secure);
  EXPECT_TRUE(session->httpOnly);
  EXPECT_EQ(session->path, "/");

  // Sign out, then in again with the password.
  EXPECT_FALSE(result([&](auto block) { client().logoutWithBlock(block); }).failed);
  // After sign-out, the session cookie is either gone or left with an empty value.
  EXPECT_FALSE(serviceCookie("auth_token") && !serviceCookie("auth_token")->value.empty());
  // Once signed out, loading the user has to fail.
  EXPECT_TRUE(loadUser().error);
  const Outcome signedIn =
      result([&](auto block) { client().loginWithUsername("alice", "s3cret-pw", std::nullopt, block); });
  ASSERT_FALSE(signedIn.failed) << (signedIn.error ? describe(*signedIn.error) : "");
  ASSERT_TRUE(serviceCookie("auth_token"));

  UserOutcome loaded = loadUser();
  ASSERT_TRUE(loaded.user) << (loaded.error ? describe(*loaded.error) : "no user");
  EXPECT_EQ(loaded.user->username, "alice");
  // Loading the user records its id in the store as the current user.
  EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), loaded.user->user_id);

  UserOutcome renamed = user([&](auto block) { client().modifyNickname("Ally", block); });
  ASSERT_TRUE(renamed.user) << (renamed.error ? describe(*renamed.error) : "no user");
  EXPECT_EQ(renamed.user->nickname, "Ally");

  // A restart keeps the session: the cookie store persisted it.
  restartApp();
  loaded = loadUser();
  ASSERT_TRUE(loaded.user) << (loaded.error ? describe(*loaded.error) : "no user");
  EXPECT_EQ(loaded.user->nickname, "Ally");

  EXPECT_FALSE(result([&](auto block) { client().logoutWithBlock(block); }).failed);
  const UserOutcome after = loadUser();
  EXPECT_FALSE(after.user);
  ASSERT_TRUE(after.error);
  EXPECT_EQ(after.error->code, 401);
}

TEST_F(SandboxFlowTest, ServiceErrorsReachTheCallerWithTheirMessage) {
  launch();
  // Registering and then signing out makes the second registration meet a taken name rather than
  // an existing session.
  ASSERT_FALSE(registerAlice().failed);
  EXPECT_FALSE(result([&](auto block) { client().logoutWithBlock(block); }).failed);

  const Outcome taken =
      result([&](auto block) { client().registWithUsername("alice", "other-pw", "other-pw", "other@lumio.test", block); });
  EXPECT_TRUE(taken.failed);
  ASSERT_TRUE(taken.error);
  // The service's 409 code and message come through as the error's code and localized description.
  EXPECT_EQ(taken.error->code, 409);
  EXPECT_EQ(taken.error->localizedDescription(), "该用户名已被使用");

  const Outcome wrong = result([&](auto block) { client().loginWithUsername("alice", "nope-nope", std::nullopt, block); });
  ASSERT_TRUE(wrong.error);
  EXPECT_EQ(wrong.error->code, 401);
  // A failed sign-in leaves no usable session cookie behind.
  EXPECT_FALSE(serviceCookie("auth_token") && !serviceCookie("auth_token")->value.empty());
}

TEST_F(SandboxFlowTest, ARequestTheServiceCannotTakeIsAnHTTPStatusErrorWithTheServicesWords) {
  launch();
  struct Answer {
    std::optional<Json> data;
    std::optional<Error> error;
  };
  const Answer a = await<Answer>([&](auto done) {
    // An unknown path, which the service answers with 404.
    client().dataWithAPI("/api/v1/nope/", "GET", Json(), true,
                         [done](const std::optional<Json>& d, const OptionalError& e) { done(Answer{d, e}); });
  });
  EXPECT_FALSE(a.data);
  ASSERT_TRUE(a.error);
  // Not the service's verdict on a request it took: the transport's -1011.
  EXPECT_EQ(a.error->domain, kURLErrorDomain);
  EXPECT_EQ(a.error->code, kURLErrorBadServerResponse);
  // userInfo carries the HTTP status, and under the "com.lumio.error.info" key it carries the
  // service's JSON body.
  EXPECT_EQ(a.error->userInfo.value("statusCode", 0), 404);
  const Json info = a.error->userInfo.value("com.lumio.error.info", Json());
  EXPECT_EQ(info.value("status_code", 0), 404);
  EXPECT_EQ(a.error->localizedDescription(), info.value("msg", "?"));
  EXPECT_FALSE(a.error->localizedDescription().empty());
}

TEST_F(SandboxFlowTest, MobileRegistrationUsesTheAnnouncedCode) {
  launch();
  const std::string mobile = "13800138000";
  ASSERT_FALSE(result([&](auto block) { client().getMobileVerificationCodeWithMobile(mobile, 0, block); }).failed);
  // Reads the code the sandbox announced for this number. The check requires six characters.
  const std::string code = lastCodeFor(mobile);
  ASSERT_EQ(code.size(), 6u);

  struct Key {
    std::optional<std::string> key;
    std::optional<Error> error;
  };
  // A wrong code is refused; the announced one gives a key.
  const Key wrong = await<Key>([&](auto done) {
    // Picks a code that surely differs from the announced one: "111111" when the real code happens
    // to be "000000".
    client().getVerificationKeyWithMobile(mobile, code == "000000" ? "111111" : "000000", 0,
                                          [done](std::optional<std::string> k, const OptionalError& e) { done(Key{k, e}); });
  });
  EXPECT_TRUE(wrong.error);
  const Key key = await<Key>([&](auto done) {
    client().getVerificationKeyWithMobile(mobile, code, 0,
                                          [done](std::optional<std::string> k, const OptionalError& e) { done(Key{k, e}); });
  });
  ASSERT_TRUE(key.key) << (key.error ? describe(*key.error) : "");

  ASSERT_FALSE(
      result([&](auto block) { client().registerWithMobile(mobile, *key.key, "mobile-pw", "mobile-pw", block); }).failed);
  const UserOutcome loaded = loadUser();
  ASSERT_TRUE(loaded.user);
  // Mobile registration uses the number as the username.
  EXPECT_EQ(loaded.user->username, mobile);
  // The key is spent.
  EXPECT_TRUE(
      result([&](auto block) { client().registerWithMobile(mobile, *key.key, "mobile-pw", "mobile-pw", block); }).failed);
}

}  // namespace
}  // namespace lum::test
