// Accounts: registration by e-mail and by mobile, sign-in and sign-out with
// the "auth_token" session cookie, the current user, settings changes,
// mobile verification codes and keys, password resets.
#include <sodium.h>

#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

// A code lives ten minutes and allows five wrong guesses per mobile and event.
constexpr int64_t kCodeSeconds = 10 * 60;
constexpr int64_t kCodeAttempts = 5;
constexpr size_t kMinPassword = 6;

// The verify_event values eventValue accepts, each paired with a readable description.
const std::vector<std::pair<std::string, std::string>> kVerifyEvents = {
    {"lumio_verify_registration", "registration"},
    {"lumio_verify_reset_password", "password reset"},
    {"lumio_verify_reset_username", "user-name reset"},
    {"lumio_verify_bind_mobile", "mobile binding"},
};

// Hashes with libsodium's crypto_pwhash_str; option "min" selects the minimum limits for fast
// tests, anything else the interactive ones. The output string carries its own salt and limits, so
// passwordMatches needs nothing more. A hashing failure goes to fail with status 500.
std::string hashPassword(const Context& context, const std::string& password) {
  const bool min = context.options.passwordStrength == "min";
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(),
                        min ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        min ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    fail(500, "internal error", 500);
  }
  return out;
}

// crypto_pwhash_str_verify reads the limits from the stored string, so hashes made at either
// strength verify.
bool passwordMatches(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// A mismatch is reported before the length; the minimum counts bytes, not characters.
void checkNewPassword(const std::string& password, const std::string& again) {
  if (password != again) fail(400, "两次输入的密码不一致");
  if (password.size() < kMinPassword) fail(400, "密码至少6位");
}

// Accepts 5 to 20 characters, all digits except an optional leading '+': "+12345" passes, "12-345"
// and "1234" do not.
bool validMobile(const std::string& mobile) {
  if (mobile.size() < 5 || mobile.size() > 20) return false;
  for (size_t i = 0; i < mobile.size(); ++i) {
    if (!(std::isdigit(static_cast<unsigned char>(mobile[i])) || (i == 0 && mobile[i] == '+'))) return false;
  }
  return true;
}

bool validEmail(const std::string& email) {
  const size_t at = email.find('@');
  return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos && email.size() <= 254 &&
         email.find_first_of(" \t\r\n") == std::string::npos;
}

// Forbidding '@' keeps a user name from looking like an e-mail address, since userByAccount
// matches both columns with one string.
bool validUsername(const std::string& name) { return !name.empty() && name.size() <= 64 && name.find('@') == std::string::npos; }

// Returns the table's own value for a match; any other verify_event is refused with 400.
std::string eventValue(const Call& call) {
  const std::string event = needText(call, "verify_event");
  for (const auto& [value, what] : kVerifyEvents) {
    if (value == event) return value;
  }
  fail(400, "verify_event is unknown");
}

// Starts a session for `userId`: the reply signs the client in.
void signIn(Context& context, int64_t userId, Reply& reply) {
  // The client keeps the raw token in its cookie while the table stores only its SHA-256, which
  // logout and the lookup hash again to find the row.
  const std::string token = randomHex(32);
  // Expired sessions of every user are purged on each sign-in.
  context.db.run("DELETE FROM sessions WHERE expires_at <= ?", {nowSeconds()});
  if (!context.db.run("INSERT INTO sessions (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
                      {sha256Hex(token), userId, nowSeconds() + sessionSeconds()})) {
    fail(500, "internal error", 500);
  }
  reply.setCookies.push_back(sessionCookie(context, token, false));
}

int64_t createUser(Context& context, const std::string& username, const std::optional<std::string>& email,
                   const std::optional<std::string>& mobile, const std::string& password, const std::string& backend) {
  // Hashing comes first, so a failed hash leaves no row behind.
  const std::string hash = hashPassword(context, password);
  std::vector<Row> rows;
  std::string reason;
  const bool ok = context.db.run(
      "INSERT INTO users (username, email, mobile, password_hash, nickname, backend, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {username, email ? Value(*email) : Value(nullptr), mobile ? Value(*mobile) : Value(nullptr), hash, username,
       backend, nowSeconds()},
      &rows, &reason);
  // Uniqueness clashes are told apart by the column named in the database's reason text, checked
  // as email, mobile, username; any other failure is a 500.
  if (!ok || rows.empty()) {
    if (reason.find("users.email") != std::string::npos) fail(409, "该邮箱已被注册");
    if (reason.find("users.mobile") != std::string::npos) fail(409, "该手机号已被注册");
    if (reason.find("users.username") != std::string::npos) fail(409, "该用户名已被使用");
    fail(500, "internal error", 500);
  }
  // RETURNING id puts the new row's id in the first column.
  return integer(rows.front()[0]);
}

// One string is matched against user name, e-mail and mobile together; if several users match, the
// lowest id wins.
std::optional<Row> userByAccount(Context& context, const std::string& account) {
  return context.db.one(
      "SELECT id, password_hash FROM users WHERE username = ? OR email = ? OR mobile = ? ORDER BY id LIMIT 1",
      {account, account, account});
}

// A verification key issued for (mobile, event) and not yet used; consumed.
bool takeVerificationKey(Context& context, const std::string& mobile, const std::string& event, const std::string& key) {
  // Only an unexpired row counts; a row whose code was never traded still has a NULL key_hash and
  // fails below.
  auto row = context.db.one("SELECT key_hash FROM verifications WHERE mobile = ? AND event = ? AND expires_at > ?",
                            {mobile, event, nowSeconds()});
  if (!row || isNull((*row)[0]) || !sameSecret(text((*row)[0]), sha256Hex(key))) return false;
  // Deleting the row makes the key single-use and discards its code as well.
  context.db.run("DELETE FROM verifications WHERE mobile = ? AND event = ?", {mobile, event});
  return true;
}

Reply registerByEmail(Context& context, Call& call) {
  const std::string username = needText(call, "username");
  const std::string password = needText(call, "password1");
  const std::string again = needText(call, "password2");
  const std::string email = needText(call, "email");
  // agree must be exactly "1"; a missing value counts as not agreeing.
  if (optText(call, "agree").value_or("") != "1") fail(400, "请同意用户协议");
  if (!validUsername(username)) fail(400, "用户名不合法");
  if (!validEmail(email)) fail(400, "邮箱格式不正确");
  checkNewPassword(password, again);
  const int64_t id = createUser(context, username, email, std::nullopt, password, "email");
  // The reply body is built before signIn adds the session cookie to it.
  Reply reply = ok(userJson(context, id));
  signIn(context, id, reply);
  return reply;
}

Reply login(Context& context, Call& call) {
  const std::string username = needText(call, "username");
  const std::string password = needText(call, "password");
  auto row = userByAccount(context, username);
  // Hash even for an unknown account, so timing does not tell them apart.
  static const std::string dummy = [] {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, "x", 1, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != 0) return std::string();
    return std::string(out);
  }();
  const bool matches = passwordMatches(row ? text((*row)[1]) : dummy, password);
  // One message for both cases, so the reply does not show whether the account exists.
  if (!row || !matches) fail(401, "用户名或密码错误");
  const int64_t id = integer((*row)[0]);
  Reply reply = ok(userJson(context, id));
  signIn(context, id, reply);
  return reply;
}

Reply logout(Context& context, Call& call) {
  Reply reply = ok();
  // The raw Cookie header is split on ';' here; every auth_token item found deletes its session,
  // so duplicates are all removed.
  const std::string cookies = call.http.get_header_value("Cookie");
  // Drop the session the cookie names, signed in or not.
  for (size_t start = 0; start < cookies.size();) {
    size_t end = cookies.find(';', start);
    if (end == std::string::npos) end = cookies.size();
    std::string item = cookies.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    // rfind at 0 is a prefix test; substr(11) skips "auth_token=" and the token is hashed as
    // signIn stored it.
    if (item.rfind("auth_token=", 0) == 0) {
      context.db.run("DELETE FROM sessions WHERE token_hash = ?", {sha256Hex(item.substr(11))});
    }
    start = end + 1;
  }
  // The cookie is cleared even when no session matched.
  reply.setCookies.push_back(sessionCookie(context, "", true));
  return reply;
}

Reply currentUser(Context& context, Call& call) { return ok(userJson(context, needAccount(call).id)); }

Reply userById(Context& context, Call& call) {
  // The first regex capture, the digits in the path.
  const int64_t id = captureInt(call, 0);
  Json user = userJson(context, id);
  if (user.is_null()) fail(404, "用户不存在");
  return ok(user);
}

// One change per call: the first present of username, nickname, email, password; any later ones
// are ignored.
Reply settings(Context& context, Call& call) {
  const Account& account = needAccount(call);
  auto row = context.db.one("SELECT password_hash FROM users WHERE id = ?", {account.id});
  if (!row) fail(401, "请先登录");
  const std::string hash = text((*row)[0]);
  // Only e-mail and password changes ask for the current password.
  auto needCurrent = [&] {
    if (!passwordMatches(hash, needText(call, "current_password"))) fail(403, "当前密码错误");
  };
  std::string reason;
  if (auto username = optText(call, "username")) {
    if (!validUsername(*username)) fail(400, "用户名不合法");
    if (!context.db.run("UPDATE users SET username = ? WHERE id = ?", {*username, account.id}, nullptr, &reason))
      fail(409, "该用户名已被使用");
  } else if (auto nickname = optText(call, "nickname")) {
    if (nickname->empty() || nickname->size() > 64) fail(400, "昵称不合法");
    context.db.run("UPDATE users SET nickname = ? WHERE id = ?", {*nickname, account.id});
  } else if (auto email = optText(call, "email")) {
    needCurrent();
    if (!validEmail(*email)) fail(400, "邮箱格式不正确");
    // A changed address is marked unverified again.
    if (!context.db.run("UPDATE users SET email = ?, email_verified = 0 WHERE id = ?", {*email, account.id}, nullptr,
                        &reason))
      fail(409, "该邮箱已被注册");
  } else if (auto password = optText(call, "password")) {
    needCurrent();
    checkNewPassword(*password, needText(call, "password_confirmation"));
    // Existing sessions stay valid after this change, unlike after resetPassword.
    context.db.run("UPDATE users SET password_hash = ? WHERE id = ?", {hashPassword(context, *password), account.id});
  } else {
    fail(400, "nothing to change");
  }
  return ok(userJson(context, account.id));
}

// Without "code": sends (prints) a code. With it: trades the code for a key.
Reply mobileVerification(Context& context, Call& call) {
  const std::string mobile = needText(call, "mobile");
  const std::string event = eventValue(call);
  if (!validMobile(mobile)) fail(400, "手机号格式不正确");
  if (auto code = optText(call, "code")) {
    // Five wrong guesses, or a code already traded (which sets attempts to kCodeAttempts), make
    // the row fail this check.
    auto row = context.db.one(
        "SELECT code_hash, attempts FROM verifications WHERE mobile = ? AND event = ? AND expires_at > ?",
        {mobile, event, nowSeconds()});
    if (!row || integer((*row)[1]) >= kCodeAttempts) fail(400, "验证码已失效");
    // Each wrong guess raises attempts by one for this mobile and event.
    if (!sameSecret(text((*row)[0]), sha256Hex(*code))) {
      context.db.run("UPDATE verifications SET attempts = attempts + 1 WHERE mobile = ? AND event = ?",
                     {mobile, event});
      fail(400, "验证码错误");
    }
    // Setting attempts to the limit stops the same code from being traded twice;
    // takeVerificationKey still accepts the key until the row expires.
    const std::string key = randomHex(16);
    context.db.run("UPDATE verifications SET key_hash = ?, attempts = ? WHERE mobile = ? AND event = ?",
                   {sha256Hex(key), kCodeAttempts, mobile, event});
    return ok(Json{{"key", key}});
  }
  // Registration needs an unknown number and password reset a known one; the other two events
  // accept either.
  const bool known = context.db.one("SELECT 1 FROM users WHERE mobile = ?", {mobile}).has_value();
  if (event == "lumio_verify_registration" && known) fail(409, "该手机号已被注册");
  if (event == "lumio_verify_reset_password" && !known) fail(404, "该手机号未注册");
  // randombytes_uniform gives 0 to 999999 without modulo bias; "%06u" pads to six digits, so 4207
  // becomes "004207", and the buffer holds six digits plus the terminator.
  const uint32_t n = randombytes_uniform(1000000);
  char code[8];
  std::snprintf(code, sizeof code, "%06u", n);
  // A replaced row starts over with zero attempts, no key and a new expiry.
  context.db.run(
      "INSERT OR REPLACE INTO verifications (mobile, event, code_hash, key_hash, attempts, expires_at) "
      "VALUES (?, ?, ?, NULL, 0, ?)",
      {mobile, event, sha256Hex(code), nowSeconds() + kCodeSeconds});
  // No message is sent anywhere; the code reaches only the announce hook, when one is set.
  if (context.announce) context.announce("verification code for " + mobile + " (" + event + "): " + code);
  return ok();
}

Reply registerByMobile(Context& context, Call& call) {
  const std::string mobile = needText(call, "mobile");
  const std::string key = needText(call, "key");
  const std::string password = needText(call, "password1");
  checkNewPassword(password, needText(call, "password2"));
  if (!takeVerificationKey(context, mobile, "lumio_verify_registration", key)) fail(400, "验证已失效，请重新获取验证码");
  // The mobile number is stored both as user name and as mobile.
  const int64_t id = createUser(context, mobile, std::nullopt, mobile, password, "mobile");
  Reply reply = ok(userJson(context, id));
  signIn(context, id, reply);
  return reply;
}

Reply bindMobile(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const std::string mobile = needText(call, "mobile");
  // The "code" parameter carries the key from the verification exchange, not the six-digit code.
  const std::string key = needText(call, "code");
  const std::string password = needText(call, "password");
  auto row = context.db.one("SELECT password_hash FROM users WHERE id = ?", {account.id});
  // The password is checked before the key is taken, so a wrong password leaves the key usable.
  if (!row || !passwordMatches(text((*row)[0]), password)) fail(403, "当前密码错误");
  if (!takeVerificationKey(context, mobile, "lumio_verify_bind_mobile", key)) fail(400, "验证已失效，请重新获取验证码");
  // A failed update is reported as a number already in use.
  if (!context.db.run("UPDATE users SET mobile = ? WHERE id = ?", {mobile, account.id})) fail(409, "该手机号已被注册");
  return ok(userJson(context, account.id));
}

Reply resetPassword(Context& context, Call& call) {
  if (auto email = optText(call, "email"); email && !call.params.contains("mobile")) {
    // No mail leaves the sandbox; the answer does not reveal whether the address is known.
    if (!validEmail(*email)) fail(400, "邮箱格式不正确");
    return ok();
  }
  const std::string mobile = needText(call, "mobile");
  const std::string key = needText(call, "key");
  const std::string password = needText(call, "password1");
  checkNewPassword(password, needText(call, "password2"));
  if (!takeVerificationKey(context, mobile, "lumio_verify_reset_password", key)) fail(400, "验证已失效，请重新获取验证码");
  // Updated by mobile; every session of that user is then dropped so old cookies stop working.
  context.db.run("UPDATE users SET password_hash = ? WHERE mobile = ?", {hashPassword(context, password), mobile});
  context.db.run("DELETE FROM sessions WHERE user_id IN (SELECT id FROM users WHERE mobile = ?)", {mobile});
  return ok();
}

Reply verifyAccount(Context& context, Call& call) {
  const std::string account = needText(call, "account");
  if (!userByAccount(context, account)) fail(404, "账号不存在");
  return ok();
}

Reply googleAuth(Context&, Call& call) {
  // Requires a user name, then always answers 404.
  needText(call, "username");
  // No account of the sandbox uses a second factor.
  fail(404, "not required");
}

Reply emailVerify(Context& context, Call& call) {
  const Account& account = needAccount(call);
  // A user without an e-mail address is left unchanged.
  context.db.run("UPDATE users SET email_verified = 1 WHERE id = ? AND email IS NOT NULL", {account.id});
  return ok();
}

Reply snsComplete(Context& context, Call& call) {
  const Account& account = needAccount(call);
  const std::string username = needText(call, "username");
  const std::string password = needText(call, "password");
  // agree is read as a boolean here, unlike registerByEmail's exact "1".
  if (!needBool(call, "agree")) fail(400, "请同意用户协议");
  if (!validUsername(username)) fail(400, "用户名不合法");
  if (password.size() < kMinPassword) fail(400, "密码至少6位");
  if (!context.db.run("UPDATE users SET username = ?, password_hash = ? WHERE id = ?",
                      {username, hashPassword(context, password), account.id}))
    fail(409, "该用户名已被使用");
  return ok(userJson(context, account.id));
}

Reply unbind(Context&, Call& call) {
  // Requires a signed-in user but changes nothing.
  needAccount(call);
  return ok();
}

Reply referral(Context& context, Call& call) {
  const Account& account = needAccount(call);
  // The first 8 hex characters of an HMAC over the user id under tokenSecret: the same for a user
  // while the secret stays, and not derivable without it.
  return ok(Json{{"code", hmacSha256Hex(context.tokenSecret, "referral:" + std::to_string(account.id)).substr(0, 8)}});
}

}  // namespace

// Returns JSON null for an unknown id, which userById turns into 404.
Json userJson(Context& context, int64_t userId) {
  auto row = context.db.one(
      "SELECT id, username, nickname, avatar, is_staff, backend FROM users WHERE id = ?", {userId});
  if (!row) return nullptr;
  const int64_t id = integer((*row)[0]);
  return Json{{"id", id},
              {"username", text((*row)[1])},
              {"nickname", text((*row)[2])},
              {"avatar", text((*row)[3])},
              {"is_staff", integer((*row)[4]) != 0},
              {"change_needed", false},
              {"backend", text((*row)[5])},
              {"user_id_str", std::to_string(id)}};
}

void addAccountRoutes(std::vector<Route>& routes) {
  auto add = [&](const char* method, const char* pattern, Handler handler) {
    routes.push_back({method, std::regex(pattern), std::move(handler)});
  };
  add("POST", "/api/v1/account/create/", registerByEmail);
  add("PUT", "/api/v1/account/login/", login);
  add("PUT", "/api/v1/account/logout/", logout);
  add("GET", "/api/v1/common/user/", currentUser);
  // The capture group is what captureInt(call, 0) reads in userById.
  add("GET", "/api/v1/common/user/([0-9]+)/?", userById);
  add("PUT", "/api/v1/account/setting/", settings);
  add("PUT", "/api/v1/account/mobile_verification/", mobileVerification);
  // The same path serves registration by POST and mobile binding by PUT.
  add("POST", "/api/v1/account/mobile_profile/", registerByMobile);
  add("PUT", "/api/v1/account/mobile_profile/", bindMobile);
  add("PUT", "/api/v1/account/reset_password/", resetPassword);
  add("GET", "/api/v1/account/account_verify/", verifyAccount);
  add("GET", "/api/v1/g_auth/", googleAuth);
  add("GET", "/api/v1/account/email_verify/", emailVerify);
  add("PUT", "/api/v1/account/sns_complete/", snsComplete);
  add("DELETE", "/api/v1/social_auth/unbind/(weibo|wechat)", unbind);
  add("GET", "/api/v1/referral/code/", referral);
}

}  // namespace lum::sandbox
