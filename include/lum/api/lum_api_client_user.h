// Account and profile operations of the API client: registration, sign-in
// and sign-out, loading and editing the user, mobile verification, password
// resets, unbinding a social sign-in, and the referral code. Every path
// lies under "/api/v1/".
//
// Loaded users are written to the user info store: loadUserWithBlock stores
// the user and makes it the current account; the by-id loads store a user
// only when it is the signed-in one; modifyUsername / modifyNickname store
// the user the service returns. The block runs after the store write.
//
// Passwords, verification codes and keys travel only in the request body and
// never reach a log line.
//
// Threads: callable from any thread; blocks run on the main queue, except
// the argument check (error -1000), which answers at once on the caller's
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lum/api/lum_api_blocks.h"
#include "lum/model/user/lm_user.h"

namespace lum {

// The purpose of a mobile verification code ("verify_event").
enum LMVerifyEvent : int64_t {
  LMVerifyEventRegistration = 0,   // "lumio_verify_registration"
  LMVerifyEventResetPassword = 1,  // "lumio_verify_reset_password"
  LMVerifyEventResetUsername = 2,  // "lumio_verify_reset_username"
  LMVerifyEventBindMobile = 3,     // "lumio_verify_bind_mobile"
};

// (needed, error): needed is true exactly when the request succeeded.
using LumNeededBlock = std::function<void(bool needed, const OptionalError& error)>;
// (key, error): "key" of the answer.
using LumKeyBlock = std::function<void(const std::optional<std::string>& key, const OptionalError& error)>;

class LumAPIClientUser {
 public:
  // POST "/api/v1/account/create/": "username", "password1", "password2",
  // "email", "agree" = "1".
  void registWithUsername(const std::string& username, const std::string& Pwd, const std::string& CPwd,
                          const std::string& EMail, LumResultBlock block);
  // PUT "/api/v1/account/login/": "username", "password", "token" when given.
  void loginWithUsername(const std::string& username, const std::string& password,
                         const std::optional<std::string>& token, LumResultBlock block);
  // GET "/api/v1/g_auth/?username=".
  void checkNeedGoogleAuthWithUsername(const std::string& username, LumNeededBlock block);
  // PUT "/api/v1/account/logout/".
  void logoutWithBlock(LumResultBlock block);

  // GET "/api/v1/common/user/": the signed-in user, stored as the current
  // account.
  void loadUserWithBlock(LumModelBlock<LMUser> block);
  // GET "/api/v1/common/user/<id>": any user; stored when it is the current one.
  void loadUserWithUserId(int64_t userId, LumModelBlock<LMUser> block);
  // The same with the string id; an empty id is a missing argument.
  void loadUserWithLumUserId(const std::string& lumUserId, LumModelBlock<LMUser> block);

  // PUT "/api/v1/account/setting/" with "username" / "nickname"; the user in
  // the answer is stored.
  void modifyUsername(const std::string& username, LumModelBlock<LMUser> block);
  void modifyNickname(const std::string& nickname, LumModelBlock<LMUser> block);
  // PUT "/api/v1/account/setting/": "email", "current_password"; both required.
  void resetEmail(const std::string& email, const std::string& PWD, LumResultBlock block);
  // PUT "/api/v1/account/setting/": "password", "password_confirmation",
  // "current_password".
  void resetPWD(const std::string& pwd, const std::string& PWDAgain, const std::string& CurrentPWD,
                LumResultBlock block);

  // PUT "/api/v1/account/mobile_verification/": "mobile", "verify_event".
  void getMobileVerificationCodeWithMobile(const std::string& mobile, int64_t verifyEvent, LumResultBlock block);
  // The same with "code": the verification key. An answer that is not an
  // object is error -998.
  void getVerificationKeyWithMobile(const std::string& mobile, const std::string& verificationCode,
                                    int64_t verifyEvent, LumKeyBlock block);
  // POST "/api/v1/account/mobile_profile/": "mobile", "key", "password1",
  // "password2".
  void registerWithMobile(const std::string& mobile, const std::string& verificationKey, const std::string& password,
                          const std::string& confirmPassword, LumResultBlock block);
  // PUT "/api/v1/account/mobile_profile/": "mobile", "code", "password".
  void modifyMobileWithMobile(const std::string& mobile, const std::string& verificationKey,
                              const std::string& password, LumResultBlock block);

  // DELETE "/api/v1/social_auth/unbind/weibo" for platform 1, ".../wechat"
  // for any other.
  void disconnectLoginPlatform(int64_t platform, LumResultBlock block);
  // GET "/api/v1/account/account_verify/?account=".
  void verifyAccount(const std::string& account, LumResultBlock block);
  // PUT "/api/v1/account/reset_password/": "email".
  void resetPasswordWithEmail(const std::string& email, LumResultBlock block);
  // PUT "/api/v1/account/reset_password/": "mobile", "password1",
  // "password2", "key".
  void resetPasswordWithMobileNumber(const std::string& mobileNumber, const std::string& verifyKey,
                                     const std::string& password, const std::string& confirmPassword,
                                     LumResultBlock block);
  // GET "/api/v1/account/email_verify/".
  void verifyEmailWithBlock(LumResultBlock block);
  // PUT "/api/v1/account/sns_complete/": "username", "password", "agree".
  void perfectAccountWithUsername(const std::string& username, const std::string& password, bool agree,
                                  LumResultBlock block);
  // GET "/api/v1/referral/code/": the raw payload.
  void userReferralBlock(LumDataBlock block);

  // The "verify_event" value of an event; nothing for an unknown event (the
  // request then goes without it).
  static std::optional<std::string> verifyEventValue(int64_t event);

 protected:
  LumAPIClientUser() = default;
  ~LumAPIClientUser() = default;
};

}  // namespace lum
