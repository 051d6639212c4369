/*
 * Keeps all of the store's values in one dictionary saved under a single user-defaults key, and
 * gives the other store files their shared helpers. Reads take an unlocked copy through
 * readDefaults. Every write goes through update, which holds one process-wide mutex while it
 * re-reads, applies the caller's change and writes the whole dictionary back, so concurrent
 * writers do not drop each other's keys. Per-account values sit in a nested dictionary under
 * kUsersInformation, keyed by the current user id in decimal. The rest encodes models as JSON text
 * or keyed archives, posts notifications on the main queue, and formats or parses day dates with
 * ICU in the device time zone.
 */
#include "store/user_info_store_internal.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

#include "lum/platform/log.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/time_zone.h"
#include "lum/platform/user_defaults.h"
#include "lum/store/lm_user_info_store.h"

namespace lum::store_detail {
namespace {

Mutex& storeMutex() {
  // Allocated once and never destroyed, so it stays usable from code running during static
  // destruction.
  static auto* mu = new Mutex;
  return *mu;
}

bool writeDefaults(const Dictionary& defaults) {
  std::shared_ptr<UserDefaults> store = UserDefaults::standardUserDefaults();
  // synchronize runs even when setObject failed; the result is false if either step fails.
  bool ok = store->setObject(PropertyValue(defaults), kLumioDefaultsKey);
  return store->synchronize() && ok;
}

// NSString's longLongValue: optional spaces, a sign and digits; anything else
// stops the number; no digits give 0; overflow clamps.
int64_t longLongValue(const std::string& text) {
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int64_t>(v);
}

UDate toUDate(WallTime t) {
  // UDate is milliseconds since the epoch as a double, the unit ICU calendars and formatters take.
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::unique_ptr<icu::TimeZone> deviceZone() {
  std::string id = deviceTimeZoneId();
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

std::unique_ptr<icu::SimpleDateFormat> formatter(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale posix("en_US_POSIX");
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), posix, status);
  // On any ICU failure the caller gets null, and then formatToday returns an empty string and
  // startOfDay nullopt.
  if (U_FAILURE(status)) return nullptr;
  // The calendar takes ownership of the released zone and the formatter of the calendar, so dates
  // are formatted and parsed in the device time zone.
  auto calendar = std::make_unique<icu::GregorianCalendar>(deviceZone().release(), posix, status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptCalendar(calendar.release());
  // Strict parsing rejects impossible fields such as month 13 instead of rolling them into the
  // next year.
  format->setLenient(false);
  return format;
}

}  // namespace

bool isReservedKey(std::string_view key) {
  // std::less<> lets lookups take a string_view without building a std::string; the set holds the
  // store's own keys and debug-only ones.
  static const std::set<std::string_view, std::less<>> reserved = {
      kUsersInformation, kCurrentUseId, kLocalFlexVersion, kPunchWebviewFlexVersion, kPunchWebviewURL,
      kAppStatus, kDayMode, kForums, kWordTranslationHintRendered, kSoup, kHelpFAQList, kHelpFAQExpiredDate,
      kWeiboAccessToken, kWeiboExpiredDate, kDebugInReviewOn, "kDebugOn", "kNameDebugUsingLocalFLEX",
      "kDebugServerIP", "kDebugDefaultServerIPs"};
  return reserved.contains(key);
}

Dictionary readDefaults() {
  std::optional<PropertyValue> value = UserDefaults::standardUserDefaults()->objectForKey(kLumioDefaultsKey);
  // A missing or non-dictionary value reads as empty, and the next update overwrites it with a
  // fresh dictionary.
  if (!value || !value->isDictionary()) return {};
  return value->dictionary();
}

bool update(const std::function<bool(Dictionary&)>& change) {
  // The lock covers the whole read, change and write, so two writers cannot start from the same
  // snapshot; readers do not take it.
  MutexLock lock(storeMutex());
  Dictionary defaults = readDefaults();
  if (!change(defaults)) return false;
  return writeDefaults(defaults);
}

std::string accountKey(int64_t userId) { return std::to_string(userId); }

std::optional<int64_t> currentUserId(const Dictionary& defaults) {
  auto it = defaults.find(kCurrentUseId);
  if (it == defaults.end()) return std::nullopt;
  // A string id goes through longLongValue, so "12x" gives 12 and "abc" gives 0.
  if (const std::string* text = it->second.string()) return longLongValue(*text);
  if (std::optional<int64_t> n = it->second.integer()) return n;
  return std::nullopt;
}

namespace {

std::optional<AccountSnapshot> accountOf(const Dictionary& defaults) {
  std::optional<int64_t> id = currentUserId(defaults);
  if (!id) return std::nullopt;
  // A user id with no stored info still yields a snapshot with an empty info dictionary; only a
  // missing id gives nullopt.
  AccountSnapshot snapshot{accountKey(*id), {}};
  auto users = defaults.find(kUsersInformation);
  if (users != defaults.end()) {
    if (const PropertyValue* info = users->second.find(snapshot.account); info && info->isDictionary()) {
      snapshot.info = info->dictionary();
    }
  }
  return snapshot;
}

}  // namespace

std::optional<AccountSnapshot> currentAccount() { return accountOf(readDefaults()); }

std::optional<PropertyValue> currentAccountValue(std::string_view key) {
  std::optional<AccountSnapshot> account = currentAccount();
  if (!account) return std::nullopt;
  auto it = account->info.find(key);
  if (it == account->info.end()) return std::nullopt;
  return it->second;
}

bool updateAccount(const std::function<bool(Dictionary&)>& change, const std::string* account) {
  return update([&](Dictionary& defaults) {
    std::string key;
    // An explicit account wins; otherwise the current id is read inside the lock, and with no
    // current user nothing is written.
    if (account) {
      key = *account;
    } else if (std::optional<int64_t> id = currentUserId(defaults)) {
      key = accountKey(*id);
    } else {
      return false;
    }
    PropertyValue& users = defaults[kUsersInformation];
    if (!users.isDictionary()) users = PropertyValue();
    PropertyValue info;
    if (const PropertyValue* stored = users.find(key); stored && stored->isDictionary()) info = *stored;
    // The change edits a copy of the account's info, stored back only if it returns true.
    if (!change(info.mutableDictionary())) return false;
    users.set(key, std::move(info));
    return true;
  });
}

bool setAccountValue(const char* key, std::optional<PropertyValue> value) {
  return updateAccount([&](Dictionary& info) {
    if (value) info.insert_or_assign(key, std::move(*value));
    else info.erase(key);
    return true;
  });
}

std::optional<PropertyValue> jsonData(const Json& json) {
  // Non-objects and empty objects are refused, which is why dataArray drops such models and
  // updateSoup rejects them.
  if (!json.is_object() || json.empty()) return std::nullopt;
  return PropertyValue::data(toJsonText(json));
}

std::optional<Json> jsonFromData(const PropertyValue* value) {
  if (!value || !value->bytes()) return std::nullopt;
  return parseJson(*value->bytes());
}

// Keyed-archive encoding, unlike jsonData's JSON text; such a value must be read back through
// jsonFromArchive, not jsonFromData.
PropertyValue archiveData(const Json& json) { return PropertyValue::data(KeyedArchiver::archivedDataWithRootObject(json)); }

std::optional<Json> jsonFromArchive(const PropertyValue* value) {
  if (!value) return std::nullopt;
  if (!value->bytes()) {
    Log::line("user info store: an archived value is not data");
    return std::nullopt;
  }
  return KeyedUnarchiver::unarchiveJSONWithData(*value->bytes());
}

void postOnMainThread(const char* name, Json userInfo) {
  NotificationCenter::defaultCenter().postOnMainQueue(Notification{name, std::move(userInfo), {}});
}

void postThroughMainQueue(const char* name) {
  // The name is copied so the queued block does not depend on the caller's pointer; observers run
  // later, after the caller has returned.
  std::string copy(name);
  MainQueue::shared()->async([copy] { NotificationCenter::defaultCenter().post(copy); });
}

std::string formatToday(const char* pattern, int addDays) {
  std::unique_ptr<icu::SimpleDateFormat> format = formatter(pattern);
  if (!format) return {};
  UDate when = toUDate(Clock::shared()->wallNow());
  if (addDays != 0) {
    // Calendar days, so that a change of daylight saving time in between
    // cannot move the result to another day.
    UErrorCode status = U_ZERO_ERROR;
    // Adding on a clone leaves the formatter's calendar untouched; with addDays 7 the result is
    // the same weekday a week later.
    std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
    calendar->setTime(when, status);
    calendar->add(UCAL_DATE, addDays, status);
    when = calendar->getTime(status);
    if (U_FAILURE(status)) return {};
  }
  icu::UnicodeString text;
  format->format(when, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<WallTime> startOfDay(std::string_view text) {
  std::unique_ptr<icu::SimpleDateFormat> format = formatter("yyyy-MM-dd");
  if (!format) return std::nullopt;
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::ParsePosition position(0);
  // The pattern has no time fields, so the result is midnight at the start of that day in the
  // device time zone.
  UDate when = format->parse(input, position);
  // The whole input must be consumed: any trailing character after a valid date makes the parse
  // fail.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return WallTime(std::chrono::duration_cast<WallTime::duration>(
      std::chrono::milliseconds(static_cast<int64_t>(when))));
}

}  // namespace lum::store_detail
