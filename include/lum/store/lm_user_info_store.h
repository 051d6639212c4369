// LMUserInfoStore: the one persisted store of the signed-in user's state and
// of a few app-wide flags. It has no instances; every operation is a class
// function.
//
// Persistence: one dictionary under "com.lumio.defaults" in the standard
// defaults store (lum/platform/user_defaults.h). Inside it, "kUsersInformation"
// maps each account that ever signed in on the device (its id as a decimal
// string) to that account's dictionary, and "kCurrentUseId" names the current
// account. Per-account data is never deleted: sign-out only removes
// "kCurrentUseId". Records are kept either as the JSON text of their json()
// or as keyed archives (lum/platform/keyed_archiver.h), fixed per key. The
// Weibo access token is a secret and lives in the key store
// (lum/platform/keychain.h), not in the defaults file.
//
// Every setter returns whether its change reached the disk; a setter that
// writes nothing (no current account, a missing value) returns false.
//
// Thread safety: any thread may call any function. Every read-modify-write
// of the dictionary runs under one lock, so concurrent writers never lose
// each other's changes, and a per-account write goes to the account that was
// current when it started, even if the account switches meanwhile.
// Notifications are posted after the lock is released, always reaching
// observers on the main thread: "LMUserAccountDidChangeNotification" and
// "LMCurrentUserDidUpdateNotification" at once when the write ran on the main
// thread, else through the main queue; the others always through the main
// queue. Completion handlers run on the calling thread, outside the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/model/applets/lm_applet_status.h"
#include "lum/model/app/lum_soup.h"
#include "lum/model/community/lc_forum.h"
#include "lum/model/community/lc_team_member.h"
#include "lum/model/help/lm_help_faq.h"
#include "lum/model/notification/lum_user_badge.h"
#include "lum/model/plan/lm_session_date.h"
#include "lum/model/punch/lm_punch_reminder.h"
#include "lum/model/punch/lum_wechat_reminder.h"
#include "lum/model/purchase/lm_balance.h"
#include "lum/model/purchase/lm_points.h"
#include "lum/model/user/lm_user.h"
#include "lum/platform/clock.h"
#include "lum/platform/property_value.h"

namespace lum {

inline constexpr const char* kLumioDefaultsKey = "com.lumio.defaults";

inline constexpr const char* LMUserAccountDidChangeNotification = "LMUserAccountDidChangeNotification";
inline constexpr const char* LMCurrentUserDidUpdateNotification = "LMCurrentUserDidUpdateNotification";
inline constexpr const char* LMCurrentVersionStatusDidUpdateNotification =
    "LMCurrentVersionStatusDidUpdateNotification";
inline constexpr const char* LMHelpFAQDidUpdateNoticiation = "LMHelpFAQDidUpdateNoticiation";
inline constexpr const char* LMUserTeamMemberDidUpdateNotification = "LMUserTeamMemberDidUpdateNotification";

// The key-store item that holds the Weibo access token.
inline constexpr const char* kWeiboTokenKeychainService = "com.lumio.weibo";
inline constexpr const char* kWeiboTokenKeychainAccount = "accessToken";

class LMUserInfoStore {
 public:
  using Dictionary = PropertyValue::Dictionary;
  // (collinsUpdate, rootsUpdate, affixesUpdate)
  using AppletsUpdateHandler = std::function<void(bool, bool, bool)>;
  using AppletsStatusMap = std::map<std::string, LMAppletStatus>;  // by code name

  LMUserInfoStore() = delete;

  // ---- Core
  // The defaults dictionary; empty when none is stored.
  static Dictionary lumioDefaults();
  // Replaces the whole dictionary. Prefer updateLumioDefaults(), which cannot
  // overwrite a concurrent change.
  static bool synchronizeLumioDefaults(const Dictionary& defaults);
  // Runs `change` on the current dictionary under the store's lock and writes
  // the result when `change` returns true. `change` must not call the store.
  static bool updateLumioDefaults(const std::function<bool(Dictionary&)>& change);

  static Dictionary allUsersInformation();
  static bool storeAllUsersInformation(const Dictionary& usersInformation);

  static std::optional<int64_t> getCurrentUserId();
  // Makes `userId` the current account; posts the account change when it
  // differs from the previous one. Nothing gives false.
  static bool setCurrentUserId(std::optional<int64_t> userId);
  // The current account's dictionary (empty when it has none yet); nothing
  // when signed out.
  static std::optional<Dictionary> getCurrentUserInfo();
  static bool storeCurrentUserInfo(const Dictionary& userInfo);
  // Runs `change` on the current account's dictionary under the store's lock
  // and writes it when `change` returns true, so a concurrent change of
  // another key is never lost. Signed out: nothing runs, false.
  // `change` must not call the store.
  static bool updateCurrentUserInfo(const std::function<bool(Dictionary&)>& change);
  static bool isCurrentUserExist();

  static bool storeUser(const LMUser& user);
  // Stores `user` under its own account. With `setCurrentUserId` it also
  // becomes the current account. Posts the user update when the stored user
  // is (or becomes) the current one.
  static bool storeUser(const LMUser& user, bool setCurrentUserId);
  static std::optional<LMUser> getUser();
  static std::optional<std::string> getUsername();
  static std::optional<std::string> getNickname();
  static std::optional<std::string> getAvatar();
  static std::optional<std::string> getLumUserId();  // user_id_str

  // Signs out: forgets the Weibo token and its expiry, deletes the cookies of
  // the service cookie domain ("/service/cookieDomain"), and removes the
  // current account id (the account's own data stays).
  static bool logoutThisUser();

  // ---- App-wide values
  static std::optional<PropertyValue> localFlexVersion();
  static bool setLocalFlexVersion(const std::optional<PropertyValue>& version);  // nothing removes
  static bool removeLocalFlexVersion();
  static std::optional<std::string> punchWebviewURL();
  static bool setPunchWebviewURL(const std::optional<std::string>& url);  // nothing or "" writes nothing

  static bool isCurrentVersionReleased();
  static bool setCurrentVersionReleaseStatus(bool released);
  static bool getDayMode();  // true when never set
  static bool setDayMode(bool dayMode);

  static std::optional<std::vector<LCForum>> forumsFromCache();  // nothing when absent or empty
  static bool cacheForums(const std::vector<LCForum>& forums);
  static bool isWordTranslationHintRendered();
  static bool renderedWordTranslationHint();

  static std::optional<LumSoup> latestSoup();
  static bool updateSoup(const LumSoup* soup);  // nullptr removes the cached quote

  // Any value under a caller's own key, as a keyed archive. The store's own
  // keys and the empty key are refused.
  static std::optional<PropertyValue> cachedObjectWithKey(std::string_view key);
  static bool cacheObject(const PropertyValue& object, std::string_view withKey);

  static bool isFAQListExpired();
  // Stores the list with an expiry seven days ahead.
  static bool storeFAQList(const std::vector<LMHelpFAQ>& list);
  static std::vector<LMHelpFAQ> getFAQList();
  static std::optional<LMHelpFAQ> anyHelpFAQ();  // nothing when the list is empty

  static std::optional<std::string> getWeiboAccessToken();
  static bool setWeiboAccessToken(const std::optional<std::string>& token);
  static bool removeWeiboAccessToken();
  static std::optional<WallTime> getWeiboExpiredDate();
  static bool setWeiboExpiredDate(const std::optional<WallTime>& date);
  static bool removeWeiboExpiredDate();

  // ---- Per-account values (signed out: getters give their empty value,
  // setters write nothing and give false)
  // Whether logToday() ran on today's local day of the device's time zone.
  static bool isTodayLogged();
  static bool logToday();

  static std::optional<LMPoints> getUserPoints();
  static bool setUserPoints(const LMPoints& points);
  static std::optional<std::vector<LumUserBadge>> getUserBadges();  // nothing when absent or empty
  static bool setUserBadges(const std::vector<LumUserBadge>& badges);
  static std::optional<LCTeamMember> getUserTeamMember();
  static bool setUserTeamMember(const LCTeamMember* member);  // nullptr removes

  static bool getRemenberPWDSetting();
  static bool setRemenberPWDSetting(bool remember);
  static bool getShowloginSetting();
  static bool setShowloginSetting(bool show);
  static int64_t getAudioSetting();
  static bool setAudioSetting(int64_t setting);

  static int64_t getRateAlertTimes();
  static bool setRateAlertTimes(int64_t times);  // 2 also forgets the alert date
  static std::optional<std::string> getRateAlertDate();
  static bool setRateAlertDate();  // today, "yyyyMMdd"
  static std::optional<std::string> getRateVersion();
  static bool setRateVersion(const std::optional<std::string>& version);
  static std::optional<std::string> getLanguageCode();
  static bool setLanguageCode(const std::optional<std::string>& code);

  // The study day kept for the session-date logic ("kSessionDate").
  static std::optional<std::string> getSessionDate();
  static bool setSessionDate(const std::optional<std::string>& sessionDate);
  static bool clearSessionDate();
  static std::optional<LMSessionDate> cachedSessionDate();
  static bool cacheSessionDate(const LMSessionDate& sessionDate);

  static std::optional<LMPunchReminder> punchReminder();
  static bool setPunchReminder(const LMPunchReminder* reminder);  // nullptr removes
  static std::optional<LumWechatReminder> wechatReminder();
  static bool setWechatReminder(const LumWechatReminder* reminder);  // nullptr removes

  static double currentBalance();  // 0 when none is stored
  static bool setBalance(const LMBalance* balance);  // nullptr writes nothing

  // Purchases awaiting the service's confirmation, by transaction id:
  // {"callback": ..., "params": ..., "receiptId": "<decimal>"}.
  static bool addPurchase(const std::optional<PropertyValue>& params, const std::optional<PropertyValue>& callback,
                          const std::optional<std::string>& transaction, std::optional<int64_t> receiptId);
  static bool deletePurchaseForTransaction(const std::optional<std::string>& transaction);
  static bool deletePurchaseForReceiptId(std::optional<int64_t> receiptId);
  static std::optional<Dictionary> getPurchases();
  static std::optional<Dictionary> purchaseForReceiptId(std::optional<int64_t> receiptId);
  static std::optional<std::string> transactionIdForReceiptId(std::optional<int64_t> receiptId);

  static bool studyRoomCreated();
  static bool setStudyRoomCreated(bool created);
  static bool timeMachineCreated();
  static bool setTimeMachineCreated(bool created);

  // ---- Applet statuses ("roots", "collins", "affixes" matter)
  static AppletsStatusMap appletsStatus();
  static bool hasAppletsStatuses();
  // Whether `status` changes what the stored statuses say about its applet.
  static bool shouldAppletUpdate(const LMAppletStatus& status);
  // Replaces every stored status; tells `completionHandler` which applets
  // changed before storing. Returns whether any did.
  static bool storeAppletsStatuses(const std::vector<LMAppletStatus>& statuses,
                                   const AppletsUpdateHandler& completionHandler);
  // Merges one status into the stored ones; returns the write result.
  static bool storeAppletStatus(const LMAppletStatus& status, const AppletsUpdateHandler& completionHandler);
  // Hook run after the statuses are handled; it only logs.
  static void collinsUpdate(bool collinsUpdate, bool rootsUpdate, bool affixesUpdate);
};

}  // namespace lum
