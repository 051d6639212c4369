// The defaults store: a small persisted dictionary of top-level keys ("com.
// lumio.defaults" and others), in place of the phone platform's user
// defaults.
//
// Values are PropertyValues (property_value.h). The store keeps them in
// memory. The file holds the whole dictionary, encoded with the tagged
// encoding plus a BLAKE2b checksum and written atomically (temporary file,
// fsync, rename; mode 0600, in a folder of mode 0700). Each change is
// appended to "<path>.journal" and fsynced before the call returns, so a
// change costs its own size, not the store's; once the journal outgrows the
// file (and 64 KiB) it is folded in: the file is rewritten and the journal
// removed. Opening the store replays the journal over the file and folds it.
// A journal entry cut short or damaged (a write the process did not finish)
// ends the replay, keeping the entries before it, with a logged reason.
//
// A missing file reads as empty. A file that does not decode or fails its
// checksum reads as empty too: it is moved aside to
// "<path>.corrupt-<milliseconds>" and the reason is logged. Nothing throws.
// A change that could not be written is reported (false) and kept in memory;
// the next change, or synchronize(), rewrites the file with everything.
//
// standardUserDefaults() lives at <dataDirectory>/defaults/standard.defaults
// of the shared settings; other instances can be made at any path. Give each
// path to one instance only.
//
// Thread safety: every method may be called from any thread. Readers never
// wait for the disk; changes reach the journal in the order they were made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/error.h"
#include "lum/platform/file_system.h"
#include "lum/platform/mutex.h"
#include "lum/platform/property_value.h"

namespace lum {

inline constexpr const char* kUserDefaultsErrorDomain = "com.lumio.error.defaults";
enum UserDefaultsErrorCode : int64_t {
  kUserDefaultsWriteFailed = 1,  // the folder or the file could not be written
};

class UserDefaults {
 public:
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // Replaces the standard store (tests install one that fails on demand);
  // nullptr restores the default on next use. resetSingletons() does too.
  static void setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults);

  // A store at `path`, read from it now.
  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  std::optional<PropertyValue> objectForKey(std::string_view key) const;
  // Sets or removes a key and writes the dictionary; returns whether the
  // change is on disk.
  bool setObject(PropertyValue object, std::string forKey);
  bool removeObjectForKey(std::string_view key);
  // Writes again if the last change did not reach the disk; true when the
  // file holds every change made so far.
  bool synchronize(Error* error = nullptr);

  // Writes the whole dictionary to the file now and removes the journal, so
  // no earlier value of any key is left on disk (after moving a secret out
  // of the store, say). False when the file could not be written.
  bool compact(Error* error = nullptr);

  // Every key and value, as one dictionary.
  PropertyValue dictionaryRepresentation() const;
  const std::string& path() const { return path_; }

 private:
  void load();
  // Appends one change to the journal and syncs it.
  bool appendLocked(const std::string& entry, Error* error) LUM_REQUIRES(writeMu_);
  // Writes every value to the file and starts an empty journal.
  bool compactLocked(Error* error) LUM_REQUIRES(writeMu_);

  const std::string path_;
  const std::string journalPath_;
  // Serialises changes, so that they reach the journal in the order they
  // were made. Held before mu_; readers take only mu_.
  Mutex writeMu_ LUM_ACQUIRED_BEFORE(mu_);
  mutable Mutex mu_;
  PropertyValue values_ LUM_GUARDED_BY(mu_);
  std::unique_ptr<WritableFile> journal_ LUM_GUARDED_BY(writeMu_);
  uint64_t baseBytes_ LUM_GUARDED_BY(writeMu_) = 0;
  // The journal lacks a change held in memory: the next write rewrites the
  // file whole.
  bool needsRewrite_ LUM_GUARDED_BY(writeMu_) = false;
};

}  // namespace lum
