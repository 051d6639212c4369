#include "lum/platform/http_cookie_storage.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "cookie_rules.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"

namespace lum {
namespace {

using namespace cookie_rules;

constexpr int kDocumentVersion = 1;

bool sameIdentity(const HTTPCookie& a, const HTTPCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

bool isExpired(const HTTPCookie& cookie, WallTime now) { return cookie.expiresDate && *cookie.expiresDate <= now; }

// Domains compare case-insensitively; the store keeps them lowercased.
HTTPCookie normalised(HTTPCookie cookie) {
  cookie.domain = toLowerASCII(cookie.domain);
  if (cookie.path.empty()) cookie.path = "/";
  return cookie;
}

bool matchesHost(const HTTPCookie& cookie, const std::string& host) {
  if (cookie.isHostOnly()) return cookie.domain == host;
  return domainMatch(host, std::string_view(cookie.domain).substr(1));
}

Json cookieToJson(const HTTPCookie& cookie) {
  return Json{{"name", cookie.name},
              {"value", cookie.value},
              {"domain", cookie.domain},
              {"path", cookie.path},
              {"expires", millisecondsSince1970(*cookie.expiresDate)},
              {"secure", cookie.secure},
              {"httpOnly", cookie.httpOnly},
              {"sameSite", cookie.sameSite},
              {"version", cookie.version}};
}

std::optional<HTTPCookie> cookieFromJson(const Json& entry) {
  auto name = jsonString(entry, "name");
  auto value = jsonString(entry, "value");
  auto domain = jsonString(entry, "domain");
  auto path = jsonString(entry, "path");
  auto expires = jsonInt(entry, "expires");
  if (!name || !value || !domain || !path || !expires) return std::nullopt;
  HTTPCookie cookie;
  cookie.name = *name;
  cookie.value = *value;
  cookie.domain = *domain;
  cookie.path = *path;
  cookie.expiresDate = WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(
      std::clamp<int64_t>(*expires, 0, millisecondsSince1970(wallTimeFromSeconds(INT64_MAX))))));
  cookie.secure = jsonBool(entry, "secure").value_or(false);
  cookie.httpOnly = jsonBool(entry, "httpOnly").value_or(false);
  cookie.sameSite = jsonString(entry, "sameSite").value_or("");
  cookie.version = static_cast<int>(jsonInt(entry, "version").value_or(0));
  cookie = normalised(std::move(cookie));
  if (!isStorableCookie(cookie)) return std::nullopt;
  return cookie;
}

WallTime now() { return Clock::shared()->wallNow(); }

// The name of a Set-Cookie header for a log line; never any part of its value.
std::string_view loggableName(std::string_view header) {
  size_t equals = header.find('=');
  if (equals >= header.find(';') || equals > 64) return "?";
  std::string_view name = header.substr(0, equals);
  return hasControlCharacter(name) ? "?" : name;
}

}  // namespace

struct HTTPCookieStorage::Impl {
  struct Snapshot {
    std::string document;
    uint64_t generation = 0;
  };

  std::string path;
  std::string keyDirectory;

  Mutex mu;
  std::vector<HTTPCookie> cookies LUM_GUARDED_BY(mu);
  uint64_t generation LUM_GUARDED_BY(mu) = 0;

  // Serialises file writes; a write older than the newest one written is
  // skipped so the file never goes back to an earlier state.
  Mutex writeMu;
  uint64_t writtenGeneration LUM_GUARDED_BY(writeMu) = 0;

  // Adds or replaces; a replaced cookie keeps its place (its creation order).
  // Returns whether a persistent cookie came or went.
  bool upsertLocked(HTTPCookie cookie, WallTime at) LUM_REQUIRES(mu) {
    auto it = std::find_if(cookies.begin(), cookies.end(), [&](const HTTPCookie& c) { return sameIdentity(c, cookie); });
    bool hadPersistent = it != cookies.end() && !it->isSessionOnly();
    if (isExpired(cookie, at)) {
      if (it != cookies.end()) cookies.erase(it);
      return hadPersistent;
    }
    bool isPersistent = !cookie.isSessionOnly();
    if (it != cookies.end()) {
      *it = std::move(cookie);
    } else {
      cookies.push_back(std::move(cookie));
    }
    return hadPersistent || isPersistent;
  }

  // The unexpired cookies a request to `url` carries (domain, path, secure
  // flag), longer paths first and, among equal lengths, older cookies first.
  std::vector<const HTTPCookie*> matchesLocked(const URLParts& url, WallTime at) const LUM_REQUIRES(mu) {
    std::string_view requestPath = url.path;
    if (requestPath.empty() || requestPath.front() != '/') requestPath = "/";
    const bool secure = url.isSecureScheme();
    std::vector<const HTTPCookie*> out;
    for (const auto& cookie : cookies) {
      if (isExpired(cookie, at) || (cookie.secure && !secure)) continue;
      if (!matchesHost(cookie, url.host) || !pathMatch(requestPath, cookie.path)) continue;
      out.push_back(&cookie);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const HTTPCookie* a, const HTTPCookie* b) { return a->path.size() > b->path.size(); });
    return out;
  }

  void dropExpiredLocked(WallTime at) LUM_REQUIRES(mu) {
    std::erase_if(cookies, [&](const HTTPCookie& c) { return isExpired(c, at); });
  }

  std::optional<Snapshot> snapshotLocked() LUM_REQUIRES(mu) {
    if (path.empty()) return std::nullopt;
    Json list = Json::array();
    for (const auto& cookie : cookies)
      if (!cookie.isSessionOnly()) list.push_back(cookieToJson(cookie));
    return Snapshot{toJsonText(Json{{"version", kDocumentVersion}, {"cookies", std::move(list)}}), ++generation};
  }

  void write(std::optional<Snapshot> snapshot) LUM_EXCLUDES(mu) {
    if (!snapshot) return;
    MutexLock lock(writeMu);
    if (snapshot->generation <= writtenGeneration) return;
    Error error;
    if (SealedFile::write(path, snapshot->document, keyDirectory, &error)) {
      writtenGeneration = snapshot->generation;
    } else {
      Log::line("cookie store: saving ", path, " failed: ", describe(error));
    }
  }

  void load() LUM_EXCLUDES(mu) {
    if (path.empty()) return;
    auto plaintext = SealedFile::read(path, keyDirectory);
    if (!plaintext) return;
    std::string reason;
    auto document = parseJson(*plaintext, &reason);
    const Json* list = document ? jsonMember(*document, "cookies") : nullptr;
    if (!list || !list->is_array()) {
      Log::line("cookie store: ", path, " holds no cookie list; starting empty");
      return;
    }
    WallTime at = now();
    size_t skipped = 0;
    MutexLock lock(mu);
    for (const Json& entry : *list) {
      if (auto cookie = cookieFromJson(entry)) {
        upsertLocked(std::move(*cookie), at);
      } else {
        ++skipped;
      }
    }
    if (skipped > 0) Log::line("cookie store: skipped ", skipped, " unreadable entries in ", path);
  }
};

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::shared() {
  static auto* shared = new LazyShared<HTTPCookieStorage>(
      [] { return std::make_shared<HTTPCookieStorage>(Settings::shared()->dataDirectory() + "/cookies.sealed"); });
  return shared->get();
}

HTTPCookieStorage::HTTPCookieStorage(std::string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  if (!impl_->path.empty()) {
    std::string parent = std::filesystem::path(impl_->path).parent_path().string();
    impl_->keyDirectory = parent.empty() ? "." : parent;
  }
  impl_->load();
}

HTTPCookieStorage::~HTTPCookieStorage() = default;

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
  WallTime at = now();
  MutexLock lock(impl_->mu);
  std::vector<HTTPCookie> out;
  out.reserve(impl_->cookies.size());
  for (const auto& cookie : impl_->cookies)
    if (!isExpired(cookie, at)) out.push_back(cookie);
  return out;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const std::string& url) const {
  auto parts = parseURL(url);
  if (!parts || parts->host.empty()) return {};
  WallTime at = now();
  MutexLock lock(impl_->mu);
  std::vector<HTTPCookie> out;
  for (const HTTPCookie* cookie : impl_->matchesLocked(*parts, at)) out.push_back(*cookie);
  return out;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
  HTTPCookie clean = normalised(cookie);
  if (!isStorableCookie(clean)) {
    Log::line("cookie store: refused cookie \"", hasControlCharacter(clean.name) ? "?" : clean.name, "\" for ",
              clean.domain);
    return;
  }
  WallTime at = now();
  std::optional<Impl::Snapshot> snapshot;
  {
    MutexLock lock(impl_->mu);
    impl_->dropExpiredLocked(at);
    if (impl_->upsertLocked(std::move(clean), at)) snapshot = impl_->snapshotLocked();
  }
  impl_->write(std::move(snapshot));
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  HTTPCookie key = normalised(cookie);
  std::optional<Impl::Snapshot> snapshot;
  {
    MutexLock lock(impl_->mu);
    auto it = std::find_if(impl_->cookies.begin(), impl_->cookies.end(),
                           [&](const HTTPCookie& c) { return sameIdentity(c, key); });
    if (it == impl_->cookies.end()) return;
    bool wasPersistent = !it->isSessionOnly();
    impl_->cookies.erase(it);
    if (wasPersistent) snapshot = impl_->snapshotLocked();
  }
  impl_->write(std::move(snapshot));
}

void HTTPCookieStorage::deleteAllCookies() {
  std::optional<Impl::Snapshot> snapshot;
  {
    MutexLock lock(impl_->mu);
    impl_->cookies.clear();
    snapshot = impl_->snapshotLocked();
  }
  impl_->write(std::move(snapshot));
}

std::string HTTPCookieStorage::cookieHeaderForURL(const std::string& url) const {
  auto parts = parseURL(url);
  if (!parts || parts->host.empty()) return {};
  WallTime at = now();
  std::string header;
  MutexLock lock(impl_->mu);
  for (const HTTPCookie* cookie : impl_->matchesLocked(*parts, at)) {
    if (!header.empty()) header += "; ";
    header += cookie->name;
    header += '=';
    header += cookie->value;
  }
  return header;
}

void HTTPCookieStorage::setCookiesFromHeaders(const std::vector<std::string>& setCookieHeaders,
                                              const std::string& url) {
  if (setCookieHeaders.empty()) return;
  WallTime at = now();
  std::vector<HTTPCookie> parsed;
  for (const auto& header : setCookieHeaders) {
    if (auto cookie = parseSetCookie(header, url, at)) {
      parsed.push_back(std::move(*cookie));
    } else {
      // The header itself may carry a secret value; only its name is logged.
      auto parts = parseURL(url);
      Log::line("cookie store: ignored cookie \"", loggableName(header), "\" from ",
                parts ? parts->host : std::string("?"));
    }
  }
  std::optional<Impl::Snapshot> snapshot;
  {
    MutexLock lock(impl_->mu);
    impl_->dropExpiredLocked(at);
    bool persistentChanged = false;
    for (auto& cookie : parsed) persistentChanged |= impl_->upsertLocked(std::move(cookie), at);
    if (persistentChanged) snapshot = impl_->snapshotLocked();
  }
  impl_->write(std::move(snapshot));
}

}  // namespace lum
