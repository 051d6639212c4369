// The user info store's values: days in the device's time zone, the FAQ
// list, applet statuses, purchases, archives and the app-wide flags.
#include <gtest/gtest.h>

#include "lum/platform/keyed_archiver.h"
#include "lum/platform/log.h"
#include "store/store_fixture.h"

namespace lum {
namespace {

using namespace std::chrono_literals;
using S = LMUserInfoStore;

// Each test starts with account 1 signed in, on the fixture's manual clock at one minute to
// midnight in Tokyo.
class UserInfoStoreValuesTest : public test::StoreTest {
 protected:
  void SetUp() override { signIn(1); }
};

TEST_F(UserInfoStoreValuesTest, TodayIsTheDeviceZonesLocalDay) {
  // 23:59 in Tokyo.
  ASSERT_TRUE(S::logToday());
  EXPECT_TRUE(S::isTodayLogged());
  clock_->advance(2min);  // 00:01 the next day in Tokyo
  // The log was made on the 14th; after the advance the Tokyo day is the 15th, so the earlier log
  // no longer counts.
  EXPECT_FALSE(S::isTodayLogged());
  ASSERT_TRUE(S::logToday());
  EXPECT_TRUE(S::isTodayLogged());
  {
    // The same instant is still the previous day in New York.
    ScopedDeviceTimeZone newYork("America/New_York");
    // In New York this instant is still the 14th, so the log made on the Tokyo 15th does not
    // match.
    EXPECT_FALSE(S::isTodayLogged());
  }
  ASSERT_TRUE(S::setRateAlertDate());
  // The stored date follows the Tokyo day, the 15th, although UTC is still on the 14th, and it
  // uses a compact digit form, unlike the dashed FAQ expiry.
  EXPECT_EQ(S::getRateAlertDate(), "20231115");
}

TEST_F(UserInfoStoreValuesTest, FAQListExpiresAtTheStartOfTheSeventhDay) {
  // With nothing stored, the list counts as expired.
  EXPECT_TRUE(S::isFAQListExpired());
  EXPECT_FALSE(S::anyHelpFAQ());  // empty list: nothing, no crash
  // An empty list is refused rather than stored.
  EXPECT_FALSE(S::storeFAQList({}));

  LMHelpFAQ a, b;
  a.title = "A";
  b.title = "B";
  clock_->advance(2min);  // stored at 00:01 on the 15th, Tokyo
  ASSERT_TRUE(S::storeFAQList({a, b}));
  // Stored on the 15th, the list expires on the 22nd, seven days later, kept as a dashed date
  // under an app-wide key.
  EXPECT_EQ(S::lumioDefaults().at("kHelpFAQExpiredDate"), PropertyValue("2023-11-22"));
  EXPECT_EQ(S::getFAQList().size(), 2u);
  std::optional<LMHelpFAQ> any = S::anyHelpFAQ();
  ASSERT_TRUE(any);
  // Either entry may come back, so both titles are accepted.
  EXPECT_TRUE(any->title == "A" || any->title == "B");

  // Seven days after the start is 23:59 on the 21st, one minute before the stored expiry day
  // begins.
  clock_->setWallTime(test::kTokyoOneMinuteToMidnight + std::chrono::hours(24 * 7));  // 21st, 23:59
  EXPECT_FALSE(S::isFAQListExpired());
  clock_->advance(2min);  // 22nd, 00:01
  EXPECT_TRUE(S::isFAQListExpired());
}

LMAppletStatus applet(const char* code, int64_t state) {
  LMAppletStatus status;
  status.code_name = code;
  status.state = state;
  return status;
}

TEST_F(UserInfoStoreValuesTest, StoringAllAppletStatusesCallsTheBlockThenStoresThenCallsTheHook) {
  // The first store for the account reports no update, so it returns false even without a block.
  ASSERT_FALSE(S::storeAppletsStatuses({applet("roots", 0)}, nullptr));
  std::vector<std::string> events;
  // The hook writes its log line; the sink looks at the store at that moment.
  Log::setSink([&](std::string_view line) {
    // The sink runs inside the store's logging, so the size it reads is the store's content at the
    // moment the hook fires.
    if (line == "LMUserInfoStore called") events.push_back("hook sees " + std::to_string(S::appletsStatus().size()));
  });
  EXPECT_TRUE(S::storeAppletsStatuses({applet("roots", 2), applet("collins", 1)}, [&](bool, bool roots, bool) {
    // The block runs before the new list is saved: it still sees the single roots entry from the
    // first store, and roots is reported as changed.
    events.push_back("block sees " + std::to_string(S::appletsStatus().size()) + (roots ? " roots" : ""));
  }));
  Log::setSink(nullptr);
  // The order proves block, then store, then hook: the block saw 1 entry and the hook saw 2.
  EXPECT_EQ(events, (std::vector<std::string>{"block sees 1 roots", "hook sees 2"}));
  EXPECT_EQ(S::appletsStatus().size(), 2u);
}

TEST_F(UserInfoStoreValuesTest, AppletUpdatesAreReportedAgainstTheStoredStatuses) {
  struct Call {
    bool collins, roots, affixes;
  };
  std::vector<Call> calls;
  auto handler = [&](bool c, bool r, bool a) { calls.push_back({c, r, a}); };

  // First store on a fresh account: nothing counts as an update.
  EXPECT_FALSE(S::storeAppletsStatuses({applet("roots", 0), applet("collins", 1)}, handler));
  ASSERT_EQ(calls.size(), 1u);
  // On the first store all three flags are false, and the block is still called.
  EXPECT_FALSE(calls[0].collins || calls[0].roots || calls[0].affixes);
  EXPECT_TRUE(S::hasAppletsStatuses());

  // Roots became available; collins unchanged; affixes new but unavailable.
  EXPECT_TRUE(S::storeAppletsStatuses({applet("roots", 2), applet("collins", 1), applet("affixes", 0)}, handler));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].roots);
  EXPECT_FALSE(calls[1].collins);
  EXPECT_FALSE(calls[1].affixes);

  // Collins switched off: reported whether or not it is available now.
  EXPECT_TRUE(S::shouldAppletUpdate(applet("collins", 3)));
  EXPECT_TRUE(S::shouldAppletUpdate(applet("oxford", 1)));  // not stored, available
  EXPECT_FALSE(S::shouldAppletUpdate(applet("oxford", 0)));

  // One status merges into the others.
  LogCapture log;
  // Oxford is new and available, so the single store reports an update and writes the hook's log
  // line, like a full store.
  EXPECT_TRUE(S::storeAppletStatus(applet("oxford", 1), handler));
  EXPECT_TRUE(log.contains("LMUserInfoStore called"));
  S::AppletsStatusMap stored = S::appletsStatus();
  // Roots, collins, affixes and oxford: the merge keeps the three earlier entries.
  EXPECT_EQ(stored.size(), 4u);
  // Roots keeps the state 2 from the second full store.
  EXPECT_TRUE(stored.at("roots").available());

  // A full store drops applets missing from the list.
  S::storeAppletsStatuses({applet("roots", 1)}, nullptr);
  // Only roots remains; the other three entries were dropped.
  EXPECT_EQ(S::appletsStatus().size(), 1u);
}

TEST_F(UserInfoStoreValuesTest, PurchasesAwaitingConfirmation) {
  PropertyValue params(S::Dictionary{{"product", "coins_60"}});
  // A missing or empty transaction id, or missing parameters, is refused, and nothing is stored.
  EXPECT_FALSE(S::addPurchase(params, "cb", std::nullopt, 1));
  EXPECT_FALSE(S::addPurchase(params, "cb", "", 1));
  EXPECT_FALSE(S::addPurchase(std::nullopt, "cb", "t1", 1));
  EXPECT_FALSE(S::getPurchases());
  EXPECT_FALSE(S::purchaseForReceiptId(1));

  ASSERT_TRUE(S::addPurchase(params, "cb-b", "t-b", 77));
  ASSERT_TRUE(S::addPurchase(params, "cb-a", "t-a", 77));
  ASSERT_TRUE(S::addPurchase(params, "cb-c", "t-c", std::nullopt));
  EXPECT_EQ(S::getPurchases()->size(), 3u);
  // Two purchases share receipt 77; the lookup returns the one whose transaction id sorts first,
  // so t-a wins although it was added after t-b.
  EXPECT_EQ(S::transactionIdForReceiptId(77), "t-a");  // first in key order
  EXPECT_EQ(S::purchaseForReceiptId(77)->at("callback"), PropertyValue("cb-a"));
  EXPECT_FALSE(S::transactionIdForReceiptId(78));
  EXPECT_FALSE(S::transactionIdForReceiptId(std::nullopt));

  // Deleting by receipt removes both purchases with receipt 77, leaving 1 of the 3.
  ASSERT_TRUE(S::deletePurchaseForReceiptId(77));
  EXPECT_EQ(S::getPurchases()->size(), 1u);
  // The remaining purchase has no receipt id, so it can only be reached through its transaction.
  ASSERT_TRUE(S::deletePurchaseForTransaction("t-c"));
  EXPECT_TRUE(S::getPurchases()->empty());
  EXPECT_FALSE(S::deletePurchaseForTransaction(std::nullopt));
}

TEST_F(UserInfoStoreValuesTest, ArchivedValuesAndGarbage) {
  // Caller objects round trip; the store's own keys are refused.
  PropertyValue object(S::Dictionary{{"flag", true}, {"when", clock_->wallNow()}});
  ASSERT_TRUE(S::cacheObject(object, "my.key"));
  EXPECT_EQ(S::cachedObjectWithKey("my.key"), object);
  // kCurrentUseId is one of the store's own keys; after the refusal the signed-in id is still 1,
  // as the next checks show.
  EXPECT_FALSE(S::cacheObject(object, "kCurrentUseId"));
  EXPECT_FALSE(S::cacheObject(object, ""));
  EXPECT_EQ(S::getCurrentUserId(), 1);

  LumSoup soup;
  soup.received = Json{{"quote", "Carpe diem"}, {"author", nullptr}};
  ASSERT_TRUE(S::updateSoup(&soup));
  ASSERT_TRUE(S::latestSoup());
  EXPECT_EQ(S::latestSoup()->json(), soup.received);
  // A soup with nothing received has nothing to keep, so it is refused.
  EXPECT_FALSE(S::updateSoup(std::make_unique<LumSoup>().get()));  // nothing to keep
  // Null clears the stored soup, and the call succeeds.
  ASSERT_TRUE(S::updateSoup(nullptr));
  EXPECT_FALSE(S::latestSoup());

  EXPECT_EQ(S::currentBalance(), 0);
  LMBalance balance;
  balance.balance = 25;
  ASSERT_TRUE(S::setBalance(&balance));
  EXPECT_EQ(S::currentBalance(), 25);
  // Unlike the soup, a null balance is refused.
  EXPECT_FALSE(S::setBalance(nullptr));

  LumWechatReminder wechat;
  wechat.time_point = 1260;
  wechat.is_enable = true;
  ASSERT_TRUE(S::setWechatReminder(&wechat));
  EXPECT_EQ(S::wechatReminder()->time_point, 1260);

  // Values that do not decode read as nothing (0 for the balance), logged.
  ASSERT_TRUE(S::updateLumioDefaults([](S::Dictionary& d) {
    d.insert_or_assign("my.key", PropertyValue::data("not an archive"));
    d.insert_or_assign("kSoup", PropertyValue::data("LUMK\x01J"));
    // Per-user values sit in user 1's entry under kUsersInformation.
    PropertyValue& info = d.at("kUsersInformation").mutableDictionary().at("1");
    info.set("kBalance", PropertyValue::data("garbage"));
    // The reminder holds a string where data is expected: a type mismatch, not bad bytes.
    info.set("kWechatReminderKey", "a string, not data");
    info.set("kPoints", PropertyValue::data("{not json"));
    return true;
  }));
  LogCapture log;
  EXPECT_FALSE(S::cachedObjectWithKey("my.key"));
  EXPECT_FALSE(S::latestSoup());
  EXPECT_EQ(S::currentBalance(), 0);
  EXPECT_FALSE(S::wechatReminder());
  EXPECT_FALSE(S::getUserPoints());
  // At least one of the failures is logged with the words keyed archive.
  EXPECT_TRUE(log.contains("keyed archive"));
}

TEST_F(UserInfoStoreValuesTest, AppWideValues) {
  // Day mode reads as on before anything is stored.
  EXPECT_TRUE(S::getDayMode());  // fresh install
  EXPECT_FALSE(S::isWordTranslationHintRendered());
  ASSERT_TRUE(S::renderedWordTranslationHint());
  EXPECT_TRUE(S::isWordTranslationHintRendered());

  // Empty or missing URLs are refused.
  EXPECT_FALSE(S::setPunchWebviewURL(""));
  EXPECT_FALSE(S::setPunchWebviewURL(std::nullopt));
  ASSERT_TRUE(S::setPunchWebviewURL("https://www.lumio.test/checkin"));
  EXPECT_EQ(S::punchWebviewURL(), "https://www.lumio.test/checkin");

  // The older key moves to the new one on read.
  ASSERT_TRUE(S::updateLumioDefaults([](S::Dictionary& d) {
    d.insert_or_assign("kPunchWebviewFlexVersion", int64_t{12});
    return true;
  }));
  EXPECT_EQ(S::localFlexVersion(), PropertyValue(int64_t{12}));
  // The read moved the value: the old key is gone and the new key holds 12.
  EXPECT_FALSE(S::lumioDefaults().contains("kPunchWebviewFlexVersion"));
  EXPECT_EQ(S::lumioDefaults().at("kLocalFlexVersion"), PropertyValue(int64_t{12}));
  // Storing nothing clears the version, and the write succeeds.
  ASSERT_TRUE(S::setLocalFlexVersion(std::nullopt));
  EXPECT_FALSE(S::localFlexVersion());

  LCForum forum;
  forum.title = "Square";
  forum.slug = "quora";
  EXPECT_FALSE(S::forumsFromCache());
  // An empty forum list is refused.
  EXPECT_FALSE(S::cacheForums({}));
  ASSERT_TRUE(S::cacheForums({forum}));
  ASSERT_TRUE(S::forumsFromCache());
  // Posting reads as off for a forum built with only a title and a slug.
  EXPECT_FALSE(S::forumsFromCache()->at(0).isPostEnable());
}

TEST_F(UserInfoStoreValuesTest, ReleaseStatusOfTheRunningVersion) {
  EXPECT_FALSE(S::isCurrentVersionReleased());  // nothing stored
  ASSERT_TRUE(S::setCurrentVersionReleaseStatus(true));
  EXPECT_TRUE(S::isCurrentVersionReleased());
  // kDebugInReviewOn overrides a stored released status.
  ASSERT_TRUE(S::updateLumioDefaults([](S::Dictionary& d) {
    d.insert_or_assign("kDebugInReviewOn", true);
    return true;
  }));
  EXPECT_FALSE(S::isCurrentVersionReleased());

  // A status stored by another version does not count.
  Json root = test::baseSettings(temp_.file("data"));
  root["app"]["shortVersion"] = "2.2";
  Settings::install(std::make_shared<const Settings>(root));
  // The lambda returns true only when the override key was there to remove.
  ASSERT_TRUE(S::updateLumioDefaults([](S::Dictionary& d) { return d.erase("kDebugInReviewOn") == 1; }));
  // Under version 2.2, the status stored earlier is ignored.
  EXPECT_FALSE(S::isCurrentVersionReleased());
  root["app"]["bundleIdentifier"] = "com.lumio.lexio.inhouse";
  Settings::install(std::make_shared<const Settings>(root));
  // With this bundle identifier the status reads as released, even though it was stored under
  // another version.
  EXPECT_TRUE(S::isCurrentVersionReleased());
}

TEST_F(UserInfoStoreValuesTest, PerAccountSettings) {
  // Per-account settings start off, and the audio setting starts at 0.
  EXPECT_FALSE(S::getRemenberPWDSetting());
  EXPECT_EQ(S::getAudioSetting(), 0);
  ASSERT_TRUE(S::setRemenberPWDSetting(true));
  ASSERT_TRUE(S::setShowloginSetting(true));
  ASSERT_TRUE(S::setStudyRoomCreated(true));
  EXPECT_TRUE(S::getRemenberPWDSetting() && S::getShowloginSetting() && S::studyRoomCreated());
  EXPECT_FALSE(S::timeMachineCreated());

  ASSERT_TRUE(S::setRateAlertDate());
  ASSERT_TRUE(S::setRateAlertTimes(1));
  // After one prompt, the date is kept.
  EXPECT_TRUE(S::getRateAlertDate());
  ASSERT_TRUE(S::setRateAlertTimes(2));  // the second prompt forgets the date
  EXPECT_EQ(S::getRateAlertTimes(), 2);
  EXPECT_FALSE(S::getRateAlertDate());
  // A missing rate version is refused.
  EXPECT_FALSE(S::setRateVersion(std::nullopt));

  // A missing session date is refused.
  EXPECT_FALSE(S::setSessionDate(std::nullopt));
  ASSERT_TRUE(S::setSessionDate("2023-11-14"));
  EXPECT_EQ(S::getSessionDate(), "2023-11-14");
  // Clearing succeeds and leaves no date.
  ASSERT_TRUE(S::clearSessionDate());
  EXPECT_FALSE(S::getSessionDate());
  LMSessionDate date;
  date.session_date = "2023-11-14";
  date.token = "tok";
  date.channels = Json::array({"web"});
  ASSERT_TRUE(S::cacheSessionDate(date));
  // The cached session date round-trips with its token and channels.
  EXPECT_EQ(S::cachedSessionDate()->json(), date.json());

  // Team membership: stored, removed, each posting its update.
  LCTeamMember member;
  member.rank = 3;
  ASSERT_TRUE(S::setUserTeamMember(&member));
  EXPECT_EQ(S::getUserTeamMember()->rank, 3);
  // Null removes the membership, and the call succeeds.
  ASSERT_TRUE(S::setUserTeamMember(nullptr));
  EXPECT_FALSE(S::getUserTeamMember());
  // An empty badge list is refused.
  EXPECT_FALSE(S::setUserBadges({}));
}

}  // namespace
}  // namespace lum
