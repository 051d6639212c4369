#include "lum/platform/http_cookie_storage.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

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
  const int64_t version = jsonInt(entry, "version").value_or(0);
  cookie.version = version >= 0 && version <= INT32_MAX ? static_cast<int>(version) : 0;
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
  // A stored cookie. `serial` is its creation order (a replacement keeps
  // it); `used` orders cookies by their last use (set or sent).
  struct Entry {
    HTTPCookie cookie;
    uint64_t serial = 0;
    uint64_t used = 0;
  };
  using Iterator = std::list<Entry>::iterator;

  std::string path;
  std::string keyDirectory;

  Mutex mu;
  std::list<Entry> cookies LUM_GUARDED_BY(mu);  // in creation order
  // Indexes over `cookies`, all by serial.
  std::unordered_map<uint64_t, Iterator> bySerial LUM_GUARDED_BY(mu);
  std::unordered_map<std::string, uint64_t> byIdentity LUM_GUARDED_BY(mu);
  // By domain without its leading dot: a host's candidates are the buckets of
  // the host and of each of its parent domains. A bucket holds at most
  // kMaxCookiesPerDomain (+1 while evicting).
  std::unordered_map<std::string, std::vector<uint64_t>> byDomain LUM_GUARDED_BY(mu);
  std::map<uint64_t, uint64_t> byUse LUM_GUARDED_BY(mu);  // used -> serial, least recently used first
  std::set<std::pair<WallTime, uint64_t>> byExpiry LUM_GUARDED_BY(mu);
  uint64_t nextSerial LUM_GUARDED_BY(mu) = 1;
  uint64_t nextUse LUM_GUARDED_BY(mu) = 1;
  // Bumped by every change the file must see.
  uint64_t generation LUM_GUARDED_BY(mu) = 0;

  // Serialises file writes. A writer seals the newest state, so writers that
  // queued behind it find their change already written and return: a burst
  // of changes from several threads costs one write per writer's turn, not
  // one per change.
  Mutex writeMu;
  uint64_t writtenGeneration LUM_GUARDED_BY(writeMu) = 0;
  uint64_t writeCount LUM_GUARDED_BY(writeMu) = 0;

  static std::string identityKey(const HTTPCookie& c) {
    std::string key;
    key.reserve(c.name.size() + c.domain.size() + c.path.size() + 2);
    key += c.name;
    key += '\0';
    key += c.domain;
    key += '\0';
    key += c.path;
    return key;
  }

  static std::string domainKey(const std::string& domain) {
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
  }

  void touchLocked(Entry& entry) LUM_REQUIRES(mu) {
    byUse.erase(entry.used);
    entry.used = nextUse++;
    byUse.emplace(entry.used, entry.serial);
  }

  // Removes the cookie; returns whether it was persistent.
  bool eraseLocked(uint64_t serial) LUM_REQUIRES(mu) {
    auto found = bySerial.find(serial);
    if (found == bySerial.end()) return false;
    Iterator it = found->second;
    const HTTPCookie& cookie = it->cookie;
    byIdentity.erase(identityKey(cookie));
    auto bucket = byDomain.find(domainKey(cookie.domain));
    if (bucket != byDomain.end()) {
      std::erase(bucket->second, serial);
      if (bucket->second.empty()) byDomain.erase(bucket);
    }
    byUse.erase(it->used);
    if (cookie.expiresDate) byExpiry.erase({*cookie.expiresDate, serial});
    const bool persistent = !cookie.isSessionOnly();
    bySerial.erase(found);
    cookies.erase(it);
    return persistent;
  }

  // Adds or replaces; a replaced cookie keeps its place (its creation order).
  // Returns whether a persistent cookie came or went.
  bool upsertLocked(HTTPCookie cookie, WallTime at) LUM_REQUIRES(mu) {
    const std::string key = identityKey(cookie);
    auto existing = byIdentity.find(key);
    bool changed = false;
    if (existing != byIdentity.end()) {
      Entry& entry = *bySerial.at(existing->second);
      if (isExpired(cookie, at) || isExpired(entry.cookie, at)) {
        // An expired cookie deletes its namesake; one that had expired makes
        // way for a new cookie at the end of the order.
        changed = eraseLocked(existing->second);
      } else {
        changed = !entry.cookie.isSessionOnly() || !cookie.isSessionOnly();
        if (entry.cookie.expiresDate) byExpiry.erase({*entry.cookie.expiresDate, entry.serial});
        entry.cookie = std::move(cookie);
        if (entry.cookie.expiresDate) byExpiry.emplace(*entry.cookie.expiresDate, entry.serial);
        touchLocked(entry);
        return changed;
      }
    }
    if (isExpired(cookie, at)) return changed;
    const bool persistent = !cookie.isSessionOnly();
    const uint64_t serial = nextSerial++;
    const std::string bucketKey = domainKey(cookie.domain);
    cookies.push_back(Entry{std::move(cookie), serial, 0});
    Iterator it = std::prev(cookies.end());
    bySerial.emplace(serial, it);
    byIdentity.emplace(key, serial);
    if (it->cookie.expiresDate) byExpiry.emplace(*it->cookie.expiresDate, serial);
    touchLocked(*it);
    std::vector<uint64_t>& bucket = byDomain[bucketKey];
    bucket.push_back(serial);
    changed |= persistent;
    changed |= enforceCapsLocked(bucketKey, at);
    return changed;
  }

  // RFC 6265 section 5.3 step 12: past a cap, expired cookies go first, then
  // the least recently used ones (of the domain, then of the whole store).
  // The cookie just stored is the most recently used, so it stays. Returns
  // whether a persistent cookie went.
  bool enforceCapsLocked(const std::string& bucketKey, WallTime at) LUM_REQUIRES(mu) {
    bool persistentGone = false;
    auto bucket = byDomain.find(bucketKey);
    if (bucket != byDomain.end() && bucket->second.size() > kMaxCookiesPerDomain) {
      std::vector<uint64_t> expired;
      for (uint64_t serial : bucket->second) {
        if (isExpired(bySerial.at(serial)->cookie, at)) expired.push_back(serial);
      }
      for (uint64_t serial : expired) persistentGone |= eraseLocked(serial);
      while (true) {
        bucket = byDomain.find(bucketKey);
        if (bucket == byDomain.end() || bucket->second.size() <= kMaxCookiesPerDomain) break;
        uint64_t oldest = bucket->second.front();
        for (uint64_t serial : bucket->second) {
          if (bySerial.at(serial)->used < bySerial.at(oldest)->used) oldest = serial;
        }
        persistentGone |= eraseLocked(oldest);
      }
    }
    if (cookies.size() > kMaxCookies) {
      persistentGone |= dropExpiredLocked(at);
      while (cookies.size() > kMaxCookies && !byUse.empty()) persistentGone |= eraseLocked(byUse.begin()->second);
    }
    return persistentGone;
  }

  // The unexpired cookies a request to `url` carries (domain, path, secure
  // flag), longer paths first and, among equal lengths, older cookies first.
  // Each counts as used.
  std::vector<const HTTPCookie*> matchesLocked(const URLParts& url, WallTime at) LUM_REQUIRES(mu) {
    std::string_view requestPath = url.path;
    if (requestPath.empty() || requestPath.front() != '/') requestPath = "/";
    const bool secure = url.isSecureScheme();
    std::vector<Entry*> found;
    std::string_view host = url.host;
    while (!host.empty()) {
      auto bucket = byDomain.find(std::string(host));
      if (bucket != byDomain.end()) {
        for (uint64_t serial : bucket->second) {
          Entry& entry = *bySerial.at(serial);
          const HTTPCookie& cookie = entry.cookie;
          if (isExpired(cookie, at) || (cookie.secure && !secure)) continue;
          if (!matchesHost(cookie, url.host) || !pathMatch(requestPath, cookie.path)) continue;
          found.push_back(&entry);
        }
      }
      const size_t dot = host.find('.');
      if (dot == std::string_view::npos) break;
      host.remove_prefix(dot + 1);
    }
    std::sort(found.begin(), found.end(), [](const Entry* a, const Entry* b) {
      if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
      return a->serial < b->serial;
    });
    std::vector<const HTTPCookie*> out;
    out.reserve(found.size());
    for (Entry* entry : found) {
      touchLocked(*entry);
      out.push_back(&entry->cookie);
    }
    return out;
  }

  // Returns whether a persistent cookie went.
  bool dropExpiredLocked(WallTime at) LUM_REQUIRES(mu) {
    bool persistentGone = false;
    while (!byExpiry.empty() && byExpiry.begin()->first <= at) persistentGone |= eraseLocked(byExpiry.begin()->second);
    return persistentGone;
  }

  void clearLocked() LUM_REQUIRES(mu) {
    cookies.clear();
    bySerial.clear();
    byIdentity.clear();
    byDomain.clear();
    byUse.clear();
    byExpiry.clear();
  }

  // The generation the file must reach for the changes made so far; nothing
  // when the store keeps no file.
  std::optional<uint64_t> markChangedLocked() LUM_REQUIRES(mu) {
    if (path.empty()) return std::nullopt;
    return ++generation;
  }

  // Returns once the file holds generation `wanted` or a later one (or the
  // write failed, logged).
  void persist(std::optional<uint64_t> wanted) LUM_EXCLUDES(mu) {
    if (!wanted) return;
    MutexLock lock(writeMu);
    if (*wanted <= writtenGeneration) return;
    std::string document;
    uint64_t sealedGeneration = 0;
    {
      MutexLock stateLock(mu);
      const WallTime at = now();
      Json list = Json::array();
      for (const Entry& entry : cookies) {
        if (!entry.cookie.isSessionOnly() && !isExpired(entry.cookie, at)) list.push_back(cookieToJson(entry.cookie));
      }
      document = toJsonText(Json{{"version", kDocumentVersion}, {"cookies", std::move(list)}});
      sealedGeneration = generation;
    }
    Error error;
    if (SealedFile::write(path, document, keyDirectory, &error)) {
      writtenGeneration = sealedGeneration;
      ++writeCount;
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
  for (const auto& entry : impl_->cookies)
    if (!isExpired(entry.cookie, at)) out.push_back(entry.cookie);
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
  std::optional<uint64_t> wanted;
  {
    MutexLock lock(impl_->mu);
    impl_->dropExpiredLocked(at);
    if (impl_->upsertLocked(std::move(clean), at)) wanted = impl_->markChangedLocked();
  }
  impl_->persist(wanted);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  HTTPCookie key = normalised(cookie);
  std::optional<uint64_t> wanted;
  {
    MutexLock lock(impl_->mu);
    auto found = impl_->byIdentity.find(Impl::identityKey(key));
    if (found == impl_->byIdentity.end()) return;
    if (impl_->eraseLocked(found->second)) wanted = impl_->markChangedLocked();
  }
  impl_->persist(wanted);
}

void HTTPCookieStorage::deleteAllCookies() {
  std::optional<uint64_t> wanted;
  {
    MutexLock lock(impl_->mu);
    impl_->clearLocked();
    wanted = impl_->markChangedLocked();
  }
  impl_->persist(wanted);
}

uint64_t HTTPCookieStorage::fileWriteCount() const {
  MutexLock lock(impl_->writeMu);
  return impl_->writeCount;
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
  // One write for the whole response, done before the caller goes on to
  // the response's completion.
  std::optional<uint64_t> wanted;
  {
    MutexLock lock(impl_->mu);
    impl_->dropExpiredLocked(at);
    bool persistentChanged = false;
    for (auto& cookie : parsed) persistentChanged |= impl_->upsertLocked(std::move(cookie), at);
    if (persistentChanged) wanted = impl_->markChangedLocked();
  }
  impl_->persist(wanted);
}

}  // namespace lum
