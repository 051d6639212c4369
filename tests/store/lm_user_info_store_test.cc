// The user info store's core: persistence, the current account, the user
// record, sign-out, notifications with their threads, and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/keychain.h"
#include "lum/platform/log.h"
#include "lum/platform/user_defaults.h"
#include "store/store_fixture.h"

namespace lum {
namespace {

using test::makeUser;
using S = LMUserInfoStore;

// StoreTest supplies signIn, restart, the notification recorder_, the defaults file path, a temp
// directory and a clock.
class UserInfoStoreTest : public test::StoreTest {};

TEST_F(UserInfoStoreTest, StateSurvivesARestart) {
  signIn(7);
  LMPoints points;
  points.points = 120;
  ASSERT_TRUE(S::setUserPoints(points));
  ASSERT_TRUE(S::setDayMode(false));
  ASSERT_TRUE(S::setLanguageCode("ja"));

  // restart reloads the store from its file, so every value read after it came from disk.
  restart();
  EXPECT_EQ(S::getCurrentUserId(), 7);
  ASSERT_TRUE(S::getUser());
  EXPECT_EQ(S::getUser()->username, "user7");
  EXPECT_EQ(S::getUserPoints()->points, 120);
  EXPECT_FALSE(S::getDayMode());
  EXPECT_EQ(S::getLanguageCode(), "ja");
  EXPECT_TRUE(S::isCurrentUserExist());
}

TEST_F(UserInfoStoreTest, CorruptFileStartsEmptyAndIsMovedAside) {
  signIn(7);
  // Overwrites the defaults file with bytes that do not parse.
  std::ofstream(defaultsPath(), std::ios::binary | std::ios::trunc) << "garbage";
  LogCapture log;
  // The unreadable file is moved aside and logged, and the store starts empty rather than failing
  // to load.
  restart();
  EXPECT_FALSE(S::getCurrentUserId());
  EXPECT_TRUE(S::lumioDefaults().empty());
  EXPECT_TRUE(log.contains("moved to"));
  signIn(8);  // and it works again
  restart();
  EXPECT_EQ(S::getCurrentUserId(), 8);
}

TEST_F(UserInfoStoreTest, StoreUserNotificationsFollowTheCurrentAccount) {
  using Names = std::vector<std::string>;
  // Becoming current: the account change comes first.
  ASSERT_TRUE(S::storeUser(makeUser(1, "one"), true));
  // Becoming current posts the account change before the user update, and the update carries the
  // user under "kUser".
  EXPECT_EQ(recorder_.names(), (Names{LMUserAccountDidChangeNotification, LMCurrentUserDidUpdateNotification}));
  EXPECT_EQ(recorder_.deliveries()[1].userInfo["kUser"]["username"], "one");
  recorder_.clear();

  // Another account's record is stored quietly and leaves the current one.
  ASSERT_TRUE(S::storeUser(makeUser(2, "two")));
  EXPECT_TRUE(recorder_.names().empty());
  EXPECT_EQ(S::getUsername(), "one");
  EXPECT_EQ(S::allUsersInformation().size(), 2u);

  // The current account's record: an update only.
  ASSERT_TRUE(S::storeUser(makeUser(1, "uno")));
  EXPECT_EQ(recorder_.names(), (Names{LMCurrentUserDidUpdateNotification}));
  recorder_.clear();

  // The same id again writes but is no change of account.
  ASSERT_TRUE(S::setCurrentUserId(1));
  EXPECT_TRUE(recorder_.names().empty());
  ASSERT_TRUE(S::setCurrentUserId(2));
  EXPECT_EQ(recorder_.names(), (Names{LMUserAccountDidChangeNotification}));
  EXPECT_FALSE(S::setCurrentUserId(std::nullopt));

  LMUser anonymous;
  anonymous.username = "nobody";
  // A user without an id is refused even when asked to become current.
  EXPECT_FALSE(S::storeUser(anonymous, true));  // no id: no account to keep it under
}

TEST_F(UserInfoStoreTest, NotificationsReachTheMainThread) {
  // From the main thread: the account notifications at once, the others
  // only through the main queue.
  signIn(1);
  // On the main thread the account change and the user update arrive synchronously, so both are
  // there before any drain.
  EXPECT_EQ(recorder_.deliveries().size(), 2u);
  recorder_.clear();
  LCTeamMember member;
  member.checkin_rate = "90%";
  ASSERT_TRUE(S::setUserTeamMember(&member));
  ASSERT_TRUE(S::setCurrentVersionReleaseStatus(true));
  LMHelpFAQ faq;
  faq.title = "How?";
  ASSERT_TRUE(S::storeFAQList({faq}));
  // Team member, release status and FAQ updates go through the main queue and appear only after it
  // is drained.
  EXPECT_TRUE(recorder_.deliveries().empty());
  MainQueue::shared()->drain();
  EXPECT_EQ(recorder_.names(),
            (std::vector<std::string>{LMUserTeamMemberDidUpdateNotification,
                                      LMCurrentVersionStatusDidUpdateNotification, LMHelpFAQDidUpdateNoticiation}));
  recorder_.clear();

  // From another thread: nothing arrives there; everything on the main thread.
  std::thread([] {
    ASSERT_TRUE(S::storeUser(makeUser(2, "two"), true));
    ASSERT_TRUE(S::logoutThisUser());
  }).join();
  // Notifications caused on another thread are all deferred to the main queue: none arrive before
  // the drain, and each delivery reports the main thread.
  EXPECT_TRUE(recorder_.deliveries().empty());
  MainQueue::shared()->drain();
  std::vector<test::Delivery> deliveries = recorder_.deliveries();
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[0].name, LMUserAccountDidChangeNotification);
  EXPECT_EQ(deliveries[1].name, LMCurrentUserDidUpdateNotification);
  EXPECT_EQ(deliveries[2].name, LMUserAccountDidChangeNotification);
  for (const auto& d : deliveries) EXPECT_TRUE(d.onMainThread) << d.name;
}

// Sign-out clears the current id, the key-store token and cookies on the service's domain, but
// keeps per-account data under the id so signing back in restores it.
TEST_F(UserInfoStoreTest, SignOutKeepsAccountDataAndClearsTokensAndServiceCookies) {
  signIn(5);
  LMPoints points;
  points.points = 3;
  LumUserBadge badge;
  badge.title = "Early bird";
  LMPunchReminder reminder;
  reminder.hour = 21;
  ASSERT_TRUE(S::setUserPoints(points));
  ASSERT_TRUE(S::setUserBadges({badge}));
  ASSERT_TRUE(S::setPunchReminder(&reminder));
  ASSERT_TRUE(S::setWeiboAccessToken("weibo-secret"));
  ASSERT_TRUE(S::setWeiboExpiredDate(clock_->wallNow()));
  auto cookies = HTTPCookieStorage::shared();
  auto cookie = [](std::string name, std::string domain) {
    HTTPCookie c;
    c.name = std::move(name);
    c.value = "v";
    c.domain = std::move(domain);
    return c;
  };
  cookies->setCookie(cookie("auth_token", ".lumio.test"));
  cookies->setCookie(cookie("csrftoken", ".lumio.test"));
  cookies->setCookie(cookie("other", ".example.test"));
  recorder_.clear();

  LogCapture log;
  ASSERT_TRUE(S::logoutThisUser());
  EXPECT_TRUE(log.contains("user info store logout this user !"));
  EXPECT_EQ(recorder_.names(), (std::vector<std::string>{LMUserAccountDidChangeNotification}));
  EXPECT_FALSE(S::getCurrentUserId());
  EXPECT_FALSE(S::getCurrentUserInfo());
  EXPECT_FALSE(S::getUserPoints());
  // Per-account settings need a current user, so writing one while signed out returns false.
  EXPECT_FALSE(S::setLanguageCode("en"));  // signed out: nothing written
  EXPECT_FALSE(S::getWeiboAccessToken());
  EXPECT_FALSE(S::getWeiboExpiredDate());
  ASSERT_EQ(cookies->cookies().size(), 1u);
  EXPECT_EQ(cookies->cookies()[0].name, "other");

  // Choosing the account again brings back its points, badges, reminder and user record.
  ASSERT_TRUE(S::setCurrentUserId(5));
  EXPECT_EQ(S::getUserPoints()->points, 3);
  EXPECT_EQ(S::getUserBadges()->at(0).title, "Early bird");
  EXPECT_EQ(S::punchReminder()->hour, 21);
  EXPECT_EQ(S::getUsername(), "user5");
}

TEST_F(UserInfoStoreTest, WeiboTokenLivesInTheKeyStore) {
  ASSERT_TRUE(S::setWeiboAccessToken("2.00abcSECRET"));
  EXPECT_EQ(S::getWeiboAccessToken(), "2.00abcSECRET");
  EXPECT_EQ(Keychain::shared()->passwordForService(kWeiboTokenKeychainService, kWeiboTokenKeychainAccount),
            "2.00abcSECRET");
  std::ifstream in(defaultsPath(), std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("2.00abcSECRET"), std::string::npos);
  // A null token is refused rather than treated as removal.
  EXPECT_FALSE(S::setWeiboAccessToken(std::nullopt));

  // A token an earlier version kept in the defaults moves to the key store.
  ASSERT_TRUE(S::removeWeiboAccessToken());
  // A token under the old defaults key moves on first read: it is returned, removed from the
  // defaults, and still found after a restart.
  ASSERT_TRUE(S::updateLumioDefaults([](S::Dictionary& d) {
    d.insert_or_assign("kWeiboAccessToken", PropertyValue::data("legacy-token"));
    return true;
  }));
  EXPECT_EQ(S::getWeiboAccessToken(), "legacy-token");
  EXPECT_FALSE(S::lumioDefaults().contains("kWeiboAccessToken"));
  restart();
  EXPECT_EQ(S::getWeiboAccessToken(), "legacy-token");
}

// Two threads write different keys at once; after a restart every cached value and the last audio
// setting are present, so no write overwrote another's.
TEST_F(UserInfoStoreTest, ConcurrentWritersLoseNothing) {
  signIn(1);
  constexpr int kRounds = 40;
  std::thread appWide([] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_TRUE(S::cacheObject(int64_t{i}, "cache-" + std::to_string(i)));
    }
  });
  for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(S::setAudioSetting(i));
  appWide.join();
  restart();
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(S::cachedObjectWithKey("cache-" + std::to_string(i)), PropertyValue(int64_t{i})) << i;
  }
  // The main thread's last write was kRounds - 1, that is 39.
  EXPECT_EQ(S::getAudioSetting(), kRounds - 1);
  EXPECT_EQ(S::getUsername(), "user1");
}

TEST_F(UserInfoStoreTest, AccountSwitchNeverMovesOneAccountsDataUnderAnother) {
  ASSERT_TRUE(S::storeUser(makeUser(1, "one")));
  ASSERT_TRUE(S::storeUser(makeUser(2, "two")));
  ASSERT_TRUE(S::setCurrentUserId(1));
  std::atomic<bool> done{false};
  std::thread switcher([&] {
    for (int i = 0; i < 60; ++i) S::setCurrentUserId(i % 2 == 0 ? 2 : 1);
    done = true;
  });
  int writes = 0;
  // Keeps writing until the switcher finishes and at least 20 writes happened, so writes overlap
  // the switches.
  while (!done || writes < 20) {
    S::setAudioSetting(++writes);
  }
  switcher.join();
  // Each account still holds its own user record: no write carried one
  // account's dictionary over to the other.
  S::Dictionary users = S::allUsersInformation();
  for (int64_t id : {1, 2}) {
    const PropertyValue* info = &users.at(std::to_string(id));
    // Each account's record holds its user as JSON bytes under "kUser".
    std::optional<LMUser> user = LMUser::modelWithJSON(std::string_view(*info->find("kUser")->bytes())).takeModel();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->user_id, id);
  }
  // Drains the account-change notifications the switches posted.
  MainQueue::shared()->drain();
}

TEST_F(UserInfoStoreTest, FailedWritesAnswerNo) {
  signIn(1);
  // A regular file where the defaults folder should be makes every write fail.
  std::string blocker = temp_.file("blocked");
  std::ofstream(blocker) << "a file, not a folder";
  UserDefaults::setStandardUserDefaults(std::make_shared<UserDefaults>(blocker + "/standard.defaults"));
  recorder_.clear();
  EXPECT_FALSE(S::setCurrentUserId(9));
  EXPECT_FALSE(S::setDayMode(false));
  MainQueue::shared()->drain();
  // Failed writes answer false and post nothing, even after the main queue drains.
  EXPECT_TRUE(recorder_.names().empty());
}

TEST_F(UserInfoStoreTest, IdentityChecks) {
  // With nobody signed in, id 0 is not taken as the current user.
  EXPECT_FALSE(LMUser::isCurrentUserWithId(0));  // nobody signed in is nobody's id
  signIn(42);
  LMUser me = makeUser(42, "user42");
  LMUser other = makeUser(43, "x");
  LMUser noId;
  EXPECT_TRUE(LMUser::isCurrentUser(&me));
  EXPECT_FALSE(LMUser::isCurrentUser(&other));
  // A user without an id is never the current user, and neither is null.
  EXPECT_FALSE(LMUser::isCurrentUser(&noId));
  EXPECT_FALSE(LMUser::isCurrentUser(nullptr));
  EXPECT_TRUE(LMUser::isCurrentUserWithName("user42"));
  EXPECT_FALSE(LMUser::isCurrentUserWithName(std::nullopt));
  EXPECT_TRUE(LMUser::isCurrentUserWithLumId("lum42"));
  EXPECT_FALSE(LMUser::isCurrentUserWithLumId("lum43"));
}

}  // namespace
}  // namespace lum
