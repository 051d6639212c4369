/*
 * Runs the sandbox HTTPS server. start() prepares the data folder, the TLS files, the token secret
 * and the database, then binds and serves every GET, POST, PUT, PATCH and DELETE through
 * Impl::handle on the server's threads. handle parses the Cookie header and calls dispatch,
 * turning a thrown ServiceError or any other exception into a JSON reply, and it hands out a
 * csrftoken cookie when none was sent. dispatch picks the log host or the API host by the Host
 * header, merges query and body parameters into one Call, checks CSRF on writes, resolves the
 * session account and runs the first route whose pattern and method match. The free helpers read
 * typed parameters from a Call and raise ServiceError through fail(); they also give the route
 * files hashing, random tokens and local time text.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "listen_backlog.h"
#include "lum/platform/log.h"
#include "sandbox_internal.h"
#include "sandbox_tls.h"

namespace lum::sandbox {
namespace fs = std::filesystem;

namespace {

// Domain of every Error built in this file: codes 1 to 4 come from start, 5 from reset and 10 from
// Options::apply.
constexpr const char* kErrorDomain = "com.lumio.sandbox";
// 14 days, or 1,209,600 seconds: the Max-Age of the auth_token cookie, also handed out through
// sessionSeconds().
constexpr int64_t kSessionSeconds = 14 * 24 * 3600;
// 365 days, or 31,536,000 seconds: the Max-Age of the csrftoken cookie.
constexpr int64_t kCsrfSeconds = 365 * 24 * 3600;

std::string lower(std::string s) {
  // The cast through unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which UTF-8 bytes above 0x7f give where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The lead byte fixes how many continuation bytes follow, and each of those must have the form
// 10xxxxxx. For example "é" is 0xC3 0xA9: 0xC3 >> 5 is 6, so extra is 1; 0xA9 >> 6 is 2, so it
// passes and i moves on by 2.
bool validUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) extra = 0;
    else if ((c >> 5) == 0x6) extra = 1;
    else if ((c >> 4) == 0xe) extra = 2;
    else if ((c >> 3) == 0x1e) extra = 3;
    else return false;
    // A lead byte that promises more bytes than remain fails here, before the loop could read past
    // the end. For example, a lone 0xE4 as the last byte gives i + 2 >= size.
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

// ---- helpers shared by the route files ----


Reply ok(Json data) {
  Json body = {{"status_code", 0}, {"msg", ""}};
  // A null data leaves the "data" key out entirely, so ok(Json()) answers only status_code 0 and
  // an empty msg.
  if (!data.is_null()) body["data"] = std::move(data);
  return Reply{200, std::move(body), {}};
}

// This never returns. The parameter helpers below rely on that after their last branch. Callers
// that pass only a code and a message get the header's default HTTP status.
void fail(int code, const std::string& msg, int httpStatus) { throw ServiceError{code, msg, httpStatus}; }

namespace {
const Json* member(const Call& call, const char* key) {
  auto it = call.params.find(key);
  // A JSON null counts as absent, the same as a missing key.
  if (it == call.params.end() || it->is_null()) return nullptr;
  return &*it;
}
}  // namespace

std::optional<std::string> optText(const Call& call, const char* key) {
  const Json* v = member(call, key);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  // Integers are accepted as decimal text, so {"id": 5} and {"id": "5"} both give "5". Booleans,
  // floats, arrays and objects fall through to the 400.
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  fail(400, std::string(key) + " must be text");
}

std::string needText(const Call& call, const char* key) {
  auto v = optText(call, key);
  // An empty string counts as missing.
  if (!v || v->empty()) fail(400, std::string(key) + " is required");
  return *v;
}

std::optional<int64_t> optInt(const Call& call, const char* key) {
  const Json* v = member(call, key);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_string()) {
    const std::string s = v->get<std::string>();
    try {
      size_t used = 0;
      // Out-of-range text makes stoll throw, and the empty catch sends that to the 400 below. Text
      // with trailing junk, such as "42a", stops with used = 2 against size 3 and also fails.
      const long long n = std::stoll(s, &used, 10);
      if (used == s.size()) return n;
    } catch (const std::exception&) {
    }
  }
  fail(400, std::string(key) + " must be an integer");
}

int64_t needInt(const Call& call, const char* key) {
  auto v = optInt(call, key);
  if (!v) fail(400, std::string(key) + " is required");
  return *v;
}

bool needBool(const Call& call, const char* key) {
  const Json* v = member(call, key);
  if (!v) fail(400, std::string(key) + " is required");
  if (v->is_boolean()) return v->get<bool>();
  // Besides JSON booleans, only the integers 0 and 1 and the texts "1", "0", "true" and "false" in
  // any letter case are accepted. For example "TRUE" lowers to "true", while 2 or "yes" fails with
  // 400.
  if (v->is_number_integer() && (v->get<int64_t>() == 0 || v->get<int64_t>() == 1)) return v->get<int64_t>() == 1;
  if (v->is_string()) {
    const std::string s = lower(v->get<std::string>());
    if (s == "1" || s == "true") return true;
    if (s == "0" || s == "false") return false;
  }
  fail(400, std::string(key) + " must be a boolean");
}

int64_t captureInt(const Call& call, size_t index) {
  // at() throws std::out_of_range for an index past the captures, and handle turns that into a
  // 500.
  const std::string& s = call.captures.at(index);
  try {
    size_t used = 0;
    const long long n = std::stoll(s, &used, 10);
    if (used == s.size()) return n;
  } catch (const std::exception&) {
  }
  // A path segment that is not a whole integer answers 404, as though no such resource existed,
  // rather than 400.
  fail(404, "not found", 404);
}

const Account& needAccount(const Call& call) {
  // The account is set only by dispatch, from a valid unexpired auth_token session.
  if (!call.account) fail(401, "请先登录");
  return *call.account;
}

// Gives 2 × bytes lowercase hex characters from libsodium's generator. For example, randomHex(32)
// gives 64 characters. start() calls sodium_init before anything here runs.
std::string randomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

namespace {
// Writes the high nibble first, so the byte 0xA9 becomes "a9".
std::string hex(const unsigned char* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xf];
  }
  return out;
}
}  // namespace

// Sessions are looked up by this hash of the token, so the database stores hashes rather than the
// cookie values themselves.
std::string sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  return hex(digest, n);
}

std::string hmacSha256Hex(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest, &n);
  return hex(digest, n);
}

bool sameSecret(const std::string& a, const std::string& b) {
  // The sizes are compared first because CRYPTO_memcmp needs equal lengths. After that, its
  // running time does not depend on where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

int64_t nowSeconds() {
  // Unix time in whole seconds from the system clock. Session expiry and the returned timestamps
  // compare against it.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {
std::string formatLocal(int64_t seconds, const std::string& zone, bool withTime) {
  // The zone is a time zone ID such as "Asia/Shanghai". For example, seconds 0 in that zone with
  // withTime gives "1970-01-01 08:00:00".
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts the zone, so release() hands ownership over and the unique_ptr only guards
  // it until this call.
  icu::GregorianCalendar calendar(tz.release(), status);
  if (U_FAILURE(status)) return "";
  calendar.setTime(static_cast<UDate>(seconds) * 1000.0, status);
  char text[32];
  // ICU months are 0-based, hence the + 1.
  const int y = calendar.get(UCAL_YEAR, status), mo = calendar.get(UCAL_MONTH, status) + 1,
            d = calendar.get(UCAL_DATE, status);
  if (!withTime) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, calendar.get(UCAL_HOUR_OF_DAY, status),
                  calendar.get(UCAL_MINUTE, status), calendar.get(UCAL_SECOND, status));
  }
  // status collects errors across every get() call, so any failing field makes the whole result
  // "".
  return U_FAILURE(status) ? "" : text;
}
}  // namespace

std::string localDateTime(int64_t seconds, const std::string& zone) { return formatLocal(seconds, zone, true); }
std::string localDate(int64_t seconds, const std::string& zone) { return formatLocal(seconds, zone, false); }

// ---- options ----

std::optional<Error> Options::apply(const Json& config) {
  if (!config.is_object()) return Error::make(kErrorDomain, 10, "the config is not a JSON object");
  // Returns false only when the key is present with a non-string value. An absent key keeps the
  // default and counts as fine.
  auto text = [&](const Json& from, const char* key, std::string& to) -> bool {
    auto it = from.find(key);
    if (it == from.end()) return true;
    if (!it->is_string()) return false;
    to = it->get<std::string>();
    return true;
  };
  // The && chain stops at the first key of the wrong kind. Keys before it may already be written
  // when the Error comes back, and nothing is rolled back.
  bool good = text(config, "dataDir", dataDir) && text(config, "bindAddress", bindAddress) &&
              text(config, "apiHost", apiHost) && text(config, "webHost", webHost) &&
              text(config, "logHost", logHost) && text(config, "cookieDomain", cookieDomain) &&
              text(config, "passwordStrength", passwordStrength) && text(config, "latestVersion", latestVersion);
  if (auto it = config.find("port"); it != config.end()) {
    // A port outside 0..65535 or a non-integer marks the config bad and leaves port unchanged. For
    // example, 70000 is rejected, while 0 passes.
    if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 65535) good = false;
    else port = it->get<int>();
  }
  if (auto it = config.find("purchase"); it != config.end()) {
    if (!it->is_object()) return Error::make(kErrorDomain, 10, "\"purchase\" must be an object");
    // The whole object replaces the default; nothing is merged.
    purchase = *it;
  }
  if (auto it = config.find("loglum"); it != config.end()) {
    if (!it->is_object()) return Error::make(kErrorDomain, 10, "\"loglum\" must be an object");
    good = good && text(*it, "appKey", logAppKey) && text(*it, "secret", logSecret) &&
           text(*it, "platform", logPlatform);
    if (auto c = it->find("codenames"); c != it->end()) {
      if (!c->is_array()) return Error::make(kErrorDomain, 10, "\"loglum.codenames\" must be a list");
      // A given list replaces the defaults entirely, so an empty list leaves no codenames. A
      // non-string element returns after the elements before it were already pushed.
      logCodenames.clear();
      for (const auto& name : *c) {
        if (!name.is_string()) return Error::make(kErrorDomain, 10, "\"loglum.codenames\" must hold texts");
        logCodenames.push_back(name.get<std::string>());
      }
    }
  }
  if (!good) return Error::make(kErrorDomain, 10, "a config value has the wrong kind");
  return std::nullopt;
}

// ---- the server ----

struct Sandbox::Impl {
  // Shared by every route handler on every server thread.
  Context context;
  // Kept in registration order; the first route whose pattern and method both match wins.
  std::vector<Route> routes;
  std::unique_ptr<httplib::SSLServer> server;
  // Runs listen_after_bind until stop() ends it.
  std::thread listener;
  // The port actually bound, which differs from Options::port when that port is 0.
  int port = 0;
  TlsFiles tls;

  void say(const std::string& line) const { context.announce(line); }

  std::string cookieAttributes(int64_t maxAge) const {
    std::string domain = context.options.cookieDomain;
    // A leading dot is dropped, so ".lumio.test" becomes "Domain=lumio.test". sessionCookie does
    // the same.
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    return "; Domain=" + domain + "; Path=/; Max-Age=" + std::to_string(maxAge) + "; Secure; SameSite=Lax";
  }

  std::optional<Account> accountFor(const std::string& token) {
    if (token.empty()) return std::nullopt;
    // Expired sessions are skipped by the expires_at test rather than deleted.
    auto row = context.db.one(
        "SELECT u.id, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.token_hash = ? AND s.expires_at > ?",
        {sha256Hex(token), nowSeconds()});
    if (!row) return std::nullopt;
    return Account{integer((*row)[0]), text((*row)[1])};
  }

  Reply dispatch(const httplib::Request& req, std::map<std::string, std::string>& cookies) {
    std::string host = lower(req.get_header_value("Host"));
    // This strips the port, so "api.lumio.test:8443" becomes "api.lumio.test". A host containing
    // ']' is an IPv6 literal such as "[::1]:8443" and is left whole.
    if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
      host.erase(colon);
    const size_t q = req.target.find('?');
    const std::string path = req.target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);

    if (host.empty()) fail(400, "Host is required", 400);
    // The log host accepts only POST /iap and POST /eslog/log/. It skips parameter parsing and
    // CSRF checks, and another method on /eslog/log/ answers 405.
    if (host == lower(context.options.logHost)) {
      if (path == "/iap" && req.method == "POST") return handlePurchaseLog(context, req);
      if (path != "/eslog/log/") fail(404, "not found: " + path, 404);
      if (req.method != "POST") fail(405, "method not allowed", 405);
      return handleEventLog(context, req);
    }
    // Any other host, the web host included, answers 404.
    if (host != lower(context.options.apiHost)) fail(404, "unknown host " + host, 404);

    // Routes match the path as sent; each captured segment is decoded on its own.
    Call call{req, req.method, path, Json::object(), {}, std::nullopt};
    // Query parameters go in first, so a body key of the same name overwrites them. For example,
    // "?a=1" with the body "a=2" gives a = "2".
    for (auto& [k, v] : decodeFormURLEncoded(query)) call.params[k] = v;
    const std::string type = lower(req.get_header_value("Content-Type"));
    // rfind(prefix, 0) == 0 is a prefix test, so "application/json; charset=utf-8" still matches.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
      for (auto& [k, v] : decodeFormURLEncoded(req.body)) call.params[k] = v;
    } else if (type.rfind("application/json", 0) == 0) {
      if (!req.body.empty()) {
        auto body = parseJson(req.body);
        // An empty JSON body is allowed, but a non-empty body must parse to an object; an array or
        // invalid JSON answers 400.
        if (!body || !body->is_object()) fail(400, "the body is not a JSON object", 400);
        for (auto& [k, v] : body->items()) call.params[k] = v;
      }
    } else if (type.rfind("multipart/form-data", 0) == 0) {
      for (const auto& [name, file] : req.files) {
        // Only parts without a filename become parameters. Uploaded files stay in req.files, which
        // handlers reach through the request held in Call.
        if (file.filename.empty()) call.params[name] = file.content;
      }
    } else if (!req.body.empty()) {
      // Any other content type is refused only when a body is present.
      fail(415, "unsupported body type", 415);
    }
    for (auto& [k, v] : call.params.items()) {
      // Keys and string values are checked. Numbers and other JSON values pass as they are.
      if ((v.is_string() && !validUtf8(v.get<std::string>())) || !validUtf8(k))
        fail(400, "parameters must be UTF-8 text", 400);
    }

    // Writes must echo the "csrftoken" cookie in "X-CSRFToken".
    const bool write = call.method != "GET" && call.method != "HEAD" && call.method != "OPTIONS";
    if (write) {
      const std::string header = req.get_header_value("X-CSRFToken");
      const auto cookie = cookies.find("csrftoken");
      // A missing header reads as "", which never equals a non-empty cookie, so the request is
      // refused with 403.
      if (cookie == cookies.end() || cookie->second.empty() || !sameSecret(header, cookie->second))
        fail(403, "CSRF verification failed", 403);
    }
    // An unknown or expired token leaves account empty rather than failing; needAccount enforces
    // login where a route needs it.
    if (auto token = cookies.find("auth_token"); token != cookies.end()) call.account = accountFor(token->second);

    // This separates 405, where the path matched under another method, from 404.
    bool pathKnown = false;
    for (const auto& route : routes) {
      std::smatch match;
      // regex_match must cover the whole path, not just part of it.
      if (!std::regex_match(call.path, match, route.pattern)) continue;
      pathKnown = true;
      if (route.method != call.method) continue;
      for (size_t i = 1; i < match.size(); ++i) {
        std::string segment = percentDecode(match[i].str(), false);
        if (!validUtf8(segment)) fail(400, "the path must be UTF-8 text", 400);
        // Captures are stored in group order, so captureInt(call, 0) reads group 1.
        call.captures.push_back(std::move(segment));
      }
      return route.handler(context, call);
    }
    if (pathKnown) fail(405, "method not allowed", 405);
    fail(404, "not found: " + call.path, 404);
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> cookies;
    const std::string cookieHeader = req.get_header_value("Cookie");
    // The header is split on ';', leading spaces are dropped and each item is split at its first
    // '='. For example, "a=1; b=x=y" gives a = "1" and b = "x=y". Items without '=' are ignored,
    // and a repeated name keeps the last value.
    for (size_t start = 0; start < cookieHeader.size();) {
      size_t end = cookieHeader.find(';', start);
      if (end == std::string::npos) end = cookieHeader.size();
      std::string item = cookieHeader.substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.erase(0, 1);
      if (const size_t eq = item.find('='); eq != std::string::npos) cookies[item.substr(0, eq)] = item.substr(eq + 1);
      start = end + 1;
    }
    Reply reply;
    try {
      reply = dispatch(req, cookies);
    } catch (const ServiceError& e) {
      // A failure replaces the whole Reply, so any cookies or headers prepared before the throw
      // are not sent.
      reply.httpStatus = e.httpStatus;
      reply.body = {{"status_code", e.code}, {"msg", e.msg}};
    } catch (const std::exception& e) {
      Log::line("sandbox: ", req.method, " ", req.path, " failed: ", e.what());
      reply.httpStatus = 500;
      reply.body = {{"status_code", 500}, {"msg", "internal error"}};
    }
    // Any answer on the service's hosts hands a client without one its CSRF cookie.
    const std::string host = lower(req.get_header_value("Host"));
    // Host here still carries its port, but the prefix test matches "log.lumio.test:8443" all the
    // same. Error replies also get the cookie.
    if (cookies.find("csrftoken") == cookies.end() && host.rfind(lower(context.options.logHost), 0) != 0) {
      // The value is 64 hex characters. This cookie lacks HttpOnly because the client must read it
      // to echo it in X-CSRFToken.
      reply.setCookies.push_back("csrftoken=" + randomHex(32) + cookieAttributes(kCsrfSeconds));
    }
    res.status = reply.httpStatus;
    // emplace on the header multimap keeps each Set-Cookie as its own header line.
    for (const auto& c : reply.setCookies) res.headers.emplace("Set-Cookie", c);
    for (const auto& [name, value] : reply.headers) res.headers.emplace(name, value);
    if (reply.raw) {
      res.set_content(*reply.raw, reply.rawType.c_str());
      return;
    }
    // The replace handler turns invalid UTF-8 in the reply into U+FFFD instead of throwing during
    // dump.
    res.set_content(reply.body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
  }
};

// The account routes need the cookie helpers; they live here so the
// attributes stay in one place.
std::string sessionCookie(const Context& context, const std::string& token, bool expire) {
  std::string domain = context.options.cookieDomain;
  if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  // expire gives an empty value and Max-Age=0, which makes the client drop the cookie.
  return "auth_token=" + (expire ? std::string() : token) + "; Domain=" + domain +
         "; Path=/; Max-Age=" + std::to_string(expire ? 0 : kSessionSeconds) + "; Secure; HttpOnly; SameSite=Lax";
}

int64_t sessionSeconds() { return kSessionSeconds; }

Sandbox::Sandbox(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->context.options = std::move(options);
  // A caller-supplied announce is used as is. Only the stdout fallback adds a lock.
  impl_->context.announce = impl_->context.options.announce;
  if (!impl_->context.announce) {
    // Announcements come from the server's threads; one line at a time.
    auto mu = std::make_shared<std::mutex>();
    impl_->context.announce = [mu](const std::string& line) {
      std::lock_guard<std::mutex> lock(*mu);
      std::cout << line << std::endl;
    };
  }
  // Routes from earlier groups take precedence when two patterns and methods match the same
  // request.
  addAccountRoutes(impl_->routes);
  addContentRoutes(impl_->routes);
  addCommunityRoutes(impl_->routes);
  addFlexRoutes(impl_->routes);
  addCheckinRoutes(impl_->routes);
  addWordRoutes(impl_->routes);
  addAudioRoutes(impl_->routes);
  addPurchaseRoutes(impl_->routes);
  addTeamRoutes(impl_->routes);
  addNoticesRoutes(impl_->routes);
  addPlanRoutes(impl_->routes);
  addForumRoutes(impl_->routes);
  addFeedbackRoutes(impl_->routes);
}

// stop() joins the listener thread, so the handler's reference to Impl stays valid until serving
// ends.
Sandbox::~Sandbox() { stop(); }

std::optional<Error> Sandbox::start() {
  Impl& d = *impl_;
  const Options& o = d.context.options;
  // This must come first, because randomHex below draws on libsodium.
  if (sodium_init() < 0) return Error::make(kErrorDomain, 1, "libsodium cannot start");
  std::error_code ec;
  fs::create_directories(o.dataDir, ec);
  if (ec) return Error::make(kErrorDomain, 2, "cannot create " + o.dataDir + ": " + ec.message());
  ::chmod(o.dataDir.c_str(), 0700);
  if (auto e = ensureTlsFiles(o.dataDir, {o.apiHost, o.webHost, o.logHost}, &d.tls)) return e;

  const std::string secretPath = (fs::path(o.dataDir) / "server.secret").string();
  {
    std::ifstream in(secretPath);
    std::getline(in, d.context.tokenSecret);
  }
  // A missing file or a line shorter than 64 characters both give a fresh 64-hex secret, which is
  // written back.
  if (d.context.tokenSecret.size() < 64) {
    d.context.tokenSecret = randomHex(32);
    if (auto e = writePrivateFile(secretPath, d.context.tokenSecret)) return e;
  }
  // Accounts and sessions live here: owner-only, like the keys.
  const std::string dbPath = (fs::path(o.dataDir) / "sandbox.db").string();
  // The file is created 0600 before SQLite opens it. fchmod also tightens an existing file.
  if (const int fd = ::open(dbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  if (auto e = d.context.db.open(dbPath)) return e;

  d.server = std::make_unique<httplib::SSLServer>(d.tls.serverCert.c_str(), d.tls.serverKey.c_str());
  if (!d.server->is_valid()) return Error::make(kErrorDomain, 3, "the TLS server cannot start");
  d.server->set_keep_alive_timeout(5);
  d.server->set_tcp_nodelay(true);
  // Request bodies above 4 MiB are refused by the server before handle runs.
  d.server->set_payload_max_length(4 * 1024 * 1024);
  auto handler = [&d](const httplib::Request& req, httplib::Response& res) { d.handle(req, res); };
  // The ".*" pattern sends every path to handle; dispatch does the real routing.
  d.server->Get(".*", handler);
  d.server->Post(".*", handler);
  d.server->Put(".*", handler);
  d.server->Patch(".*", handler);
  d.server->Delete(".*", handler);
  // This catches only exceptions that escape handle, whose own catches cover ServiceError and
  // std::exception.
  d.server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(R"({"status_code": 500, "msg": "internal error"})", "application/json");
  });

  // Returns the bound port, or a value of 0 or less on failure. With Options::port 0, the result
  // is the port the system picked.
  d.port = bindWithBacklog(*d.server, o.bindAddress, o.port);
  if (d.port <= 0) return Error::make(kErrorDomain, 4, "cannot listen on " + o.bindAddress);
  d.listener = std::thread([&d] { d.server->listen_after_bind(); });
  while (!d.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d.say("lumio-sandbox listening on https://" + o.bindAddress + ":" + std::to_string(d.port) + " for " + o.apiHost +
        ", " + o.webHost + ", " + o.logHost);
  d.say("CA certificate: " + d.tls.caCert);
  return std::nullopt;
}

void Sandbox::stop() {
  Impl& d = *impl_;
  // Before start, both steps are skipped: server is null and listener is not joinable.
  if (d.server) d.server->stop();
  if (d.listener.joinable()) d.listener.join();
}

int Sandbox::port() const { return impl_->port; }
std::string Sandbox::caFile() const { return impl_->tls.caCert; }
const Options& Sandbox::options() const { return impl_->context.options; }

int64_t Sandbox::eventCount() const {
  auto row = impl_->context.db.one("SELECT COUNT(*) FROM events");
  // 0 also when the query fails.
  return row ? integer((*row)[0]) : 0;
}

Json Sandbox::librarySettings() const {
  const Options& o = impl_->context.options;
  // The wildcard address is not one a client can connect to, so loopback is given instead.
  const std::string address = o.bindAddress == "0.0.0.0" ? "127.0.0.1" : o.bindAddress;
  Json rules = Json::array();
  for (const auto& host : {o.apiHost, o.webHost, o.logHost}) {
    // Each host's port 443 is redirected to the sandbox's address and actual port.
    rules.push_back({{"host", host}, {"port", 443}, {"address", address}, {"toPort", impl_->port}});
  }
  return Json{{"service",
               {{"apiHost", o.apiHost},
                {"webHost", o.webHost},
                {"cookieDomain", o.cookieDomain},
                {"loglumHost", o.logHost}}},
              {"loglum", {{"appKey", o.logAppKey}, {"secret", o.logSecret}}},
              {"httpdns", {{"server", "https://" + o.apiHost}}},
              {"ipInfo", {{"baseURL", "https://" + o.apiHost}}},
              {"network", {{"caFile", fs::absolute(impl_->tls.caCert).string()}, {"connectTo", rules}}}};
}

std::optional<Error> Sandbox::writeLibrarySettings(const std::string& path) const {
  // It holds the logging secret, so only the owner may read it.
  return writePrivateFile(path, librarySettings().dump(2) + "\n");
}

std::optional<Error> Sandbox::reset(const std::string& dataDir) {
  std::error_code ec;
  // SQLite's WAL mode keeps the -wal and -shm files beside the database, so all three are removed.
  // A missing file leaves ec clear, so reset on an empty folder succeeds.
  for (const char* name : {"sandbox.db", "sandbox.db-wal", "sandbox.db-shm"}) {
    fs::remove(fs::path(dataDir) / name, ec);
    if (ec) return Error::make(kErrorDomain, 5, "cannot remove " + std::string(name) + ": " + ec.message());
  }
  return std::nullopt;
}

}  // namespace lum::sandbox
