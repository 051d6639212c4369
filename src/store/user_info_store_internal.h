// Shared pieces of the user info store: its keys, the lock that serialises
// every read-modify-write, the record encodings, notifications and dates.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/clock.h"
#include "lum/platform/json.h"
#include "lum/platform/keyed_archiver.h"
#include "lum/platform/mutex.h"
#include "lum/platform/property_value.h"

namespace lum::store_detail {

using Dictionary = PropertyValue::Dictionary;

// Keys of the defaults dictionary.
inline constexpr const char* kUsersInformation = "kUsersInformation";
inline constexpr const char* kCurrentUseId = "kCurrentUseId";
inline constexpr const char* kLocalFlexVersion = "kLocalFlexVersion";
inline constexpr const char* kPunchWebviewFlexVersion = "kPunchWebviewFlexVersion";
inline constexpr const char* kPunchWebviewURL = "keyNamePunchWebview";
inline constexpr const char* kAppStatus = "kAppStatus";
inline constexpr const char* kCurrentVersion = "kCurrentVersion";
inline constexpr const char* kReleased = "kReleased";
inline constexpr const char* kDayMode = "kDayMode";
inline constexpr const char* kForums = "kForums";
inline constexpr const char* kWordTranslationHintRendered = "kWordTranslationHintRendered";
inline constexpr const char* kSoup = "kSoup";
inline constexpr const char* kHelpFAQList = "kHelpFAQList";
inline constexpr const char* kHelpFAQExpiredDate = "kHelpFAQExpiredDate";
inline constexpr const char* kWeiboAccessToken = "kWeiboAccessToken";  // only read, to move it to the key store
inline constexpr const char* kWeiboExpiredDate = "kWeiboExpiredDate";
inline constexpr const char* kDebugInReviewOn = "kDebugInReviewOn";

// Keys of a per-account dictionary.
inline constexpr const char* kUser = "kUser";
inline constexpr const char* kAppletsStatuses = "kAppletsStatuses";
inline constexpr const char* kMeasurementSessionDate = "kMeasurementSessionDate";
inline constexpr const char* kPoints = "kPoints";
inline constexpr const char* kBadges = "kBadges";
inline constexpr const char* kTeamMember = "kTeamMember";
inline constexpr const char* kRemember = "kRemember";
inline constexpr const char* kShowLogin = "showLogin";
inline constexpr const char* kAudioKey = "kAudioKey";
inline constexpr const char* kRateAlertTimes = "kRateAlertTimes";
inline constexpr const char* kRateAlertDate = "kRateAlertDate";
inline constexpr const char* kRateAlertVersion = "kRateAlertVersion";
inline constexpr const char* kLanguageCode = "kLanguageCode";
inline constexpr const char* kSessionDate = "kSessionDate";
inline constexpr const char* kCachedSessionDate = "kCachedSessionDate";
// The key-store service of the cached study day's check-in token (account:
// the account's id).
inline constexpr const char* kSessionTokenKeychainService = "com.lumio.checkin.token";
inline constexpr const char* kPunchReminderKey = "kPunchReminderKey";
inline constexpr const char* kWechatReminderKey = "kWechatReminderKey";
inline constexpr const char* kBalance = "kBalance";
inline constexpr const char* kPurchasedPosts = "kPurchasedPosts";
inline constexpr const char* kStudyRoomCreated = "keyStudyRoomCreated";
inline constexpr const char* kTimeMachineCreated = "kTimeMachineCreated";

// True for the keys the store itself writes at the top level.
bool isReservedKey(std::string_view key);

// ---- The defaults dictionary
Dictionary readDefaults();
// Runs `change` on the dictionary under the store's lock; writes when it
// returns true. False when nothing was written or the write failed.
bool update(const std::function<bool(Dictionary&)>& change);

// The "%lld" key of an account id.
std::string accountKey(int64_t userId);
// The current account id of a dictionary, parsed like a long long.
std::optional<int64_t> currentUserId(const Dictionary& defaults);

// The current account's dictionary, read from one snapshot; nothing when
// signed out.
struct AccountSnapshot {
  std::string account;
  Dictionary info;
};
std::optional<AccountSnapshot> currentAccount();
std::optional<PropertyValue> currentAccountValue(std::string_view key);
// Runs `change` on the dictionary of the account current at the start of the
// write (read under the lock), or of `account` when given.
bool updateAccount(const std::function<bool(Dictionary&)>& change, const std::string* account = nullptr);
// Sets (or, for nothing, removes) one key of the current account.
bool setAccountValue(const char* key, std::optional<PropertyValue> value);

// ---- Record encodings
// JSON data: the UTF-8 text of a record's json(). Nothing for a record with
// nothing to keep.
std::optional<PropertyValue> jsonData(const Json& json);
std::optional<Json> jsonFromData(const PropertyValue* value);
// Keyed archive of a record's json(); the value read back, or nothing with a
// logged reason.
PropertyValue archiveData(const Json& json);
std::optional<Json> jsonFromArchive(const PropertyValue* value);

template <class M>
std::optional<M> modelFromData(const PropertyValue* value) {
  if (value && value->bytes()) return M::modelWithJSON(std::string_view(*value->bytes())).takeModel();
  return std::nullopt;
}

template <class M>
std::optional<M> modelFromArchive(const PropertyValue* value) {
  std::optional<Json> json = jsonFromArchive(value);
  if (!json) return std::nullopt;
  return M::modelWithJSON(*json).takeModel();
}

// ---- Notifications (object nil)
// On the main thread: at once when already there, else through the main queue.
void postOnMainThread(const char* name, Json userInfo = Json::object());
// Always later, through the main queue.
void postThroughMainQueue(const char* name);

// ---- Dates, in the device's time zone with the "en_US_POSIX" locale and
// the Gregorian calendar
std::string formatToday(const char* pattern, int addDays = 0);
// The start of the "yyyy-MM-dd" day `text`; nothing unless the whole text is
// such a day.
std::optional<WallTime> startOfDay(std::string_view text);

}  // namespace lum::store_detail
