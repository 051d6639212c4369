// The credential utility and the event client against the local service
// sandbox over real HTTPS: registration, a remembered sign-in that survives a
// restart through the key store, sign-out; signed event batches that the
// logging host verifies and stores.
#include <gtest/gtest.h>

#include "integration/sandbox_fixture.h"
#include "lum/account/lm_account_utility.h"
#include "lum/account/lum_keychain_utility.h"
#include "lum/analytics/lm_analytics_manager.h"
#include "lum/analytics/lm_loglum_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_client_core_endpoints.h"
#include "lum/platform/notification_center.h"
#include "lum/store/lm_user_info_store.h"
#include "support/lumctl_run.h"

namespace lum::test {
namespace {

struct UserOutcome {
  std::optional<LMUser> user;
  std::optional<Error> error;
};

class SandboxAccountTest : public SandboxTest {
 protected:
  SandboxAccountTest() {
    root_["account"]["passwordKey"] = "integration-password-key";
    settings_.reset();
    settings_ = std::make_unique<ScopedSettings>(root_);
  }

  // The app's launch: its first read brings the CSRF cookie writes need.
  void launch() {
    const bool answered = await<bool>([](auto done) {
      LumAPIClient::sharedClient()->initWithBlock([done](int64_t, const OptionalError& e) { done(!e); });
    });
    ASSERT_TRUE(answered);
  }

  UserOutcome signUp(const std::string& username, const std::string& password) {
    return await<UserOutcome>([&](auto done) {
      LMAccountUtility::registerWithEmail(username + "@example.test", username, password, password,
                                          [done](const std::optional<LMUser>& u, const OptionalError& e) {
                                            done(UserOutcome{u, e});
                                          });
    });
  }

  UserOutcome signIn(const std::string& username, const std::string& password, bool remember) {
    return await<UserOutcome>([&](auto done) {
      LMAccountUtility::loginWithUsername(username, password, std::nullopt, remember,
                                          [done](const std::optional<LMUser>& u, const OptionalError& e) {
                                            done(UserOutcome{u, e});
                                          });
    });
  }

  std::string autoLogin() {
    return await<std::string>([](auto done) {
      LMAccountUtility::autoLoginSuccess([done] { done("success"); }, [done] { done("failure"); });
    });
  }

  bool signOut() {
    return await<bool>([](auto done) {
      LMAccountUtility::logoutWithBlock([done](bool failed, const OptionalError& e) { done(!failed && !e); });
    });
  }

  // Waits until the event client has nothing queued and nothing in flight.
  bool drained(const std::shared_ptr<LMLoglumClient>& client) {
    return MainQueue::shared()->runUntil(
        [&] {
          client->waitUntilIdle();
          return client->actions().empty() && client->uploadsInFlight() == 0;
        },
        std::chrono::seconds(30));
  }
};

TEST_F(SandboxAccountTest, RememberedSignInSurvivesRestartsUntilSignOut) {
  launch();
  const UserOutcome registered = signUp("ann", "correct horse");
  ASSERT_FALSE(registered.error) << describe(*registered.error);
  ASSERT_TRUE(registered.user && registered.user->user_id);
  const int64_t id = *registered.user->user_id;

  // A wrong password is the service's rejection: the remembered password goes.
  EXPECT_TRUE(signIn("ann", "wrong", true).error);
  EXPECT_TRUE(LumKeychainUtility::isAccountKeychainEmpty());
  EXPECT_TRUE(LumKeychainUtility::isTokenKeychainEmpty());

  // The failed sign-in signed the app out, which cleared the service's
  // cookies with the CSRF token; the app reads again before it writes.
  launch();
  const UserOutcome signedIn = signIn("ann", "correct horse", true);
  ASSERT_FALSE(signedIn.error) << describe(*signedIn.error);
  EXPECT_EQ(LumKeychainUtility::password(), "correct horse");
  ASSERT_TRUE(LumKeychainUtility::token());

  // A new start signs in by the stored token.
  restartApp();
  EXPECT_EQ(autoLogin(), "success");
  EXPECT_EQ(LMUserInfoStore::getCurrentUserId(), id);

  // A token the service no longer knows is dropped; the remembered password
  // signs in again and brings a new token.
  const std::string oldToken = *LumKeychainUtility::token();
  ASSERT_TRUE(LumKeychainUtility::saveToKeychainWithToken("forgotten-by-the-service"));
  restartApp();
  EXPECT_EQ(autoLogin(), "failure");
  EXPECT_TRUE(LumKeychainUtility::isTokenKeychainEmpty());
  restartApp();
  EXPECT_EQ(autoLogin(), "success");
  ASSERT_TRUE(LumKeychainUtility::token());
  EXPECT_NE(*LumKeychainUtility::token(), oldToken);

  int logoutNotices = 0;
  ScopedObserver observer(NotificationCenter::defaultCenter(), LMAccountDidLogoutNotification,
                          [&](const Notification&) { ++logoutNotices; });
  EXPECT_TRUE(signOut());
  EXPECT_EQ(logoutNotices, 1);
  EXPECT_FALSE(LMUserInfoStore::isCurrentUserExist());
  EXPECT_TRUE(LumKeychainUtility::isTokenKeychainEmpty());
  EXPECT_TRUE(LumKeychainUtility::isAccountKeychainEmpty());

  restartApp();
  EXPECT_EQ(autoLogin(), "failure");
}

TEST_F(SandboxAccountTest, LumctlSignsInFromAFreshStoreAndAfterAFailedSignIn) {
  launch();
  ASSERT_FALSE(signUp("ann", "correct horse").error);

  // lumctl keeps its own files, as a second app on the device would.
  TempDir toolDir;
  Json overrides = sandbox_->librarySettings();
  overrides["account"]["passwordKey"] = "integration-password-key";
  const std::string settings = writeLumctlSettings(toolDir, overrides);

  const std::string coins = "--settings " + settings + " coins --user ann --password ";
  // The first sign-in of a tool with no cookies yet.
  const ToolRun first = runLumctl(coins + "'correct horse'", true);
  EXPECT_EQ(first.status, 0) << first.out;
  // A wrong password signs the tool out, clearing the service's cookies
  // with the CSRF token; the next sign-in must still get through.
  const ToolRun wrong = runLumctl(coins + "wrong", true);
  EXPECT_EQ(wrong.status, 1) << wrong.out;
  EXPECT_NE(wrong.out.find("用户名或密码错误"), std::string::npos) << wrong.out;
  const ToolRun again = runLumctl(coins + "'correct horse'", true);
  EXPECT_EQ(again.status, 0) << again.out;
}

TEST_F(SandboxAccountTest, SignedEventBatchesAreVerifiedAndStored) {
  ASSERT_TRUE(LMAnalyticsManager::setupLoglumFromSettings());
  const auto client = LMLoglumClient::sharedClient();
  ASSERT_TRUE(client);
  // Values that would add or override form fields if they were not encoded.
  for (int i = 0; i < 24; ++i) {
    LMAnalyticsManager::trackAppTraceWithScreen("Reader", "open", "b" + std::to_string(i) + "&app_key=x+y%26", false);
  }
  LMAnalyticsManager::trackAppTraceWithScreen("Reader", "close", "done", true);
  ASSERT_TRUE(drained(client));
  EXPECT_EQ(sandbox_->eventCount(), 25);
}

TEST_F(SandboxAccountTest, BatchesWithAWrongSignatureAreRefusedAndDropped) {
  LMAnalyticsManager::setupLoglumAppKey(root_["loglum"]["appKey"].get<std::string>(), "not-the-secret");
  const auto client = LMLoglumClient::sharedClient();
  ASSERT_TRUE(client);
  for (int i = 0; i < 3; ++i) LMAnalyticsManager::trackAction("read", Json{{"i", i}}, i == 2);
  ASSERT_TRUE(drained(client));
  EXPECT_EQ(sandbox_->eventCount(), 0);
}

}  // namespace
}  // namespace lum::test
