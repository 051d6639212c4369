/*
 * Signs users in, registers them, restores a session at start-up and signs them out, keeping the
 * keychain, the auth-token cookie and the user-info store in step with what the service answers.
 * Sign-in and both registrations call the API client; on success they replace the stored
 * credentials with the auth-token cookie the service set, then load the user, record its id and
 * login settings and report the study day. Caller blocks are wrapped by onMainQueue, so every
 * outcome reaches them through the main queue. autoLoginSuccess tries a stored token first, then a
 * remembered username and password. logSession reports the day at most once and retries failed
 * reports on a timer held in a process-wide slot that a singleton reset cancels.
 */
#include "lum/account/lm_account_utility.h"

#include "lum/analytics/lm_analytics_manager.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "lum/account/lum_keychain_utility.h"
#include "lum/api/lm_global_client.h"
#include "lum/api/lum_api_client.h"
#include "lum/api/lum_network_error.h"
#include "lum/operations/utils/lm_retry_utility.h"
#include "lum/platform/http_cookie_storage.h"
#include "lum/platform/log.h"
#include "lum/platform/main_queue.h"
#include "lum/platform/mutex.h"
#include "lum/platform/notification_center.h"
#include "lum/platform/service_cookie_domain.h"
#include "lum/platform/settings.h"
#include "lum/platform/url_error.h"
#include "lum/service/lm_singleton_factory.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

// Retry-utility slot for the study-day report: logSession resets it on success, reads the delay
// from it on failure, and moves its cursor on each time the timer fires.
constexpr int64_t kSessionRetryType = 0;

// The pending study-day retry, cancelled when the process state is reset.
struct PendingRetry {
  // Guards `timer`, which the reset hook and the session callback both touch.
  Mutex mu;
  TimerHandle timer LUM_GUARDED_BY(mu);
};

// Created on first use and never deleted, so the reset hook registered here can always reach it;
// the function-local static makes the creation run once even when threads race.
PendingRetry& pendingRetry() {
  static auto* pending = [] {
    auto* created = new PendingRetry;
    registerSingletonReset([created] {
      MutexLock lock(created->mu);
      created->timer.cancel();
    });
    return created;
  }();
  return *pending;
}

// The host's client when it injected one, else the shared client (the
// factory's default once the library is started).
std::shared_ptr<LumAPIClient> apiClient() { return LMSingletonFactory::defaultFactory().apiClient<LumAPIClient>(); }

// An empty result means no domain is configured, and authTokenCookie then finds nothing.
std::string cookieDomain() { return serviceCookieDomain(*Settings::shared()); }

// ASCII case-insensitive equality of whole strings: "A.b" equals "a.B", but ".a.b" does not equal
// "a.b" because the sizes differ.
bool sameDomain(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Takes the first stored cookie with the auth-token name whose domain matches the configured
// domain exactly, ignoring case; a cookie set for a subdomain or a dotted parent domain is not
// found.
std::optional<HTTPCookie> authTokenCookie() {
  const std::string domain = cookieDomain();
  if (domain.empty()) return std::nullopt;
  for (const HTTPCookie& cookie : HTTPCookieStorage::shared()->cookies()) {
    if (cookie.name == kLMAuthTokenCookieName && sameDomain(cookie.domain, domain)) return cookie;
  }
  return std::nullopt;
}

// Forgets the token and the remembered password.
void removeStoredCredentials() {
  LumKeychainUtility::removeTokenKeychain();
  LumKeychainUtility::removeAccountKeychain();
}

// After a successful sign-in or registration: the new token replaces the old
// items, and the password is kept only when the user asked for it.
void replaceStoredCredentials(const std::string& username, const std::string& password, bool remember) {
  // Clearing first means no stale token or old password survives when saveToken finds no cookie or
  // `remember` is false.
  removeStoredCredentials();
  // Copies the auth-token cookie the service just set into the keychain.
  LMAccountUtility::saveToken();
  if (remember) LumKeychainUtility::saveToKeychainWithUsername(username, password);
}

enum class Registration { Email, Mobile };

// Shared tail of both registrations, once the service accepted the account.
void finishRegistration(Registration kind, const std::string& contact, const std::string& username,
                        const std::string& password, LMAccountUserBlock block) {
  // Registration always remembers the password.
  replaceStoredCredentials(username, password, true);
  apiClient()->loadUserWithBlock([kind, contact, block = std::move(block)](ModelResult<LMUser> result,
                                                                           const OptionalError& error) {
    std::optional<LMUser> user = result.takeModel();
    // Without a user id nothing is recorded, but the block still gets the user and the load error.
    if (user && user->user_id) {
      LMUserInfoStore::setCurrentUserId(user->user_id);
      LMUserInfoStore::setShowloginSetting(false);
      LMUserInfoStore::setRemenberPWDSetting(true);
      Log::line("login ! username : ", user->username.value_or(""));
      if (kind == Registration::Email) {
        LMAnalyticsManager::logRegisterForEmail(contact, user->user_id);
      } else {
        LMAnalyticsManager::logRegisterForMobile(contact, user->user_id);
      }
      // The day is reported here only when the library is not running as isLumioLexio.
      if (!LMGlobalClient::isLumioLexio()) LMAccountUtility::logSession();
    }
    // `block` is the wrapper made by onMainQueue in the caller, so this call reaches the user's
    // block on the main queue.
    if (block) block(user, error);
  });
}

// The returned wrapper is never empty: an empty block becomes a wrapper that does nothing, so
// callers can test it with if (block) and always call it.
LMAccountUserBlock onMainQueue(LMAccountUserBlock block) {
  return [block = std::move(block)](const std::optional<LMUser>& user, const OptionalError& error) {
    if (!block) return;
    MainQueue::shared()->runOrAsync([block, user, error] { block(user, error); });
  };
}

}  // namespace

// Decides whether a failure means the service refused the credentials. The status comes from
// userInfo and counts as 0 when absent or not an integer. Traces: 401 gives true; 500 gives false;
// status 0 in the library's network domain with code malformed-response gives false, with any
// other code gives true; status 0 in another domain gives false.
bool LMAccountUtility::isCredentialRejection(const Error& error) {
  const Json* status = jsonMember(error.userInfo, kLumHTTPStatusCodeKey);
  const int64_t httpStatus = status && status->is_number_integer() ? status->get<int64_t>() : 0;
  if (httpStatus == 401 || httpStatus == 403) return true;
  // Any other status outside 200..299 says nothing about the credentials.
  if (httpStatus != 0 && (httpStatus < 200 || httpStatus > 299)) return false;
  if (error.domain != LumNetworkErrorDomain) return false;
  // The library's own codes say nothing about the credentials: a malformed
  // answer, a failed upload, or a request that was never sent.
  return error.code != LumNetworkErrorMalformedResponse && error.code != LumNetworkErrorUploadFailed &&
         error.code != LumNetworkErrorMissingArgument;
}

// Errors from the URL layer mean the request never got an answer, except a bad server response,
// which did reach a server; e.g. being offline gives true.
bool LMAccountUtility::isTransportFailure(const Error& error) {
  return error.domain == kURLErrorDomain && error.code != kURLErrorBadServerResponse;
}

void LMAccountUtility::loginWithUsername(const std::string& username, const std::string& Pwd,
                                         const std::optional<std::string>& token, bool rememberPWD,
                                         LMAccountUserBlock block) {
  LMAccountUserBlock done = onMainQueue(std::move(block));
  apiClient()->loginWithUsername(
      username, Pwd, token, [username, Pwd, rememberPWD, done](bool failed, const OptionalError& error) {
        if (failed || error) {
          // A failure reported without an error becomes a malformed-response error; traced through
          // isCredentialRejection it is not a rejection (status 0, library domain, excluded code),
          // but being in the library domain it still clears the account below.
          const Error failure = error.value_or(LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
          // Only a refusal by the service drops the stored token and password; a dropped
          // connection keeps them.
          if (isCredentialRejection(failure)) removeStoredCredentials();
          // Errors in the library's domain also sign the current user out locally and cancel every
          // pending request; URL-layer errors leave both alone.
          if (failure.domain == LumNetworkErrorDomain) {
            clearAccountInformation();
            apiClient()->cancelALLRequest();
          }
          return done(std::nullopt, failure);
        }
        // Runs only after the service accepted the credentials, so a failed sign-in never replaces
        // what was stored.
        replaceStoredCredentials(username, Pwd, rememberPWD);
        apiClient()->loadUserWithBlock([rememberPWD, done](ModelResult<LMUser> result, const OptionalError& loadError) {
          std::optional<LMUser> user = result.takeModel();
          if (user && user->user_id) {
            LMUserInfoStore::setCurrentUserId(user->user_id);
            // The login screen is shown again next time only when the password was not remembered.
            LMUserInfoStore::setShowloginSetting(!rememberPWD);
            LMUserInfoStore::setRemenberPWDSetting(rememberPWD);
            Log::line("login ! username : ", user->username.value_or(""));
            logSession();
          }
          // Called whatever the load returned, so the caller may get no user together with the
          // load's error or with none.
          done(user, loadError);
        });
      });
}

void LMAccountUtility::registerWithEmail(const std::string& email, const std::string& Username,
                                         const std::string& Pwd, const std::string& PwdAgain,
                                         LMAccountUserBlock block) {
  LMAccountUserBlock done = onMainQueue(std::move(block));
  // The client takes the username, both passwords and then the email.
  apiClient()->registWithUsername(Username, Pwd, PwdAgain, email,
                                  [email, Username, Pwd, done](bool failed, const OptionalError& error) {
                                    if (failed || error)
                                      return done(std::nullopt, error.value_or(LumNetworkError::networkErrorWithType(
                                                                    LumNetworkErrorMalformedResponse)));
                                    finishRegistration(Registration::Email, email, Username, Pwd, done);
                                  });
}

void LMAccountUtility::registerWithMobile(const std::string& mobile, const std::string& verifyKey,
                                          const std::string& pwd, const std::string& pwdAgain,
                                          LMAccountUserBlock block) {
  LMAccountUserBlock done = onMainQueue(std::move(block));
  apiClient()->registerWithMobile(mobile, verifyKey, pwd, pwdAgain,
                                  [mobile, pwd, done](bool failed, const OptionalError& error) {
                                    if (failed || error)
                                      return done(std::nullopt, error.value_or(LumNetworkError::networkErrorWithType(
                                                                    LumNetworkErrorMalformedResponse)));
                                    // The mobile number is the name the account signs in with.
                                    finishRegistration(Registration::Mobile, mobile, mobile, pwd, done);
                                  });
}

// Each outcome is delivered once on the main queue; an empty callback is skipped.
void LMAccountUtility::autoLoginSuccess(std::function<void()> success, std::function<void()> failure) {
  auto succeed = [success] {
    if (success) MainQueue::shared()->runOrAsync(success);
  };
  auto fail = [failure] {
    if (failure) MainQueue::shared()->runOrAsync(failure);
  };

  // A stored token takes priority: once one exists the remembered password is not tried, even when
  // the token fails.
  if (std::optional<std::string> token = LumKeychainUtility::token()) {
    HTTPCookie cookie;
    cookie.name = kLMAuthTokenCookieName;
    cookie.value = *token;
    cookie.domain = cookieDomain();
    // Sent for every path on the configured domain, so the user load below carries the token.
    cookie.path = "/";
    // Only ever sent over TLS and never readable by page scripts.
    cookie.secure = true;
    cookie.httpOnly = true;
    HTTPCookieStorage::shared()->setCookie(cookie);
    apiClient()->loadUserWithBlock([succeed, fail](ModelResult<LMUser> result, const OptionalError& error) {
      std::optional<LMUser> user = result.takeModel();
      // Unlike a password sign-in, success here also requires that the load reported no error.
      if (!error && user && user->user_id) {
        LMUserInfoStore::setCurrentUserId(user->user_id);
        LMUserInfoStore::setShowloginSetting(false);
        LMUserInfoStore::setRemenberPWDSetting(false);
        Log::line("token auto login ! username : ", user->username.value_or(""));
        logSession();
        return succeed();
      }
      // Only a token the service refused is dropped; without network or
      // with the service down it stays for the next start.
      if (error && isCredentialRejection(*error)) {
        LumKeychainUtility::removeTokenKeychain();
        removeAuthTokenCookie();
      }
      fail();
    });
    return;
  }

  // The remembered-password path signs in with remember set to true, which keeps the password
  // stored and the login screen hidden.
  if (LumKeychainUtility::account()) {
    std::optional<std::string> username = LumKeychainUtility::username();
    std::optional<std::string> password = LumKeychainUtility::password();
    if (username && password) {
      loginWithUsername(*username, *password, std::nullopt, true,
                        [succeed, fail](const std::optional<LMUser>&, const OptionalError& error) {
                          // Only the error decides the outcome; the user value is not checked
                          // here.
                          error ? fail() : succeed();
                        });
      return;
    }
  }
  // Reached when neither a token nor a complete remembered sign-in is stored.
  fail();
}

// Local state is wiped only when the service confirmed the logout; the logout notification is
// posted and the block called on the main queue in either case.
void LMAccountUtility::logoutWithBlock(LumResultBlock block) {
  apiClient()->logoutWithBlock([block](bool failed, const OptionalError& error) {
    if (!failed && !error) {
      LumKeychainUtility::removeTokenKeychain();
      LumKeychainUtility::removeAccountKeychain();
      clearAccountInformation();
      apiClient()->cancelALLRequest();
      // The memory store is optional in the factory; when absent there is nothing more to clear.
      if (auto memory = LMSingletonFactory::defaultFactory().memory()) memory->clearAllMemory();
      Log::write("logout !");
    }
    MainQueue::shared()->runOrAsync([block, failed, error] {
      NotificationCenter::defaultCenter().post(LMAccountDidLogoutNotification);
      if (block) block(failed, error);
    });
  });
}

void LMAccountUtility::clearAccountInformation() {
  LMUserInfoStore::setShowloginSetting(true);
  LMUserInfoStore::logoutThisUser();
}

// Skipped without a current user, or when today is already logged and the cached session date
// holds a non-empty token; offline, it returns without scheduling a retry.
void LMAccountUtility::logSession() {
  if (!LMUserInfoStore::isCurrentUserExist()) return;
  if (LMUserInfoStore::isTodayLogged()) {
    std::optional<LMSessionDate> cached = LMUserInfoStore::cachedSessionDate();
    if (cached && cached->token && !cached->token->empty()) return;
  }
  std::shared_ptr<LumAPIClient> client = apiClient();
  if (!client->isNetworkAvailable()) return;
  // The returned session date is ignored; only whether the call failed matters.
  client->sessionDateWithBlock([](ModelResult<LMSessionDate>, const OptionalError& error) {
    LMRetryUtility& retry = LMRetryUtility::sharedUtility();
    if (!error) {
      LMUserInfoStore::logToday();
      retry.resetRetryTimeForType(kSessionRetryType);
      return;
    }
    // Without a connection a retry cannot help; the next start asks again.
    if (isTransportFailure(*error)) return;
    // With no delay available the slot is reset and read again; if still none, the retry fires
    // after 0 seconds.
    std::optional<int64_t> delay = retry.currentRetryTimeForType(kSessionRetryType);
    if (!delay) {
      retry.resetRetryTimeForType(kSessionRetryType);
      delay = retry.currentRetryTimeForType(kSessionRetryType);
    }
    // When the timer fires it reports again and then moves the retry cursor on, so a further
    // failure reads the slot's next delay.
    TimerHandle timer =
        MainQueue::shared()->asyncAfter(secondsToDuration(static_cast<double>(delay.value_or(0))), [] {
          logSession();
          LMRetryUtility::sharedUtility().updateRetryCursorForType(kSessionRetryType);
        });
    PendingRetry& pending = pendingRetry();
    MutexLock lock(pending.mu);
    // The slot holds the latest timer so a singleton reset can cancel it.
    pending.timer = std::move(timer);
  });
}

void LMAccountUtility::saveToken() {
  // Nothing is saved when no auth-token cookie for the configured domain exists.
  if (std::optional<HTTPCookie> cookie = authTokenCookie()) LumKeychainUtility::saveToKeychainWithToken(cookie->value);
}

void LMAccountUtility::removeAuthTokenCookie() {
  // Deletes only the cookie authTokenCookie finds; other cookies with the same name stay.
  if (std::optional<HTTPCookie> cookie = authTokenCookie()) HTTPCookieStorage::shared()->deleteCookie(*cookie);
}

}  // namespace lum
