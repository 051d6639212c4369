#include "lum/platform/http_cookie_storage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "cookie_journal.h"
#include "cookie_rules.h"
#include "lum/platform/file_system.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"
#include "lum/platform/url.h"

namespace lum {
namespace {

using namespace cookie_rules;

using cookie_journal::cookieFromJson;
using cookie_journal::cookieToJson;
using JournalOp = cookie_journal::Op;

constexpr int kDocumentVersion = 1;
// The journal is folded into the file once it outgrows both this and the
// file itself: a change costs its own size, and the whole file is rewritten
// once for every volume of changes as large as the store.
constexpr uint64_t kCompactFloorBytes = 64 * 1024;

std::optional<std::string> readWholeFile(const std::string& path, int& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err = errno;
    return std::nullopt;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  err = 0;
  return std::move(buffer).str();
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
  std::string journalPath;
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
  // Changes to persistent cookies not yet in the journal, in the order made
  // (recorded only for a store with a file, once it has been read).
  bool recording LUM_GUARDED_BY(mu) = false;
  std::vector<JournalOp> pendingOps LUM_GUARDED_BY(mu);
  // The next write replaces the file (deleteAllCookies).
  bool rewriteRequested LUM_GUARDED_BY(mu) = false;

  // Serialises file writes. A writer seals the newest state, so writers that
  // queued behind it find their change already written and return: a burst
  // of changes from several threads costs one write per writer's turn, not
  // one per change.
  Mutex writeMu;
  uint64_t writtenGeneration LUM_GUARDED_BY(writeMu) = 0;
  uint64_t writeCount LUM_GUARDED_BY(writeMu) = 0;
  // The file read back (or written) whole: journal entries apply on top of
  // it. Without one, the next change writes the whole file.
  bool hasBase LUM_GUARDED_BY(writeMu) = false;
  uint64_t baseBytes LUM_GUARDED_BY(writeMu) = 0;
  // An earlier change missed the journal (a failed write): the next change
  // writes the whole file, which holds it.
  bool needsRewrite LUM_GUARDED_BY(writeMu) = false;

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

  void recordLocked(JournalOp::Kind kind, const HTTPCookie& cookie) LUM_REQUIRES(mu) {
    if (!recording) return;
    if (kind == JournalOp::Kind::kSet) {
      pendingOps.push_back(JournalOp{kind, cookie});
    } else {
      JournalOp op{kind, {}};
      op.cookie.name = cookie.name;
      op.cookie.domain = cookie.domain;
      op.cookie.path = cookie.path;
      pendingOps.push_back(std::move(op));
    }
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
    if (persistent) recordLocked(JournalOp::Kind::kDelete, cookie);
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
        if (!cookie.isSessionOnly()) {
          recordLocked(JournalOp::Kind::kSet, cookie);
        } else if (!entry.cookie.isSessionOnly()) {
          recordLocked(JournalOp::Kind::kDelete, entry.cookie);
        }
        if (entry.cookie.expiresDate) byExpiry.erase({*entry.cookie.expiresDate, entry.serial});
        entry.cookie = std::move(cookie);
        if (entry.cookie.expiresDate) byExpiry.emplace(*entry.cookie.expiresDate, entry.serial);
        touchLocked(entry);
        return changed;
      }
    }
    if (isExpired(cookie, at)) return changed;
    const bool persistent = !cookie.isSessionOnly();
    if (persistent) recordLocked(JournalOp::Kind::kSet, cookie);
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

  // The persistent cookies as the sealed file holds them.
  std::string documentLocked(WallTime at) const LUM_REQUIRES(mu) {
    Json list = Json::array();
    for (const Entry& entry : cookies) {
      if (!entry.cookie.isSessionOnly() && !isExpired(entry.cookie, at)) list.push_back(cookieToJson(entry.cookie));
    }
    return toJsonText(Json{{"version", kDocumentVersion}, {"cookies", std::move(list)}});
  }

  // Returns once the files hold generation `wanted` or a later one (or the
  // write failed, logged). A change is one sealed entry appended to the
  // journal and synced; the whole file is written when there is none yet,
  // after a failed write, for deleteAllCookies, and when the journal has
  // outgrown its bound.
  void persist(std::optional<uint64_t> wanted) LUM_EXCLUDES(mu) {
    if (!wanted) return;
    MutexLock lock(writeMu);
    if (*wanted <= writtenGeneration) return;
    std::vector<JournalOp> ops;
    std::string document;
    uint64_t generationTaken = 0;
    bool whole = false;
    {
      MutexLock stateLock(mu);
      whole = rewriteRequested || needsRewrite || !hasBase;
      rewriteRequested = false;
      ops.swap(pendingOps);
      if (whole) document = documentLocked(now());
      generationTaken = generation;
    }
    if (!whole && ops.empty()) {
      writtenGeneration = generationTaken;
      return;
    }
    const bool written = whole ? writeWholeLocked(document) : appendLocked(ops);
    if (!written) return;
    writtenGeneration = generationTaken;
    ++writeCount;
  }

  // Seals the whole state into the file and drops the journal it now holds.
  bool writeWholeLocked(const std::string& document) LUM_REQUIRES(writeMu) {
    Error error;
    if (!SealedFile::write(path, document, keyDirectory, &error)) {
      Log::line("cookie store: saving ", path, " failed: ", describe(error));
      needsRewrite = true;
      return false;
    }
    hasBase = true;
    baseBytes = document.size();
    needsRewrite = false;
    // Should the process end before the journal is gone, replaying it over
    // the new file changes nothing: its entries are the changes that led
    // there, in order.
    if (const int removed = FileSystem::current()->remove(journalPath); removed != 0 && removed != ENOENT) {
      Log::line("cookie store: cannot remove ", journalPath, ": ", std::strerror(removed));
    }
    return true;
  }

  // Appends one entry holding `ops` and syncs it.
  bool appendLocked(const std::vector<JournalOp>& ops) LUM_REQUIRES(writeMu) {
    auto fail = [&](const std::string& what) LUM_NO_THREAD_SAFETY_ANALYSIS {
      Log::line("cookie store: ", what, " failed");
      needsRewrite = true;
      return false;
    };
    Error sealError;
    std::optional<std::string> sealed = SealedFile::seal(cookie_journal::encode(ops), keyDirectory, &sealError);
    if (!sealed) return fail("sealing a change (" + describe(sealError) + ")");
    const std::shared_ptr<FileSystem> fs = FileSystem::current();
    // Opened for each entry: another store over the same file may have
    // folded the journal away in the meantime, and an entry must land in
    // the journal that applies to the file as it is now.
    int err = 0;
    std::unique_ptr<WritableFile> file = fs->openWritable(journalPath, FileSystem::OpenMode::kAppend, 0600, &err);
    if (!file) return fail("opening " + journalPath + " (" + std::strerror(err) + ")");
    const bool fresh = file->size() == 0;
    const uint64_t before = file->size();
    std::string bytes = fresh ? cookie_journal::header() : std::string();
    bytes += cookie_journal::frame(*sealed);
    size_t written = 0;
    int failed = file->append(bytes, &written);
    if (failed == 0) failed = file->sync();
    if (failed == 0 && fresh) failed = fs->syncDirectory(keyDirectory);
    if (failed != 0) {
      // Cut a partial entry off again (an entry after it would be hidden by
      // it); should that fail too, the rewrite that follows replaces the
      // journal.
      if (written > 0) file->truncate(before);
      file->close();
      return fail("writing " + journalPath + " (" + std::strerror(failed) + ")");
    }
    const uint64_t journalBytes = file->size();
    if (const int closed = file->close(); closed != 0) {
      return fail("closing " + journalPath + " (" + std::strerror(closed) + ")");
    }
    if (journalBytes > kCompactFloorBytes && journalBytes > baseBytes) {
      // The change is durable already. Should the fold fail, the journal
      // still holds every change: keep appending, and fold at the next one.
      std::string document;
      {
        MutexLock stateLock(mu);
        document = documentLocked(now());
      }
      if (!writeWholeLocked(document)) needsRewrite = false;
    }
    return true;
  }

  void load() LUM_EXCLUDES(mu) {
    if (path.empty()) return;
    MutexLock writing(writeMu);
    const WallTime at = now();
    if (auto plaintext = SealedFile::read(path, keyDirectory)) {
      std::string reason;
      auto document = parseJson(*plaintext, &reason);
      const Json* list = document ? jsonMember(*document, "cookies") : nullptr;
      if (!list || !list->is_array()) {
        Log::line("cookie store: ", path, " holds no cookie list; starting empty");
      } else {
        hasBase = true;
        baseBytes = plaintext->size();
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
    }

    // The changes made since the file was last written. They apply only on
    // top of that file: without it they would make a partial state, so they
    // go aside and the store starts from what it has.
    int err = 0;
    std::optional<std::string> journal = readWholeFile(journalPath, err);
    if (!journal && err != ENOENT) Log::line("cookie store: cannot read ", journalPath, ": ", std::strerror(err));
    if (journal && !hasBase) {
      const std::string aside = journalPath + ".corrupt-" + std::to_string(millisecondsSince1970(at));
      std::error_code ec;
      std::filesystem::rename(journalPath, aside, ec);
      Log::line("cookie store: ", journalPath, " has no readable file to apply to; ",
                ec ? "could not be moved aside: " + ec.message() : "moved to " + aside);
      journal.reset();
    }
    if (journal) {
      const cookie_journal::Replay replay = cookie_journal::read(
          *journal, [this](std::string_view sealed, std::string* reason) {
            return SealedFile::open(sealed, keyDirectory, reason);
          });
      MutexLock lock(mu);
      for (const std::vector<JournalOp>& ops : replay.entries) {
        for (const JournalOp& op : ops) {
          if (op.kind == JournalOp::Kind::kSet) {
            upsertLocked(op.cookie, at);
          } else if (auto found = byIdentity.find(identityKey(op.cookie)); found != byIdentity.end()) {
            eraseLocked(found->second);
          }
        }
      }
      if (!replay.reason.empty()) {
        Log::line("cookie store: ", journalPath, ": ", replay.reason, "; kept the ", replay.entries.size(),
                  " changes before it");
      }
    }
    std::string document;
    {
      MutexLock lock(mu);
      recording = true;
      if (journal && !journal->empty()) document = documentLocked(at);
    }
    // Fold what the journal held into the file, so this run appends to an
    // empty journal (and never after a torn entry).
    if (!document.empty() && !writeWholeLocked(document)) needsRewrite = true;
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
    impl_->journalPath = impl_->path + ".journal";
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
    impl_->pendingOps.clear();
    impl_->rewriteRequested = true;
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
