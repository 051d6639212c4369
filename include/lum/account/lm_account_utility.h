// LMAccountUtility: sign-in, registration, automatic sign-in at start-up,
// sign-out, and the once-a-day study-day request.
//
// The service authenticates the app by the "auth_token" cookie of the
// service cookie domain ("/service/cookieDomain"). After a successful
// sign-in or registration the cookie's value is kept as the token
// (LumKeychainUtility) and drives the automatic sign-in of the next start;
// the user name and the encrypted password are kept only when the user asked
// to be remembered (registration, and an automatic sign-in with a remembered
// password, count as asking).
//
// Stored credentials are deleted when the service rejected them
// (isCredentialRejection: a service error carried by the envelope of a 2xx
// answer, or HTTP 401 or 403), by a successful sign-in or registration
// (which replaces them) and by a successful sign-out. Any other HTTP status,
// a time-out or a missing network keeps them, so starts without network
// never sign the user out. A sign-in the service refused in its envelope
// (an error of the network domain) also clears the account and cancels the
// client's requests; an HTTP status error does not.
//
// The user's flags live in the user info store: "showLogin" (show the
// sign-in screen next time) and "kRemember" (remember the password).
//
// Notification LMAccountDidLogoutNotification
// ("LMAccountDidLogoutNotificationName", no user info): posted on the main
// queue after every sign-out attempt, successful or not.
//
// logSession asks for the study day at most once per local day; a failure
// that is not a transport failure (isTransportFailure) is retried on the
// main queue after 5, 10, 20, 40, then 80 s (LMRetryUtility type 0, on the
// shared Clock).
//
// Threads: class functions, callable from any thread (the API client's
// blocks arrive on the main queue, where the work continues). Every block
// runs exactly once, on the main queue. Persists through the key store, the
// cookie store and the user info store; nothing of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/user/lm_user.h"
#include "lum/platform/error.h"

namespace lum {

inline constexpr const char* LMAccountDidLogoutNotification = "LMAccountDidLogoutNotificationName";
inline constexpr const char* kLMAuthTokenCookieName = "auth_token";

// (user, error): the signed-in user, or nothing and the error.
using LMAccountUserBlock = std::function<void(const std::optional<LMUser>& user, const OptionalError& error)>;

class LMAccountUtility {
 public:
  LMAccountUtility() = delete;

  static void loginWithUsername(const std::string& username, const std::string& Pwd,
                                const std::optional<std::string>& token, bool rememberPWD, LMAccountUserBlock block);
  static void registerWithEmail(const std::string& email, const std::string& Username, const std::string& Pwd,
                                const std::string& PwdAgain, LMAccountUserBlock block);
  static void registerWithMobile(const std::string& mobile, const std::string& verifyKey, const std::string& pwd,
                                 const std::string& pwdAgain, LMAccountUserBlock block);
  // By the stored token, else by the remembered user name and password;
  // exactly one of the two blocks runs.
  static void autoLoginSuccess(std::function<void()> success, std::function<void()> failure);
  // (failed, error) of the sign-out request.
  static void logoutWithBlock(LumResultBlock block);

  // "showLogin" = true, then LMUserInfoStore::logoutThisUser.
  static void clearAccountInformation();
  static void logSession();
  // Stores the value of the first "auth_token" cookie of the service cookie
  // domain as the token; removeAuthTokenCookie deletes that cookie.
  static void saveToken();
  static void removeAuthTokenCookie();

  // Whether `error` says the service refused the credentials: an error the
  // service reported in the envelope of a 2xx answer, or an answer with HTTP
  // status 401 or 403 ("statusCode" of the user info).
  static bool isCredentialRejection(const Error& error);
  // Whether `error` is the transport's own failure (no connection, time-out,
  // host not found, cancelled, ...), as opposed to an HTTP status error
  // (-1011) or an error of the service.
  static bool isTransportFailure(const Error& error);
};

}  // namespace lum
