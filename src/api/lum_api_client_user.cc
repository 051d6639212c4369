/*
 * Sends the account requests for the shared client: sign-up and login by name or mobile, logout,
 * user loading, setting edits, mobile verification, password reset, social unbinding and referral
 * codes. Most calls map their arguments to one request and pass the server's result to the
 * caller's block unchanged. User loads and name edits wrap the block so that the returned user is
 * written to LMUserInfoStore before the caller runs. A load by id stores the user only when
 * LMUser::isCurrentUser agrees. On the mobile verification path, a PUT with the mobile asks for a
 * code, and a PUT with the mobile and code returns a key; that key is what mobile sign-up and
 * mobile reset send.
 */
#include "lum/api/lum_api_client_user.h"

#include "api/lum_api_endpoint_support.h"

#include <utility>

#include "lum/api/lum_api_client.h"
#include "lum/api/lum_api_path.h"
#include "lum/platform/log.h"
#include "lum/store/lm_user_info_store.h"

namespace lum {
namespace {

using endpoint_detail::clientOf;

constexpr const char* kAccountPath = "/api/v1/account/";
constexpr const char* kUserPath = "/api/v1/common/user/";
constexpr const char* kMobileVerificationPath = "/api/v1/account/mobile_verification/";
constexpr const char* kMobileProfilePath = "/api/v1/account/mobile_profile/";
constexpr const char* kResetPasswordPath = "/api/v1/account/reset_password/";

// Joins the account prefix and an action, so "login/" gives /api/v1/account/login/.
std::string accountPath(const char* action) { return std::string(kAccountPath) + action; }

// Stores the user a by-id load returned when it is the signed-in account.
LumModelBlock<LMUser> storingCurrentUser(LumModelBlock<LMUser> block) {
  return [block = std::move(block)](ModelResult<LMUser> result, const OptionalError& error) {
    if (const LMUser* user = result.model(); user && LMUser::isCurrentUser(user)) LMUserInfoStore::storeUser(*user);
    if (block) block(std::move(result), error);
  };
}

// Stores the user an account edit returned.
LumModelBlock<LMUser> storingUser(LumModelBlock<LMUser> block) {
  return [block = std::move(block)](ModelResult<LMUser> result, const OptionalError& error) {
    if (const LMUser* user = result.model()) LMUserInfoStore::storeUser(*user);
    if (block) block(std::move(result), error);
  };
}

// An unknown event value leaves verify_event out rather than sending an empty one.
void addVerifyEvent(Json& parameters, int64_t verifyEvent) {
  if (auto value = LumAPIClientUser::verifyEventValue(verifyEvent)) parameters["verify_event"] = *value;
}

}  // namespace

// Maps the four LMVerifyEvent constants to the server's names; any other value yields nullopt.
std::optional<std::string> LumAPIClientUser::verifyEventValue(int64_t event) {
  switch (event) {
    case LMVerifyEventRegistration: return "lumio_verify_registration";
    case LMVerifyEventResetPassword: return "lumio_verify_reset_password";
    case LMVerifyEventResetUsername: return "lumio_verify_reset_username";
    case LMVerifyEventBindMobile: return "lumio_verify_bind_mobile";
    default: return std::nullopt;
  }
}

void LumAPIClientUser::registWithUsername(const std::string& username, const std::string& Pwd,
                                          const std::string& CPwd, const std::string& EMail, LumResultBlock block) {
  // agree is always sent as "1", and both password fields go as given with no local check.
  clientOf(*this).resultWithAPI(
      accountPath("create/"), "POST",
      Json{{"username", username}, {"password1", Pwd}, {"password2", CPwd}, {"email", EMail}, {"agree", "1"}}, true,
      std::move(block));
}

void LumAPIClientUser::loginWithUsername(const std::string& username, const std::string& password,
                                         const std::optional<std::string>& token, LumResultBlock block) {
  Json parameters{{"username", username}, {"password", password}};
  // token is added only when one is given, so a plain login sends two fields.
  if (token) parameters["token"] = *token;
  clientOf(*this).resultWithAPI(accountPath("login/"), "PUT", parameters, true, std::move(block));
}

void LumAPIClientUser::checkNeedGoogleAuthWithUsername(const std::string& username, LumNeededBlock block) {
  // Only the error matters here: no error reports true, and any error reports false together with
  // that error.
  clientOf(*this).dataWithAPI("/api/v1/g_auth/", "GET", Json{{"username", username}}, true,
                              [block](const std::optional<Json>&, const OptionalError& error) {
                                if (block) block(!error, error);
                              });
}

void LumAPIClientUser::logoutWithBlock(LumResultBlock block) {
  clientOf(*this).resultWithAPI(accountPath("logout/"), "PUT", Json(), true, std::move(block));
}

void LumAPIClientUser::loadUserWithBlock(LumModelBlock<LMUser> block) {
  Log::line("load user");
  clientOf(*this).modelWithMethod<LMUser>(
      "GET", kUserPath, Json(), [block](ModelResult<LMUser> result, const OptionalError& error) {
        // This load stores the user with the extra true argument, unlike the by-id and edit paths.
        if (const LMUser* user = result.model()) {
          Log::line("user loaded : ", user->username.value_or(""));
          LMUserInfoStore::storeUser(*user, true);
        }
        if (block) block(std::move(result), error);
      });
}

void LumAPIClientUser::loadUserWithUserId(int64_t userId, LumModelBlock<LMUser> block) {
  // The id is printed in decimal and placed after kUserPath's trailing slash, with no slash after
  // it.
  clientOf(*this).modelWithMethod<LMUser>("GET", kUserPath + lumPathComponent(std::to_string(userId)), Json(),
                                          storingCurrentUser(std::move(block)));
}

void LumAPIClientUser::loadUserWithLumUserId(const std::string& lumUserId, LumModelBlock<LMUser> block) {
  // An empty id would ask for the signed-in user instead of the one meant.
  if (lumUserId.empty()) {
    if (block) block(ModelResult<LMUser>(), LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).modelWithMethod<LMUser>("GET", kUserPath + lumPathComponent(lumUserId), Json(),
                                          storingCurrentUser(std::move(block)));
}

void LumAPIClientUser::modifyUsername(const std::string& username, LumModelBlock<LMUser> block) {
  // An edit returns the updated user, and storingUser saves it without checking who it is.
  clientOf(*this).modelWithMethod<LMUser>("PUT", accountPath("setting/"), Json{{"username", username}},
                                          storingUser(std::move(block)));
}

void LumAPIClientUser::modifyNickname(const std::string& nickname, LumModelBlock<LMUser> block) {
  clientOf(*this).modelWithMethod<LMUser>("PUT", accountPath("setting/"), Json{{"nickname", nickname}},
                                          storingUser(std::move(block)));
}

void LumAPIClientUser::resetEmail(const std::string& email, const std::string& PWD, LumResultBlock block) {
  // An empty email or password stops here with a missing-argument error, and no request is made.
  if (email.empty() || PWD.empty()) {
    if (block) block(true, LumAPIClient::missingArgumentError());
    return;
  }
  clientOf(*this).resultWithAPI(accountPath("setting/"), "PUT", Json{{"email", email}, {"current_password", PWD}},
                                true, std::move(block));
}

void LumAPIClientUser::resetPWD(const std::string& pwd, const std::string& PWDAgain, const std::string& CurrentPWD,
                                LumResultBlock block) {
  // Unlike resetEmail, empty values are sent as they are.
  clientOf(*this).resultWithAPI(
      accountPath("setting/"), "PUT",
      Json{{"password", pwd}, {"password_confirmation", PWDAgain}, {"current_password", CurrentPWD}}, true,
      std::move(block));
}

void LumAPIClientUser::getMobileVerificationCodeWithMobile(const std::string& mobile, int64_t verifyEvent,
                                                           LumResultBlock block) {
  Json parameters{{"mobile", mobile}};
  addVerifyEvent(parameters, verifyEvent);
  clientOf(*this).resultWithAPI(kMobileVerificationPath, "PUT", parameters, true, std::move(block));
}

void LumAPIClientUser::getVerificationKeyWithMobile(const std::string& mobile, const std::string& verificationCode,
                                                    int64_t verifyEvent, LumKeyBlock block) {
  Json parameters{{"mobile", mobile}, {"code", verificationCode}};
  addVerifyEvent(parameters, verifyEvent);
  clientOf(*this).dataWithAPI(
      kMobileVerificationPath, "PUT", parameters, true,
      [block](const std::optional<Json>& data, const OptionalError& error) {
        if (!block) return;
        if (error) return block(std::nullopt, error);
        // Without an object there is no key to hand on; say so rather than
        // leave the caller waiting.
        if (!data || !data->is_object())
          return block(std::nullopt, LumNetworkError::networkErrorWithType(LumNetworkErrorMalformedResponse));
        // The key is handed on as jsonString reads it from the reply object.
        block(jsonString(*data, "key"), std::nullopt);
      });
}

void LumAPIClientUser::registerWithMobile(const std::string& mobile, const std::string& verificationKey,
                                          const std::string& password, const std::string& confirmPassword,
                                          LumResultBlock block) {
  clientOf(*this).resultWithAPI(
      kMobileProfilePath, "POST",
      Json{{"mobile", mobile}, {"key", verificationKey}, {"password1", password}, {"password2", confirmPassword}},
      true, std::move(block));
}

void LumAPIClientUser::modifyMobileWithMobile(const std::string& mobile, const std::string& verificationKey,
                                              const std::string& password, LumResultBlock block) {
  // The verification key goes in the code field here, where registration and reset send it as key.
  clientOf(*this).resultWithAPI(kMobileProfilePath, "PUT",
                                Json{{"mobile", mobile}, {"code", verificationKey}, {"password", password}}, true,
                                std::move(block));
}

void LumAPIClientUser::disconnectLoginPlatform(int64_t platform, LumResultBlock block) {
  // Only 1 means weibo; 0 and every other value unbind wechat. The service name is appended with
  // no trailing slash.
  const std::string service = platform == 1 ? "weibo" : "wechat";
  clientOf(*this).resultWithAPI("/api/v1/social_auth/unbind/" + service, "DELETE", Json(), true, std::move(block));
}

void LumAPIClientUser::verifyAccount(const std::string& account, LumResultBlock block) {
  clientOf(*this).resultWithAPI(accountPath("account_verify/"), "GET", Json{{"account", account}}, true,
                                std::move(block));
}

void LumAPIClientUser::resetPasswordWithEmail(const std::string& email, LumResultBlock block) {
  clientOf(*this).resultWithAPI(kResetPasswordPath, "PUT", Json{{"email", email}}, true, std::move(block));
}

void LumAPIClientUser::resetPasswordWithMobileNumber(const std::string& mobileNumber, const std::string& verifyKey,
                                                     const std::string& password, const std::string& confirmPassword,
                                                     LumResultBlock block) {
  clientOf(*this).resultWithAPI(
      kResetPasswordPath, "PUT",
      Json{{"mobile", mobileNumber}, {"password1", password}, {"password2", confirmPassword}, {"key", verifyKey}},
      true, std::move(block));
}

void LumAPIClientUser::verifyEmailWithBlock(LumResultBlock block) {
  clientOf(*this).resultWithAPI(accountPath("email_verify/"), "GET", Json(), true, std::move(block));
}

void LumAPIClientUser::perfectAccountWithUsername(const std::string& username, const std::string& password,
                                                  bool agree, LumResultBlock block) {
  // agree goes as a JSON boolean here, whereas registration sends the string "1".
  clientOf(*this).resultWithAPI(accountPath("sns_complete/"), "PUT",
                                Json{{"username", username}, {"password", password}, {"agree", agree}}, true,
                                std::move(block));
}

void LumAPIClientUser::userReferralBlock(LumDataBlock block) {
  clientOf(*this).dataWithAPI("/api/v1/referral/code/", "GET", Json(), true, std::move(block));
}

}  // namespace lum
