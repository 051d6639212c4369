// The core of the user info store: the defaults dictionary, the current
// account, the user record, sign-out and the identity checks of LMUser.
#include "lum/store/lm_user_info_store.h"

#include <algorithm>
#include <cctype>

#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/log.h"
#include "lum/platform/service_cookie_domain.h"
#include "lum/platform/settings.h"
#include "lum/platform/user_defaults.h"
#include "store/user_info_store_internal.h"

namespace lum {

using namespace store_detail;

// Each call reads the whole defaults dictionary afresh.
LMUserInfoStore::Dictionary LMUserInfoStore::lumioDefaults() { return readDefaults(); }

// Replaces the entire dictionary, every account included, in one update.
bool LMUserInfoStore::synchronizeLumioDefaults(const Dictionary& defaults) {
  return update([&](Dictionary& current) {
    current = defaults;
    return true;
  });
}

// A null change writes nothing and returns false.
bool LMUserInfoStore::updateLumioDefaults(const std::function<bool(Dictionary&)>& change) {
  return change ? update(change) : false;
}

// Returns an empty dictionary when no account has been stored yet.
LMUserInfoStore::Dictionary LMUserInfoStore::allUsersInformation() {
  Dictionary defaults = readDefaults();
  auto it = defaults.find(kUsersInformation);
  if (it == defaults.end()) return {};
  return it->second.dictionary();
}

bool LMUserInfoStore::storeAllUsersInformation(const Dictionary& usersInformation) {
  return update([&](Dictionary& defaults) {
    defaults.insert_or_assign(kUsersInformation, PropertyValue(usersInformation));
    return true;
  });
}

std::optional<int64_t> LMUserInfoStore::getCurrentUserId() { return currentUserId(readDefaults()); }

// nullopt returns false and leaves the current id as it was; only logoutThisUser removes it. The
// account-change notice is sent only when the write succeeded and the id differs from the one read
// inside the same update.
bool LMUserInfoStore::setCurrentUserId(std::optional<int64_t> userId) {
  if (!userId) return false;
  std::optional<int64_t> previous;
  bool ok = update([&](Dictionary& defaults) {
    previous = currentUserId(defaults);
    defaults.insert_or_assign(kCurrentUseId, PropertyValue(accountKey(*userId)));
    return true;
  });
  if (ok && previous != userId) postOnMainThread(LMUserAccountDidChangeNotification);
  return ok;
}

std::optional<LMUserInfoStore::Dictionary> LMUserInfoStore::getCurrentUserInfo() {
  std::optional<AccountSnapshot> account = currentAccount();
  if (!account) return std::nullopt;
  return std::move(account->info);
}

bool LMUserInfoStore::storeCurrentUserInfo(const Dictionary& userInfo) {
  return updateAccount([&](Dictionary& info) {
    info = userInfo;
    return true;
  });
}

bool LMUserInfoStore::updateCurrentUserInfo(const std::function<bool(Dictionary&)>& change) {
  return change ? updateAccount(change) : false;
}

// True only when a current id, the users dictionary, that account's entry and an LMUser parseable
// from its kUser value all exist.
bool LMUserInfoStore::isCurrentUserExist() {
  Dictionary defaults = readDefaults();
  std::optional<int64_t> id = currentUserId(defaults);
  if (!id) return false;
  auto users = defaults.find(kUsersInformation);
  if (users == defaults.end()) return false;
  const PropertyValue* info = users->second.find(accountKey(*id));
  return info && modelFromData<LMUser>(info->find(kUser)).has_value();
}

bool LMUserInfoStore::storeUser(const LMUser& user) { return storeUser(user, false); }

bool LMUserInfoStore::storeUser(const LMUser& user, bool setCurrentUserId) {
  // A record without an id has no account to be kept under.
  if (!user.user_id) return false;
  std::optional<PropertyValue> data = jsonData(user.json());
  if (!data) return false;
  // The record is keyed by accountKey of its id, the same key setCurrentUserId stores as the
  // current account.
  const std::string account = accountKey(*user.user_id);
  bool accountChanged = false;
  bool isCurrent = false;
  bool ok = update([&](Dictionary& defaults) {
    // Anything other than a dictionary under the users key is replaced. The account's other stored
    // keys are kept and only its kUser value is overwritten.
    PropertyValue& users = defaults[kUsersInformation];
    if (!users.isDictionary()) users = PropertyValue();
    PropertyValue info;
    if (const PropertyValue* stored = users.find(account); stored && stored->isDictionary()) info = *stored;
    info.set(kUser, *data);
    users.set(account, std::move(info));
    std::optional<int64_t> previous = currentUserId(defaults);
    // Example: current account 5, storing user 7. Without setCurrentUserId no notice is sent. With
    // it, 7 becomes current and both notices fire. Storing user 5 again sends only the update
    // notice.
    if (setCurrentUserId) {
      // The record and the current id go to disk in one write.
      defaults.insert_or_assign(kCurrentUseId, PropertyValue(account));
      accountChanged = previous != user.user_id;
      isCurrent = true;
    } else {
      isCurrent = previous == user.user_id;
    }
    return true;
  });
  if (!ok) return false;
  // Notices are posted after the update returns, never from inside it.
  if (accountChanged) postOnMainThread(LMUserAccountDidChangeNotification);
  if (isCurrent) postOnMainThread(LMCurrentUserDidUpdateNotification, Json{{"kUser", user.json()}});
  return true;
}

// These accessors return nullopt when there is no current user, when the record does not parse, or
// when the field itself is absent.
std::optional<LMUser> LMUserInfoStore::getUser() {
  std::optional<PropertyValue> data = currentAccountValue(kUser);
  return modelFromData<LMUser>(data ? &*data : nullptr);
}

std::optional<std::string> LMUserInfoStore::getUsername() {
  std::optional<LMUser> user = getUser();
  return user ? user->username : std::nullopt;
}

std::optional<std::string> LMUserInfoStore::getNickname() {
  std::optional<LMUser> user = getUser();
  return user ? user->nickname : std::nullopt;
}

std::optional<std::string> LMUserInfoStore::getAvatar() {
  std::optional<LMUser> user = getUser();
  return user ? user->avatar : std::nullopt;
}

std::optional<std::string> LMUserInfoStore::getLumUserId() {
  std::optional<LMUser> user = getUser();
  return user ? user->user_id_str : std::nullopt;
}

namespace {

// Exact equality apart from ASCII case: "Example.COM" matches "example.com", but ".example.com" or
// a subdomain does not, so such cookies survive logout.
bool sameDomain(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool LMUserInfoStore::logoutThisUser() {
  Log::write("user info store logout this user !");
  removeWeiboAccessToken();
  removeWeiboExpiredDate();

  const std::string cookieDomain = serviceCookieDomain(*Settings::shared());
  if (!cookieDomain.empty()) {
    std::shared_ptr<HTTPCookieStorage> cookies = HTTPCookieStorage::shared();
    // The matching cookies are collected first and deleted in a second pass.
    std::vector<HTTPCookie> doomed;
    for (const HTTPCookie& cookie : cookies->cookies()) {
      if (sameDomain(cookie.domain, cookieDomain)) doomed.push_back(cookie);
    }
    for (const HTTPCookie& cookie : doomed) cookies->deleteCookie(cookie);
  }

  // Only the current id is erased; every account's stored information stays. The account-change
  // notice follows each successful write, even when no one was signed in.
  UserDefaults::standardUserDefaults()->synchronize();
  bool ok = update([](Dictionary& defaults) {
    defaults.erase(kCurrentUseId);
    return true;
  });
  if (ok) postOnMainThread(LMUserAccountDidChangeNotification);
  return ok;
}

// ---- Identity checks of LMUser

bool LMUser::isCurrentUser(const LMUser* user) {
  // A null user or one without an id is never current.
  if (!user || !user->user_id) return false;
  return isCurrentUserWithId(user->user_id);
}

bool LMUser::isCurrentUserWithId(std::optional<int64_t> userId) {
  if (!userId) return false;
  std::optional<int64_t> current = LMUserInfoStore::getCurrentUserId();
  return current && *current == *userId;
}

// Compares the stored username exactly, case included; a missing stored name gives false.
bool LMUser::isCurrentUserWithName(const std::optional<std::string>& name) {
  if (!name) return false;
  std::optional<std::string> stored = LMUserInfoStore::getUsername();
  return stored && *stored == *name;
}

bool LMUser::isCurrentUserWithLumId(const std::optional<std::string>& lumUserId) {
  if (!lumUserId) return false;
  std::optional<std::string> stored = LMUserInfoStore::getLumUserId();
  return stored && *stored == *lumUserId;
}

}  // namespace lum
