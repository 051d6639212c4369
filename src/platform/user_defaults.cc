#include "lum/platform/user_defaults.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "lum/platform/clock.h"
#include "lum/platform/file_system.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"
#include "lum/platform/settings.h"
#include "platform/tagged_codec.h"

namespace lum {
namespace {

constexpr std::string_view kMagic = "LUMD";
constexpr char kVersion = 1;
constexpr size_t kChecksumSize = 16;

std::string checksum(std::string_view bytes) {
  unsigned char out[kChecksumSize];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string encodeFile(const PropertyValue& values) {
  std::string out(kMagic);
  out.push_back(kVersion);
  codec::encode(values, out);
  out += checksum(out);
  return out;
}

std::optional<PropertyValue> decodeFile(std::string_view bytes, std::string& reason) {
  if (bytes.size() < kMagic.size() + 1 + kChecksumSize || bytes.substr(0, kMagic.size()) != kMagic) {
    reason = "not a defaults file";
    return std::nullopt;
  }
  if (bytes[kMagic.size()] != kVersion) {
    reason = "unknown format version";
    return std::nullopt;
  }
  std::string_view signedPart = bytes.substr(0, bytes.size() - kChecksumSize);
  if (checksum(signedPart) != bytes.substr(signedPart.size())) {
    reason = "checksum mismatch (truncated or damaged)";
    return std::nullopt;
  }
  std::optional<PropertyValue> values = codec::decodePropertyValue(signedPart.substr(kMagic.size() + 1), &reason);
  if (values && !values->isDictionary()) {
    reason = "top level is not a dictionary";
    return std::nullopt;
  }
  return values;
}

// The change journal beside the file: "LUMJ", a version byte and three zero
// bytes, then entries of [u32 payload length][16-byte BLAKE2b of the
// payload][payload]. A payload holds the changes of one call: a u32 count,
// then per change one op byte (set or remove), the path (a u32 count of
// keys, each a u32 length and its bytes: the top-level key, then keys of
// nested dictionaries), and for a set the value in the tagged encoding
// preceded by its u32 length. Integers are little-endian.
constexpr std::string_view kJournalMagic = "LUMJ";
constexpr char kJournalVersion = 1;
constexpr size_t kJournalHeaderSize = 8;
constexpr char kOpSet = 1;
constexpr char kOpRemove = 2;
// The journal is folded into the file once it outgrows both this and the
// file itself, so a change costs its own size, and the file is rewritten once
// for every change volume as large as the store.
constexpr uint64_t kCompactFloorBytes = 64 * 1024;
// An entry longer than this is not one this store wrote.
constexpr uint32_t kMaxEntryBytes = 256u * 1024 * 1024;

std::string journalHeader() {
  std::string h(kJournalMagic);
  h.push_back(kJournalVersion);
  h.append(3, '\0');
  return h;
}

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t getU32(std::string_view bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return v;
}

// One change of a call: set or remove the value at `path`.
struct Change {
  char op = kOpSet;
  std::vector<std::string> path;
  const PropertyValue* value = nullptr;  // for a set
};

// More changes than this in one call are written as the whole new value.
constexpr size_t kMaxChangesPerEntry = 64;

// The changes that turn `before` into `after` below `path`: nested
// dictionaries are compared key by key, so a change deep inside one large
// value costs the change, not the value. Gives up (false) past
// kMaxChangesPerEntry.
bool diff(const PropertyValue& before, const PropertyValue& after, std::vector<std::string>& path,
          std::vector<Change>& out) {
  if (before == after) return true;
  if (!before.isDictionary() || !after.isDictionary()) {
    if (out.size() >= kMaxChangesPerEntry) return false;
    out.push_back(Change{kOpSet, path, &after});
    return true;
  }
  const auto& old = before.dictionary();
  const auto& now = after.dictionary();
  for (const auto& [key, value] : now) {
    path.push_back(key);
    auto it = old.find(key);
    bool ok = true;
    if (it == old.end()) {
      ok = out.size() < kMaxChangesPerEntry;
      if (ok) out.push_back(Change{kOpSet, path, &value});
    } else {
      ok = diff(it->second, value, path, out);
    }
    path.pop_back();
    if (!ok) return false;
  }
  for (const auto& [key, value] : old) {
    if (now.find(key) != now.end()) continue;
    if (out.size() >= kMaxChangesPerEntry) return false;
    path.push_back(key);
    out.push_back(Change{kOpRemove, path, nullptr});
    path.pop_back();
  }
  return true;
}

std::string journalEntry(const std::vector<Change>& changes) {
  std::string payload;
  putU32(payload, static_cast<uint32_t>(changes.size()));
  for (const Change& change : changes) {
    payload.push_back(change.op);
    putU32(payload, static_cast<uint32_t>(change.path.size()));
    for (const std::string& key : change.path) {
      putU32(payload, static_cast<uint32_t>(key.size()));
      payload.append(key);
    }
    if (change.op == kOpSet) {
      std::string value;
      codec::encode(*change.value, value);
      putU32(payload, static_cast<uint32_t>(value.size()));
      payload += value;
    }
  }
  std::string entry;
  putU32(entry, static_cast<uint32_t>(payload.size()));
  entry += checksum(payload);
  entry += payload;
  return entry;
}

// Reads a u32 at `at` of `bytes`, moving past it; false when cut short.
bool readU32(std::string_view bytes, size_t& at, uint32_t& v) {
  if (bytes.size() - at < 4) return false;
  v = getU32(bytes.substr(at));
  at += 4;
  return true;
}

bool readText(std::string_view bytes, size_t& at, std::string_view& text) {
  uint32_t length = 0;
  if (!readU32(bytes, at, length) || bytes.size() - at < length) return false;
  text = bytes.substr(at, length);
  at += length;
  return true;
}

// Applies one entry's changes to `values` in place; false (with `reason`)
// when the payload does not hold what this store writes or its paths do not
// fit the values. The entry is checked whole before anything is applied.
bool applyEntry(std::string_view payload, PropertyValue& values, std::string& reason) {
  struct Parsed {
    char op;
    std::vector<std::string_view> path;
    std::optional<PropertyValue> value;
  };
  std::vector<Parsed> changes;
  size_t at = 0;
  uint32_t count = 0;
  if (!readU32(payload, at, count)) {
    reason = "an entry is cut short";
    return false;
  }
  for (uint32_t c = 0; c < count; ++c) {
    if (at >= payload.size()) {
      reason = "an entry is cut short";
      return false;
    }
    Parsed change{payload[at++], {}, std::nullopt};
    uint32_t depth = 0;
    if ((change.op != kOpSet && change.op != kOpRemove) || !readU32(payload, at, depth) || depth == 0 ||
        depth > static_cast<uint32_t>(codec::kMaxDepth)) {
      reason = "an entry holds an unknown change";
      return false;
    }
    for (uint32_t d = 0; d < depth; ++d) {
      std::string_view key;
      if (!readText(payload, at, key)) {
        reason = "an entry's path is cut short";
        return false;
      }
      change.path.push_back(key);
    }
    if (change.op == kOpSet) {
      std::string_view encoded;
      std::string why;
      if (!readText(payload, at, encoded) || !(change.value = codec::decodePropertyValue(encoded, &why))) {
        reason = "an entry's value does not decode" + (why.empty() ? std::string() : ": " + why);
        return false;
      }
    }
    // Every key before the last names a dictionary that is there: changes
    // only reach into dictionaries both sides had.
    const PropertyValue* node = &values;
    for (size_t d = 0; d + 1 < change.path.size() && node; ++d) node = node->find(change.path[d]);
    if (!node || !node->isDictionary()) {
      reason = "an entry's path does not lead through dictionaries";
      return false;
    }
    changes.push_back(std::move(change));
  }
  if (at != payload.size()) {
    reason = "an entry has bytes left over";
    return false;
  }
  for (Parsed& change : changes) {
    PropertyValue* node = &values;
    for (size_t d = 0; d + 1 < change.path.size(); ++d) {
      auto& dict = node->mutableDictionary();
      auto it = dict.find(change.path[d]);
      // Only an entry whose own changes undo each other's paths gets here.
      if (it == dict.end() || !it->second.isDictionary()) {
        reason = "an entry's changes contradict each other";
        return false;
      }
      node = &it->second;
    }
    if (change.op == kOpSet) {
      node->set(std::string(change.path.back()), std::move(*change.value));
    } else {
      node->erase(change.path.back());
    }
  }
  return true;
}

// Applies the journal's entries to `values` in order. Stops at the first
// entry that is cut short or damaged (a write the process did not finish)
// and says why in `reason`. Returns how many entries were applied.
size_t replayJournal(std::string_view bytes, PropertyValue& values, std::string& reason) {
  if (bytes.empty()) return 0;
  if (bytes.size() < kJournalHeaderSize || bytes.substr(0, kJournalMagic.size()) != kJournalMagic ||
      bytes[kJournalMagic.size()] != kJournalVersion) {
    reason = "not a defaults journal";
    return 0;
  }
  size_t applied = 0;
  size_t at = kJournalHeaderSize;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4 + kChecksumSize) {
      reason = "an entry is cut short";
      break;
    }
    const uint32_t length = getU32(bytes.substr(at));
    if (length < 4 || length > kMaxEntryBytes || bytes.size() - at - 4 - kChecksumSize < length) {
      reason = "an entry is cut short or has a bad length";
      break;
    }
    const std::string_view sum = bytes.substr(at + 4, kChecksumSize);
    const std::string_view payload = bytes.substr(at + 4 + kChecksumSize, length);
    if (checksum(payload) != sum) {
      reason = "an entry fails its checksum";
      break;
    }
    if (!applyEntry(payload, values, reason)) break;
    at += 4 + kChecksumSize + length;
    ++applied;
  }
  return applied;
}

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

LazyShared<UserDefaults>& standardDefaults() {
  static auto* shared = new LazyShared<UserDefaults>([] {
    return std::make_shared<UserDefaults>(Settings::shared()->dataDirectory() + "/defaults/standard.defaults");
  });
  return *shared;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() { return standardDefaults().get(); }

void UserDefaults::setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults) {
  standardDefaults().set(std::move(defaults));
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)), journalPath_(path_ + ".journal") {
  if (sodium_init() < 0) Log::line("defaults: the crypto library could not be initialised");
  load();
}

UserDefaults::~UserDefaults() {
  MutexLock lock(writeMu_);
  if (journal_) journal_->close();
}

void UserDefaults::load() {
  MutexLock writing(writeMu_);
  PropertyValue values{PropertyValue::Dictionary{}};
  int err = 0;
  std::optional<std::string> bytes = readWholeFile(path_, err);
  if (!bytes) {
    if (err != ENOENT) Log::line("defaults: cannot read ", path_, ": ", std::strerror(err), "; starting empty");
  } else {
    std::string reason;
    if (std::optional<PropertyValue> decoded = decodeFile(*bytes, reason)) {
      values = std::move(*decoded);
      baseBytes_ = bytes->size();
    } else {
      auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                        Clock::shared()->wallNow().time_since_epoch()).count();
      std::string aside = path_ + ".corrupt-" + std::to_string(millis);
      std::error_code ec;
      std::filesystem::rename(path_, aside, ec);
      if (ec) {
        Log::line("defaults: ", path_, " is unreadable (", reason, ") and could not be moved aside: ", ec.message(),
                  "; starting empty");
      } else {
        Log::line("defaults: ", path_, " is unreadable (", reason, "); moved to ", aside, "; starting empty");
      }
    }
  }

  // Changes made since the file was last written. They apply only on top of
  // that file: without it (lost, or unreadable and moved aside) they would
  // make a partial state, so they go aside too and the store starts empty.
  std::optional<std::string> journal = readWholeFile(journalPath_, err);
  if (!journal && err != ENOENT) {
    Log::line("defaults: cannot read ", journalPath_, ": ", std::strerror(err));
  }
  if (journal && baseBytes_ == 0) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                      Clock::shared()->wallNow().time_since_epoch()).count();
    const std::string aside = journalPath_ + ".corrupt-" + std::to_string(millis);
    std::error_code ec;
    std::filesystem::rename(journalPath_, aside, ec);
    Log::line("defaults: ", journalPath_, " has no readable file to apply to; ",
              ec ? "could not be moved aside: " + ec.message() : "moved to " + aside);
    journal.reset();
  }
  size_t applied = 0;
  std::string reason;
  if (journal) applied = replayJournal(*journal, values, reason);
  {
    MutexLock lock(mu_);
    values_ = std::move(values);
  }
  if (!reason.empty()) {
    Log::line("defaults: ", journalPath_, ": ", reason, "; kept the ", applied, " changes before it");
  }
  // Fold what the journal held into the file, so this run appends to an
  // empty journal (and never after a torn entry).
  if (journal && !journal->empty() && !compactLocked(nullptr)) needsRewrite_ = true;
}

std::optional<PropertyValue> UserDefaults::objectForKey(std::string_view key) const {
  MutexLock lock(mu_);
  const PropertyValue* value = values_.find(key);
  if (!value) return std::nullopt;
  return *value;
}

PropertyValue UserDefaults::dictionaryRepresentation() const {
  MutexLock lock(mu_);
  return values_;
}

bool UserDefaults::setObject(PropertyValue object, std::string forKey) {
  MutexLock writing(writeMu_);
  std::optional<PropertyValue> before;
  {
    MutexLock lock(mu_);
    if (const PropertyValue* old = values_.find(forKey)) before = *old;  // shares storage
  }
  std::vector<Change> changes;
  std::vector<std::string> path{forKey};
  if (!before || !diff(*before, object, path, changes)) changes = {Change{kOpSet, {forKey}, &object}};
  std::string entry = changes.empty() ? std::string() : journalEntry(changes);
  {
    MutexLock lock(mu_);
    values_.set(std::move(forKey), std::move(object));
  }
  // Nothing changed: nothing to write, unless an earlier write failed.
  if (entry.empty()) return !needsRewrite_ || compactLocked(nullptr);
  return appendLocked(entry, nullptr);
}

bool UserDefaults::removeObjectForKey(std::string_view key) {
  MutexLock writing(writeMu_);
  std::string entry = journalEntry({Change{kOpRemove, {std::string(key)}, nullptr}});
  {
    MutexLock lock(mu_);
    values_.erase(key);
  }
  return appendLocked(entry, nullptr);
}

bool UserDefaults::synchronize(Error* error) {
  MutexLock writing(writeMu_);
  if (!needsRewrite_) return true;
  return compactLocked(error);
}

bool UserDefaults::compact(Error* error) {
  MutexLock writing(writeMu_);
  return compactLocked(error);
}

bool UserDefaults::appendLocked(const std::string& entry, Error* error) {
  // The journal lacks an earlier change, or there is no file yet for it to
  // apply to: write everything, this change included.
  if (needsRewrite_ || baseBytes_ == 0) return compactLocked(error);
  const std::shared_ptr<FileSystem> fs = FileSystem::current();
  // Runs only here, under writeMu_ (the analysis does not follow lambdas).
  auto fail = [&](const std::string& what, int err) LUM_NO_THREAD_SAFETY_ANALYSIS {
    Log::line("defaults: ", what, " ", journalPath_, " failed: ", std::strerror(err));
    if (error) {
      *error = Error::make(kUserDefaultsErrorDomain, kUserDefaultsWriteFailed, what + " " + journalPath_ + ": " +
                                                                                   std::strerror(err));
    }
    needsRewrite_ = true;
    return false;
  };
  if (!journal_) {
    const std::string parent = std::filesystem::path(path_).parent_path().string();
    Error folder;
    if (!parent.empty() && !ensurePrivateDirectory(parent, &folder)) {
      Log::line("defaults: write of ", path_, " failed: ", describe(folder));
      if (error) *error = Error(kUserDefaultsErrorDomain, kUserDefaultsWriteFailed, folder.userInfo);
      needsRewrite_ = true;
      return false;
    }
    int err = 0;
    journal_ = fs->openWritable(journalPath_, FileSystem::OpenMode::kAppend, 0600, &err);
    if (!journal_) return fail("opening", err);
    if (journal_->size() == 0) {
      size_t written = 0;
      if (const int failed = journal_->append(journalHeader(), &written); failed != 0) {
        journal_->close();
        journal_.reset();
        fs->remove(journalPath_);
        return fail("writing", failed);
      }
    }
  }
  const uint64_t before = journal_->size();
  size_t written = 0;
  int failed = journal_->append(entry, &written);
  if (failed == 0) failed = journal_->sync();
  if (failed != 0) {
    // Cut a partial entry off again; when even that fails, this file is not
    // appended to again (the rewrite replaces it).
    if (written > 0 && journal_->truncate(before) != 0) {
      journal_->close();
      journal_.reset();
    }
    return fail("writing", failed);
  }
  if (journal_->size() > kCompactFloorBytes && journal_->size() > baseBytes_) {
    // The change is durable already. Should the fold fail, the journal still
    // holds every change: keep appending, and fold again at the next one.
    if (!compactLocked(nullptr)) needsRewrite_ = false;
  }
  return true;
}

bool UserDefaults::compactLocked(Error* error) {
  std::string bytes;
  {
    MutexLock lock(mu_);
    bytes = encodeFile(values_);
  }
  const std::string parent = std::filesystem::path(path_).parent_path().string();
  Error failure;
  const bool ok = (parent.empty() || ensurePrivateDirectory(parent, &failure)) &&
                  writeFileAtomically(path_, bytes, 0600, &failure);
  if (!ok) {
    Log::line("defaults: write of ", path_, " failed: ", describe(failure));
    if (error) *error = Error(kUserDefaultsErrorDomain, kUserDefaultsWriteFailed, failure.userInfo);
    needsRewrite_ = true;
    return false;
  }
  baseBytes_ = bytes.size();
  needsRewrite_ = false;
  // The file holds every change now. Should the process end before the
  // journal is gone, replaying it over the new file changes nothing: its
  // entries are the changes that led there, in order.
  if (journal_) {
    journal_->close();
    journal_.reset();
  }
  const std::shared_ptr<FileSystem> fs = FileSystem::current();
  if (const int removed = fs->remove(journalPath_); removed != 0 && removed != ENOENT) {
    Log::line("defaults: cannot remove ", journalPath_, ": ", std::strerror(removed));
  }
  return true;
}

}  // namespace lum
