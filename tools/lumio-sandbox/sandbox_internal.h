// Pieces shared by the sandbox's route files: the request as a handler sees
// it, the reply, the route table entry, and the small helpers every handler
// uses (envelopes, typed parameters, secrets).
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "lum/platform/json.h"
#include "lum/platform/url.h"
#include "sandbox.h"
#include "sandbox_db.h"

namespace lum::sandbox {

// A signed-in account as the handlers need it.
struct Account {
  int64_t id = 0;
  std::string username;
};

struct Call {
  const httplib::Request& http;
  std::string method;
  std::string path;                   // without the query
  Json params = Json::object();       // query pairs, then form or JSON body members
  std::vector<std::string> captures;  // the route's groups
  std::optional<Account> account;     // from the "auth_token" cookie
};

struct Reply {
  int httpStatus = 200;
  Json body;  // the envelope
  std::vector<std::string> setCookies;
  // A reply that is not an envelope (archives, audio files, resolver
  // answers, redirects): these bytes with this type, and extra header fields.
  std::optional<std::string> raw = std::nullopt;
  std::string rawType = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
};

// A failure a handler reports by throwing; the dispatcher turns it into the
// service's error envelope. Never leaves the sandbox.
struct ServiceError {
  int code;         // the envelope's "status_code"
  std::string msg;  // the envelope's "msg"
  int httpStatus = 200;
};

// Envelopes.
Reply ok(Json data = nullptr);
[[noreturn]] void fail(int code, const std::string& msg, int httpStatus = 200);

// Typed parameters: a missing required one fails 400 "<key> is required",
// one of the wrong kind fails 400 "<key> must be ...". Form values are text;
// numbers and booleans accept their text forms.
std::string needText(const Call& call, const char* key);
std::optional<std::string> optText(const Call& call, const char* key);
int64_t needInt(const Call& call, const char* key);
std::optional<int64_t> optInt(const Call& call, const char* key);
bool needBool(const Call& call, const char* key);
int64_t captureInt(const Call& call, size_t index);

const Account& needAccount(const Call& call);

// Random text of `bytes` random bytes, hex encoded; SHA-256 and HMAC-SHA-256
// as lowercase hex; constant-time comparison.
std::string randomHex(size_t bytes);
std::string sha256Hex(const std::string& data);
std::string hmacSha256Hex(const std::string& key, const std::string& data);
bool sameSecret(const std::string& a, const std::string& b);

int64_t nowSeconds();
// "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd" of `seconds` in the IANA zone `zone`.
std::string localDateTime(int64_t seconds, const std::string& zone);
std::string localDate(int64_t seconds, const std::string& zone);

// Forms and queries are decoded with lum::decodeFormURLEncoded (platform/url.h).

// What route files register.
struct Context {
  Options options;
  Database db;
  std::string tokenSecret;  // derives check-in tokens
  std::function<void(const std::string&)> announce;
};

using Handler = std::function<Reply(Context&, Call&)>;

struct Route {
  std::string method;
  std::regex pattern;  // matched against the whole path
  Handler handler;
};

void addAccountRoutes(std::vector<Route>& routes);
void addContentRoutes(std::vector<Route>& routes);
void addCommunityRoutes(std::vector<Route>& routes);
void addFlexRoutes(std::vector<Route>& routes);
void addCheckinRoutes(std::vector<Route>& routes);
void addWordRoutes(std::vector<Route>& routes);
void addAudioRoutes(std::vector<Route>& routes);
void addPurchaseRoutes(std::vector<Route>& routes);
void addTeamRoutes(std::vector<Route>& routes);
void addNoticesRoutes(std::vector<Route>& routes);
void addPlanRoutes(std::vector<Route>& routes);
void addForumRoutes(std::vector<Route>& routes);
void addFeedbackRoutes(std::vector<Route>& routes);

// The event-logging upload, served on the logging host.
Reply handleEventLog(Context& context, const httplib::Request& request);
// The purchase-log host's "POST /iap" (routes_purchase.cc).
Reply handlePurchaseLog(Context& context, const httplib::Request& request);

// The "auth_token" Set-Cookie value (an expired one when `expire`).
std::string sessionCookie(const Context& context, const std::string& token, bool expire);
int64_t sessionSeconds();

// The public record of an account.
Json userJson(Context& context, int64_t userId);

}  // namespace lum::sandbox
