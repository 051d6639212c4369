// The cookie store: RFC 6265 cookies, shared by the REST session, web pages
// and the React Native cookie module.
//
// Domains follow the platform convention the rest of the library compares
// against: a cookie set with a Domain attribute is stored with a leading dot
// (".lumio.test") and matches that domain and its subdomains; a host-only
// cookie is stored with the bare host ("api.lumio.test") and matches that host
// only. The two are different cookies even when their names agree.
//
// Persistence: cookies with an expiry survive restarts in a sealed file
// (encrypted at rest, written atomically) at <dataDirectory>/cookies.sealed
// and a journal of changes beside it ("cookies.sealed.journal"): each change
// appends one sealed, checksummed entry and syncs it, so a change costs its
// own size, not a rewrite of every cookie. The journal is folded into the
// file when opening and whenever it outgrows both 64 KB and the file.
// Session cookies live in memory only. A missing, corrupt or tampered file
// reads as empty with a logged reason; a journal stops at its first torn or
// damaged entry (logged), keeping the changes before it. A change is durable
// when the call that made it returns: all Set-Cookie lines of one response
// cost one entry, synced before setCookiesFromHeaders returns (so before the
// response's completion runs); setCookie, deleteCookie and deleteAllCookies
// return once the files hold their change. Changes made by several threads
// at once share writes: a writer takes every change made so far, and those
// queued behind it find their change already on disk. A failed write is
// logged, and the next change writes the whole file.
//
// Limits (RFC 6265 section 6.1 asks for at least 50 a domain and 3000 in
// all; browsers keep about 180 a domain): at most kMaxCookiesPerDomain
// cookies share a domain (host-only and domain cookies of one domain count
// together) and kMaxCookies are kept in all. Past a limit, expired cookies go
// first, then the least recently used (set or sent). Cookies are found
// through indexes by identity and by domain, so a request's Cookie header
// costs the cookies of its host's domains, not of the whole store.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/cookie_jar.h"
#include "lum/platform/json.h"
#include "lum/platform/mutex.h"

namespace lum {

struct HTTPCookie {
  std::string name;
  std::string value;
  std::string domain;  // ".example.com" for domain cookies, "host.example.com" for host-only
  std::string path = "/";
  std::optional<WallTime> expiresDate;  // nothing: a session cookie
  bool secure = false;
  bool httpOnly = false;
  std::string sameSite;
  int version = 0;

  bool isSessionOnly() const { return !expiresDate.has_value(); }
  bool isHostOnly() const { return !domain.empty() && domain.front() != '.'; }

  // Builds a cookie from properties: "name", "value", "domain", "origin"
  // (a URL whose host is used when "domain" is absent), "path" (default "/"),
  // "version", "expiration" (seconds since 1970, or an ISO-8601 text),
  // "secure" and "httpOnly" (booleans or "TRUE"/"FALSE"). A "domain" with a
  // leading dot makes a domain cookie, one without a host-only cookie.
  // Nothing when the name, the value or both domain and origin are missing,
  // or when a text holds what would break the Cookie header (a control
  // character, ";" in the value, ";" or "=" in the name).
  static std::optional<HTTPCookie> fromProperties(const Json& properties);
};

class HTTPCookieStorage final : public CookieJar {
 public:
  static constexpr size_t kMaxCookiesPerDomain = 180;
  static constexpr size_t kMaxCookies = 3000;

  // The process-wide store, persisted under the shared settings' data directory.
  static std::shared_ptr<HTTPCookieStorage> shared();

  // A store persisted at `path`, sealed with the key of the folder that holds
  // it (SealedFile); an empty path keeps everything in memory. The file and
  // its journal are read here, once (and folded together); changes to
  // cookies with an expiry go to the journal.
  explicit HTTPCookieStorage(std::string path);
  ~HTTPCookieStorage() override;
  HTTPCookieStorage(const HTTPCookieStorage&) = delete;
  HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

  // Every unexpired cookie, in the order stored.
  std::vector<HTTPCookie> cookies() const;
  // Unexpired cookies that a request to `url` would carry (domain, path,
  // secure flag), longest path first.
  std::vector<HTTPCookie> cookiesForURL(const std::string& url) const;

  // Replaces the cookie with the same name, domain and path (it keeps its
  // place in the order). A cookie whose expiry lies in the past deletes that
  // cookie instead. A cookie without name or domain, or with a text that
  // would break the Cookie header, is refused with a logged reason.
  void setCookie(const HTTPCookie& cookie);
  void deleteCookie(const HTTPCookie& cookie);
  void deleteAllCookies();

  // Writes so far: journal entries and whole-file writes (tests and
  // diagnostics).
  uint64_t fileWriteCount() const;

  // CookieJar
  std::string cookieHeaderForURL(const std::string& url) const override;
  void setCookiesFromHeaders(const std::vector<std::string>& setCookieHeaders,
                             const std::string& url) override;

  // Parses one Set-Cookie header value received from `url` (RFC 6265 section
  // 5.2/5.3 rules: domain must domain-match the request host, default path,
  // Max-Age over Expires). Nothing when the header must be ignored.
  static std::optional<HTTPCookie> parseSetCookie(const std::string& header, const std::string& url,
                                                  WallTime now);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lum
