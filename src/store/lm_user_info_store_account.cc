// Per-account values of the user info store. Each setter changes one key of
// the account that is current when it starts.
#include "lum/platform/keychain.h"
#include "lum/platform/log.h"
#include "lum/platform/user_defaults.h"
#include "lum/store/lm_user_info_store.h"
#include "store/user_info_store_internal.h"

namespace lum {

using namespace store_detail;

namespace {

// A missing key reads as false.
bool accountBool(const char* key) {
  std::optional<PropertyValue> v = currentAccountValue(key);
  return v && v->boolValue();
}

int64_t accountInteger(const char* key) {
  std::optional<PropertyValue> v = currentAccountValue(key);
  if (!v) return 0;
  if (std::optional<int64_t> i = v->integer()) return *i;
  if (std::optional<double> d = v->numberValue()) return static_cast<int64_t>(*d);
  return 0;
}

// A value of another type reads as nullopt rather than being converted.
std::optional<std::string> accountString(const char* key) {
  std::optional<PropertyValue> v = currentAccountValue(key);
  if (!v || !v->string()) return std::nullopt;
  return *v->string();
}

// Records stored as serialized JSON data, read back with modelFromData; a missing key passes
// nullptr.
template <class M>
std::optional<M> accountModelFromData(const char* key) {
  std::optional<PropertyValue> v = currentAccountValue(key);
  return modelFromData<M>(v ? &*v : nullptr);
}

// Records stored as keyed archives, the form setArchivedRecord writes.
template <class M>
std::optional<M> accountModelFromArchive(const char* key) {
  std::optional<PropertyValue> v = currentAccountValue(key);
  return modelFromArchive<M>(v ? &*v : nullptr);
}

// A record kept as a keyed archive; nullptr removes the key.
template <class M>
bool setArchivedRecord(const char* key, const M* record) {
  // Removal is a write of nullopt through setAccountValue, the same path clearSessionDate uses.
  if (!record) return setAccountValue(key, std::nullopt);
  return setAccountValue(key, archiveData(record->json()));
}

// Receipt ids are kept as decimal text, so 42 is stored and compared as "42".
std::string receiptText(int64_t receiptId) { return std::to_string(receiptId); }

}  // namespace

// ---- Study day

bool LMUserInfoStore::isTodayLogged() {
  // Compares against today's date in the same "yyyy-MM-dd" form logToday writes, so a value
  // written on any other day reads as false.
  std::optional<std::string> logged = accountString(kMeasurementSessionDate);
  return logged && *logged == formatToday("yyyy-MM-dd");
}

bool LMUserInfoStore::logToday() { return setAccountValue(kMeasurementSessionDate, formatToday("yyyy-MM-dd")); }

// ---- Records

std::optional<LMPoints> LMUserInfoStore::getUserPoints() { return accountModelFromData<LMPoints>(kPoints); }

// A record that fails to serialize returns false and writes nothing.
bool LMUserInfoStore::setUserPoints(const LMPoints& points) {
  std::optional<PropertyValue> data = jsonData(points.json());
  return data && setAccountValue(kPoints, std::move(data));
}

// Elements that do not parse are dropped. If none parse, or the array is empty, the result is
// nullopt, the same as a missing key.
std::optional<std::vector<LumUserBadge>> LMUserInfoStore::getUserBadges() {
  std::optional<PropertyValue> stored = currentAccountValue(kBadges);
  if (!stored) return std::nullopt;
  std::vector<LumUserBadge> badges;
  for (const PropertyValue& element : stored->array()) {
    if (auto badge = modelFromData<LumUserBadge>(&element)) badges.push_back(std::move(*badge));
  }
  if (badges.empty()) return std::nullopt;
  return badges;
}

// Badges that fail to serialize are left out. If none remain, including for an empty list, nothing
// is written and false is returned, so the stored badges stay.
bool LMUserInfoStore::setUserBadges(const std::vector<LumUserBadge>& badges) {
  PropertyValue::Array data;
  for (const LumUserBadge& badge : badges) {
    if (auto d = jsonData(badge.json())) data.push_back(std::move(*d));
  }
  if (data.empty()) return false;
  return setAccountValue(kBadges, PropertyValue(std::move(data)));
}

std::optional<LCTeamMember> LMUserInfoStore::getUserTeamMember() {
  return accountModelFromData<LCTeamMember>(kTeamMember);
}

// A null member removes the key. The team-member notice is posted through the main queue after
// every successful write, removal included.
bool LMUserInfoStore::setUserTeamMember(const LCTeamMember* member) {
  std::optional<PropertyValue> data;
  if (member) {
    data = jsonData(member->json());
    if (!data) return false;
  }
  bool ok = setAccountValue(kTeamMember, std::move(data));
  if (ok) postThroughMainQueue(LMUserTeamMemberDidUpdateNotification);
  return ok;
}

// ---- Settings

bool LMUserInfoStore::getRemenberPWDSetting() { return accountBool(kRemember); }
// These settings store plain values under the current account. The getters read false or 0 when
// the key is missing.
bool LMUserInfoStore::setRemenberPWDSetting(bool remember) { return setAccountValue(kRemember, remember); }
bool LMUserInfoStore::getShowloginSetting() { return accountBool(kShowLogin); }
bool LMUserInfoStore::setShowloginSetting(bool show) { return setAccountValue(kShowLogin, show); }
int64_t LMUserInfoStore::getAudioSetting() { return accountInteger(kAudioKey); }
bool LMUserInfoStore::setAudioSetting(int64_t setting) { return setAccountValue(kAudioKey, setting); }

int64_t LMUserInfoStore::getRateAlertTimes() { return accountInteger(kRateAlertTimes); }

// Storing 2 also removes the rate-alert date, in the same update.
bool LMUserInfoStore::setRateAlertTimes(int64_t times) {
  return updateAccount([&](Dictionary& info) {
    info.insert_or_assign(kRateAlertTimes, PropertyValue(times));
    if (times == 2) info.erase(kRateAlertDate);
    return true;
  });
}

std::optional<std::string> LMUserInfoStore::getRateAlertDate() { return accountString(kRateAlertDate); }
// Uses "yyyyMMdd", unlike the study day's "yyyy-MM-dd".
bool LMUserInfoStore::setRateAlertDate() { return setAccountValue(kRateAlertDate, formatToday("yyyyMMdd")); }

std::optional<std::string> LMUserInfoStore::getRateVersion() { return accountString(kRateAlertVersion); }

// nullopt returns false and leaves the stored value; the language code and session date setters
// below behave the same way.
bool LMUserInfoStore::setRateVersion(const std::optional<std::string>& version) {
  return version && setAccountValue(kRateAlertVersion, *version);
}

std::optional<std::string> LMUserInfoStore::getLanguageCode() { return accountString(kLanguageCode); }

bool LMUserInfoStore::setLanguageCode(const std::optional<std::string>& code) {
  return code && setAccountValue(kLanguageCode, *code);
}

// Both flags read false until set for the current account.
bool LMUserInfoStore::studyRoomCreated() { return accountBool(kStudyRoomCreated); }
bool LMUserInfoStore::setStudyRoomCreated(bool created) { return setAccountValue(kStudyRoomCreated, created); }
bool LMUserInfoStore::timeMachineCreated() { return accountBool(kTimeMachineCreated); }
bool LMUserInfoStore::setTimeMachineCreated(bool created) { return setAccountValue(kTimeMachineCreated, created); }

// ---- Session date

std::optional<std::string> LMUserInfoStore::getSessionDate() { return accountString(kSessionDate); }

bool LMUserInfoStore::setSessionDate(const std::optional<std::string>& sessionDate) {
  return sessionDate && setAccountValue(kSessionDate, *sessionDate);
}

// The only way to remove the session date; setSessionDate cannot clear it.
bool LMUserInfoStore::clearSessionDate() { return setAccountValue(kSessionDate, std::nullopt); }

// The study day's check-in token is a secret: the defaults file keeps the
// record without it, and the token lives in the key store under the
// account's id. A record an earlier version stored with its token in the
// clear is moved over on first read.
std::optional<LMSessionDate> LMUserInfoStore::cachedSessionDate() {
  // No current account, or no cached record for it, gives nullopt.
  std::optional<AccountSnapshot> account = currentAccount();
  if (!account) return std::nullopt;
  auto stored = account->info.find(kCachedSessionDate);
  if (stored == account->info.end()) return std::nullopt;
  std::optional<LMSessionDate> cached = modelFromData<LMSessionDate>(&stored->second);
  // "{}": a day that was cached with nothing but its token.
  if (!cached && stored->second.bytes() && *stored->second.bytes() == "{}") cached = LMSessionDate();
  if (!cached) return std::nullopt;
  std::shared_ptr<Keychain> keychain = Keychain::shared();
  // Migration: the token goes to the key store under this account's id, and the record without it
  // is rewritten for the same account that was read. If the key store write fails, the record is
  // left as it was and the move is tried again on the next read. The token is returned in both
  // cases.
  if (cached->token) {
    const std::string token = *cached->token;
    LMSessionDate stripped = *cached;
    stripped.token.reset();
    std::optional<PropertyValue> data = jsonData(stripped.json());
    if (data && keychain->setPassword(token, kSessionTokenKeychainService, account->account)) {
      // The result of this write is not checked; the cached value is returned regardless.
      updateAccount(
          [&](Dictionary& info) {
            info[kCachedSessionDate] = *data;
            return true;
          },
          &account->account);
      // The old value must not stay behind in the defaults store's journal
      // or file.
      UserDefaults::standardUserDefaults()->compact();
      Log::line("session date: moved the stored check-in token to the key store");
    }
    return cached;
  }
  // A record without a token gets it from the key store, which may have none for this account.
  cached->token = keychain->passwordForService(kSessionTokenKeychainService, account->account);
  return cached;
}

// The defaults entry never holds the token. An empty token counts as none, so caching without one
// deletes any token this account has in the key store.
bool LMUserInfoStore::cacheSessionDate(const LMSessionDate& sessionDate) {
  std::optional<AccountSnapshot> account = currentAccount();
  if (!account) return false;
  LMSessionDate stripped = sessionDate;
  stripped.token.reset();
  const bool hasToken = sessionDate.token && !sessionDate.token->empty();
  std::optional<PropertyValue> data = jsonData(stripped.json());
  // A record holding only its token still marks the day as cached.
  if (!data && hasToken) data = PropertyValue::data("{}");
  if (!data) return false;
  std::shared_ptr<Keychain> keychain = Keychain::shared();
  bool tokenKept = true;
  if (hasToken) {
    tokenKept = keychain->setPassword(*sessionDate.token, kSessionTokenKeychainService, account->account);
  } else if (keychain->passwordForService(kSessionTokenKeychainService, account->account)) {
    tokenKept = keychain->deletePasswordForService(kSessionTokenKeychainService, account->account);
  }
  // The record is written even when the key store step failed; the result is true only if both
  // steps succeeded.
  const bool written = updateAccount(
      [&](Dictionary& info) {
        info[kCachedSessionDate] = *data;
        return true;
      },
      &account->account);
  return tokenKept && written;
}

// ---- Reminders and balance (keyed archives)

std::optional<LMPunchReminder> LMUserInfoStore::punchReminder() {
  return accountModelFromArchive<LMPunchReminder>(kPunchReminderKey);
}

// Null removes the stored reminder; the WeChat reminder setter below works the same way.
bool LMUserInfoStore::setPunchReminder(const LMPunchReminder* reminder) {
  return setArchivedRecord(kPunchReminderKey, reminder);
}

std::optional<LumWechatReminder> LMUserInfoStore::wechatReminder() {
  return accountModelFromArchive<LumWechatReminder>(kWechatReminderKey);
}

bool LMUserInfoStore::setWechatReminder(const LumWechatReminder* reminder) {
  return setArchivedRecord(kWechatReminderKey, reminder);
}

// A missing record or one without a balance reads as 0.
double LMUserInfoStore::currentBalance() {
  std::optional<LMBalance> balance = accountModelFromArchive<LMBalance>(kBalance);
  return balance && balance->balance ? *balance->balance : 0;
}

// Unlike the reminders, a null balance returns false and leaves the stored one in place.
bool LMUserInfoStore::setBalance(const LMBalance* balance) {
  return balance && setArchivedRecord(kBalance, balance);
}

// ---- Purchases awaiting confirmation

bool LMUserInfoStore::addPurchase(const std::optional<PropertyValue>& params,
                                  const std::optional<PropertyValue>& callback,
                                  const std::optional<std::string>& transaction, std::optional<int64_t> receiptId) {
  Log::write("add purchased post");
  // A purchase needs a non-empty transaction id, params and a callback; otherwise nothing is
  // written.
  if (!transaction || transaction->empty() || !params || !callback) return false;
  return updateAccount([&](Dictionary& info) {
    // Entries are keyed by transaction id, so adding the same transaction again replaces its
    // entry. Each entry holds "callback", "params" and, when given, "receiptId" as decimal text. A
    // non-dictionary value under the key is replaced.
    PropertyValue& posts = info[kPurchasedPosts];
    if (!posts.isDictionary()) posts = PropertyValue();
    PropertyValue entry(Dictionary{{"callback", *callback}, {"params", *params}});
    if (receiptId) entry.set("receiptId", receiptText(*receiptId));
    posts.set(*transaction, std::move(entry));
    Log::line("new dict:", redactSecrets(posts.description()));
    return true;
  });
}

// A missing purchases key still counts as success; so does a transaction that is not stored.
bool LMUserInfoStore::deletePurchaseForTransaction(const std::optional<std::string>& transaction) {
  Log::write("delete purchased posts");
  if (!transaction || transaction->empty()) return false;
  return updateAccount([&](Dictionary& info) {
    auto posts = info.find(kPurchasedPosts);
    if (posts != info.end()) {
      posts->second.erase(*transaction);
      Log::line("new dict:", redactSecrets(posts->second.description()));
    }
    return true;
  });
}

// Removes every entry whose "receiptId" text matches, not just the first. Entries without a
// receipt id and non-dictionary values are left alone.
bool LMUserInfoStore::deletePurchaseForReceiptId(std::optional<int64_t> receiptId) {
  Log::write("delete purchased posts");
  if (!receiptId) return false;
  const std::string wanted = receiptText(*receiptId);
  return updateAccount([&](Dictionary& info) {
    auto posts = info.find(kPurchasedPosts);
    if (posts != info.end() && posts->second.isDictionary()) {
      Dictionary& entries = posts->second.mutableDictionary();
      std::erase_if(entries, [&](const auto& item) {
        const PropertyValue* id = item.second.find("receiptId");
        return id && id->string() && *id->string() == wanted;
      });
      Log::line("new dict:", redactSecrets(posts->second.description()));
    }
    return true;
  });
}

// nullopt when the key is missing or holds something other than a dictionary.
std::optional<LMUserInfoStore::Dictionary> LMUserInfoStore::getPurchases() {
  std::optional<PropertyValue> posts = currentAccountValue(kPurchasedPosts);
  if (!posts || !posts->isDictionary()) return std::nullopt;
  return posts->dictionary();
}

namespace {

// The first entry, in key order, for `receiptId`.
std::optional<std::pair<std::string, PropertyValue::Dictionary>> purchaseEntry(std::optional<int64_t> receiptId) {
  if (!receiptId) return std::nullopt;
  // Each call reads the stored purchases afresh, so purchaseForReceiptId and
  // transactionIdForReceiptId each do their own read.
  std::optional<PropertyValue::Dictionary> posts = LMUserInfoStore::getPurchases();
  if (!posts) return std::nullopt;
  const std::string wanted = receiptText(*receiptId);
  for (const auto& [transaction, entry] : *posts) {
    const PropertyValue* id = entry.find("receiptId");
    if (id && id->string() && *id->string() == wanted) return std::make_pair(transaction, entry.dictionary());
  }
  return std::nullopt;
}

}  // namespace

// nullopt for a missing receipt id or when no entry matches; transactionIdForReceiptId below
// returns the matching entry's key instead of its contents.
std::optional<LMUserInfoStore::Dictionary> LMUserInfoStore::purchaseForReceiptId(std::optional<int64_t> receiptId) {
  auto entry = purchaseEntry(receiptId);
  if (!entry) return std::nullopt;
  return std::move(entry->second);
}

std::optional<std::string> LMUserInfoStore::transactionIdForReceiptId(std::optional<int64_t> receiptId) {
  auto entry = purchaseEntry(receiptId);
  if (!entry) return std::nullopt;
  return std::move(entry->first);
}

}  // namespace lum
