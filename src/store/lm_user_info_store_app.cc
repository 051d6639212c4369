// App-wide values of the user info store: they survive sign-out.
#include <random>

#include "lum/platform/app_info.h"
#include "lum/platform/keychain.h"
#include "lum/platform/log.h"
#include "lum/store/lm_user_info_store.h"
#include "store/user_info_store_internal.h"

namespace lum {

using namespace store_detail;

namespace {

// Returns a pointer into d, so it is valid only while that dictionary lives; callers keep their
// readDefaults() copy in a local for this reason.
const PropertyValue* find(const Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

// An empty optional erases the key and any value overwrites it; the change runs inside update, so
// a false result means writing the defaults back failed.
bool setValue(const char* key, std::optional<PropertyValue> value) {
  return update([&](Dictionary& defaults) {
    if (value) defaults.insert_or_assign(key, std::move(*value));
    else defaults.erase(key);
    return true;
  });
}

// The fallback applies only when the key is missing; a stored value of any type is read through
// boolValue.
bool boolOr(const Dictionary& defaults, std::string_view key, bool absent) {
  const PropertyValue* v = find(defaults, key);
  return v ? v->boolValue() : absent;
}

// Gives nullopt only when nothing is stored; elements that do not decode are skipped, so a stored
// array of three entries with one bad one yields two models, and an array with none decodable
// yields an empty vector.
template <class M>
std::optional<std::vector<M>> modelsFromDataArray(const PropertyValue* value) {
  if (!value) return std::nullopt;
  std::vector<M> out;
  for (const PropertyValue& element : value->array()) {
    if (std::optional<M> model = modelFromData<M>(&element)) out.push_back(std::move(*model));
  }
  return out;
}

// Models whose JSON is not a non-empty object are dropped because jsonData refuses them, so the
// result can be shorter than the input or empty.
template <class M>
PropertyValue::Array dataArray(const std::vector<M>& models) {
  PropertyValue::Array out;
  for (const M& model : models) {
    if (std::optional<PropertyValue> data = jsonData(model.json())) out.push_back(std::move(*data));
  }
  return out;
}

}  // namespace

// ---- Remote-configuration version

std::optional<PropertyValue> LMUserInfoStore::localFlexVersion() {
  Dictionary defaults = readDefaults();
  // This check runs on an unlocked snapshot and only decides whether the locked migration is worth
  // attempting.
  if (!find(defaults, kLocalFlexVersion) && find(defaults, kPunchWebviewFlexVersion)) {
    // The value moved to a new key; migrate it under the lock, where it is
    // looked up again in case another thread got there first.
    update([](Dictionary& current) {
      auto old = current.find(kPunchWebviewFlexVersion);
      // Returning false makes update skip the write, so the new key is never overwritten with the
      // old value.
      if (current.contains(kLocalFlexVersion) || old == current.end()) return false;
      PropertyValue value = std::move(old->second);
      current.erase(old);
      current.insert_or_assign(kLocalFlexVersion, std::move(value));
      return true;
    });
    // Re-read so the value comes from the new key whichever call moved it.
    defaults = readDefaults();
  }
  const PropertyValue* v = find(defaults, kLocalFlexVersion);
  if (!v) return std::nullopt;
  return *v;
}

bool LMUserInfoStore::setLocalFlexVersion(const std::optional<PropertyValue>& version) {
  if (!version) return removeLocalFlexVersion();
  return setValue(kLocalFlexVersion, *version);
}

bool LMUserInfoStore::removeLocalFlexVersion() { return setValue(kLocalFlexVersion, std::nullopt); }

std::optional<std::string> LMUserInfoStore::punchWebviewURL() {
  Dictionary defaults = readDefaults();
  const PropertyValue* v = find(defaults, kPunchWebviewURL);
  if (!v || !v->string()) return std::nullopt;
  return *v->string();
}

bool LMUserInfoStore::setPunchWebviewURL(const std::optional<std::string>& url) {
  // Null or empty input is refused and leaves the stored URL as it was; this setter cannot clear
  // it.
  if (!url || url->empty()) return false;
  return setValue(kPunchWebviewURL, *url);
}

// ---- Release status

bool LMUserInfoStore::isCurrentVersionReleased() {
  AppBundle bundle = AppBundle::main();
  // In-house builds count as released before any stored value is consulted.
  if (bundle.bundleIdentifier.ends_with(".inhouse")) return true;
  Dictionary defaults = readDefaults();
  // The in-review debug flag overrides the stored status and forces false.
  if (boolOr(defaults, kDebugInReviewOn, false)) return false;
  const PropertyValue* status = find(defaults, kAppStatus);
  if (!status) return false;
  const PropertyValue* version = status->find(kCurrentVersion);
  // The status applies only to the exact running short version: one saved under version X reads as
  // not released once the app runs version Y, and without a short version the answer is always
  // false.
  if (!version || !version->string() || !bundle.shortVersion || *version->string() != *bundle.shortVersion) {
    return false;
  }
  const PropertyValue* released = status->find(kReleased);
  return released && released->boolValue();
}

bool LMUserInfoStore::setCurrentVersionReleaseStatus(bool released) {
  // Stamps the status with the running short version so it stops applying after an app update; a
  // missing version is stored as an empty string.
  PropertyValue status(Dictionary{{kCurrentVersion, AppBundle::main().shortVersion.value_or("")},
                                  {kReleased, released}});
  bool ok = setValue(kAppStatus, std::move(status));
  // Queued only after a successful write and delivered later on the main queue, so observers read
  // the new value.
  if (ok) postThroughMainQueue(LMCurrentVersionStatusDidUpdateNotification);
  return ok;
}

// ---- Flags

bool LMUserInfoStore::getDayMode() { return boolOr(readDefaults(), kDayMode, true); }
// Day mode is on by default: getDayMode returns true while the key is unset.
bool LMUserInfoStore::setDayMode(bool dayMode) { return setValue(kDayMode, dayMode); }

bool LMUserInfoStore::isWordTranslationHintRendered() {
  return boolOr(readDefaults(), kWordTranslationHintRendered, false);
}
// One-way flag: nothing here sets it back to false, and an unset key reads as false.
bool LMUserInfoStore::renderedWordTranslationHint() { return setValue(kWordTranslationHintRendered, true); }

// ---- Forums

std::optional<std::vector<LCForum>> LMUserInfoStore::forumsFromCache() {
  Dictionary defaults = readDefaults();
  std::optional<std::vector<LCForum>> forums = modelsFromDataArray<LCForum>(find(defaults, kForums));
  // An empty cached list is reported the same as no cache.
  if (!forums || forums->empty()) return std::nullopt;
  return forums;
}

bool LMUserInfoStore::cacheForums(const std::vector<LCForum>& forums) {
  PropertyValue::Array data = dataArray(forums);
  // When no forum encodes, nothing is written and the previous cache stays.
  if (data.empty()) return false;
  return setValue(kForums, std::move(data));
}

// ---- Daily quote

std::optional<LumSoup> LMUserInfoStore::latestSoup() {
  Dictionary defaults = readDefaults();
  // Stored as a keyed archive rather than JSON text, matching updateSoup.
  return modelFromArchive<LumSoup>(find(defaults, kSoup));
}

bool LMUserInfoStore::updateSoup(const LumSoup* soup) {
  if (!soup) return setValue(kSoup, std::nullopt);
  Json json = soup->json();
  // A soup whose JSON is not a non-empty object is refused and the cached one is kept.
  if (!json.is_object() || json.empty()) return false;
  return setValue(kSoup, archiveData(json));
}

// ---- Caller objects

std::optional<PropertyValue> LMUserInfoStore::cachedObjectWithKey(std::string_view key) {
  // Reserved keys belong to the store itself, so they read as absent here instead of exposing its
  // own entries.
  if (key.empty() || isReservedKey(key)) return std::nullopt;
  Dictionary defaults = readDefaults();
  const PropertyValue* v = find(defaults, key);
  if (!v) return std::nullopt;
  // Only archived bytes are accepted; any other value under the key is logged and reported as
  // absent.
  if (!v->bytes()) {
    Log::line("user info store: cached object \"", key, "\" is not an archive");
    return std::nullopt;
  }
  return KeyedUnarchiver::unarchiveObjectWithData(*v->bytes());
}

bool LMUserInfoStore::cacheObject(const PropertyValue& object, std::string_view withKey) {
  if (withKey.empty()) return false;
  if (isReservedKey(withKey)) {
    Log::line("user info store: refused to cache an object under the store's own key \"", withKey, "\"");
    return false;
  }
  return update([&](Dictionary& defaults) {
    // Overwrites any earlier object under the same key; no method here removes one.
    defaults.insert_or_assign(std::string(withKey),
                              PropertyValue::data(KeyedArchiver::archivedDataWithRootObject(object)));
    return true;
  });
}

// ---- Help FAQ

bool LMUserInfoStore::isFAQListExpired() {
  Dictionary defaults = readDefaults();
  const PropertyValue* stored = find(defaults, kHelpFAQExpiredDate);
  // A missing or non-string date means no list was stored, so it counts as expired.
  if (!stored || !stored->string()) return true;
  std::optional<WallTime> expiry = startOfDay(*stored->string());
  // A date that does not parse is treated as already expired, so the list is
  // fetched again.
  return !expiry || *expiry < Clock::shared()->wallNow();
}

bool LMUserInfoStore::storeFAQList(const std::vector<LMHelpFAQ>& list) {
  PropertyValue::Array data = dataArray(list);
  if (data.empty()) return false;
  // The expiry names the day seven calendar days ahead: a list stored at any time on day D is
  // fresh until midnight starting day D+7 in the device time zone.
  std::string expiry = formatToday("yyyy-MM-dd", 7);
  // List and expiry are written in one locked update, so one is never stored without the other; an
  // empty list writes nothing and posts no notification.
  bool ok = update([&](Dictionary& defaults) {
    defaults.insert_or_assign(kHelpFAQList, PropertyValue(std::move(data)));
    defaults.insert_or_assign(kHelpFAQExpiredDate, PropertyValue(expiry));
    return true;
  });
  if (ok) postThroughMainQueue(LMHelpFAQDidUpdateNoticiation);
  return ok;
}

std::vector<LMHelpFAQ> LMUserInfoStore::getFAQList() {
  Dictionary defaults = readDefaults();
  return modelsFromDataArray<LMHelpFAQ>(find(defaults, kHelpFAQList)).value_or(std::vector<LMHelpFAQ>{});
}

std::optional<LMHelpFAQ> LMUserInfoStore::anyHelpFAQ() {
  std::vector<LMHelpFAQ> list = getFAQList();
  if (list.empty()) return std::nullopt;  // no modulo by zero
  // Seeded once per thread from random_device; thread_local keeps threads from sharing one engine.
  static thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, list.size() - 1);
  return list[pick(engine)];
}

// ---- Weibo token (key store) and its expiry (defaults)

std::optional<std::string> LMUserInfoStore::getWeiboAccessToken() {
  std::shared_ptr<Keychain> keychain = Keychain::shared();
  // Once the key store holds a token, the defaults file is not read.
  if (auto token = keychain->passwordForService(kWeiboTokenKeychainService, kWeiboTokenKeychainAccount)) {
    return token;
  }
  // A token an earlier version left in the defaults file moves to the key
  // store on first read.
  Dictionary defaults = readDefaults();
  const PropertyValue* legacy = find(defaults, kWeiboAccessToken);
  if (!legacy || !legacy->bytes()) return std::nullopt;
  std::string token = *legacy->bytes();
  // The defaults copy is erased only after the key store accepted the token, so a failed move is
  // retried on the next read; the token is returned either way.
  if (keychain->setPassword(token, kWeiboTokenKeychainService, kWeiboTokenKeychainAccount)) {
    setValue(kWeiboAccessToken, std::nullopt);
  }
  return token;
}

bool LMUserInfoStore::setWeiboAccessToken(const std::optional<std::string>& token) {
  if (!token) return false;
  // Only the key store is written; a legacy copy in the defaults file is never read while the key
  // store holds a token.
  return Keychain::shared()->setPassword(*token, kWeiboTokenKeychainService, kWeiboTokenKeychainAccount);
}

bool LMUserInfoStore::removeWeiboAccessToken() {
  std::shared_ptr<Keychain> keychain = Keychain::shared();
  bool had = keychain->passwordForService(kWeiboTokenKeychainService, kWeiboTokenKeychainAccount).has_value();
  // A token that is not there counts as removed, so deletion is attempted only when one exists.
  bool ok = !had || keychain->deletePasswordForService(kWeiboTokenKeychainService, kWeiboTokenKeychainAccount);
  // setValue is evaluated before ok, so the legacy copy is cleared even when the key-store delete
  // failed; the result is false if either step failed.
  if (readDefaults().contains(kWeiboAccessToken)) ok = setValue(kWeiboAccessToken, std::nullopt) && ok;
  return ok;
}

std::optional<WallTime> LMUserInfoStore::getWeiboExpiredDate() {
  Dictionary defaults = readDefaults();
  const PropertyValue* v = find(defaults, kWeiboExpiredDate);
  return v ? v->date() : std::nullopt;
}

bool LMUserInfoStore::setWeiboExpiredDate(const std::optional<WallTime>& date) {
  if (!date) return false;
  return setValue(kWeiboExpiredDate, *date);
}

bool LMUserInfoStore::removeWeiboExpiredDate() { return setValue(kWeiboExpiredDate, std::nullopt); }

}  // namespace lum
