// The defaults store: a small persisted dictionary of top-level keys ("com.
// lumio.defaults" and others), in place of the phone platform's user
// defaults.
//
// Values are PropertyValues (property_value.h). The store keeps them in
// memory and writes the whole dictionary durably on every change: encoded
// with the tagged encoding plus a BLAKE2b checksum, written to a temporary
// file, flushed, fsynced and renamed over the file (mode 0600, in a folder of
// mode 0700). A missing file reads as empty. A file that does not decode or
// fails its checksum reads as empty too: it is moved aside to
// "<path>.corrupt-<milliseconds>" and the reason is logged. Nothing throws.
//
// standardUserDefaults() lives at <dataDirectory>/defaults/standard.defaults
// of the shared settings; other instances can be made at any path. Give each
// path to one instance only.
//
// Thread safety: every method may be called from any thread. Readers never
// wait for the disk; writes reach the file in the order the changes were
// made, and a write that finds a newer change already on disk is done.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/error.h"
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

  // Every key and value, as one dictionary.
  PropertyValue dictionaryRepresentation() const;
  const std::string& path() const { return path_; }

 private:
  void load();
  bool persist(uint64_t generation, const PropertyValue& snapshot, Error* error);

  const std::string path_;
  mutable Mutex mu_;
  PropertyValue values_ LUM_GUARDED_BY(mu_);
  uint64_t generation_ LUM_GUARDED_BY(mu_) = 0;
  // Serialises file writes so that the newest state is the one left on disk.
  Mutex writeMu_;
  uint64_t writtenGeneration_ LUM_GUARDED_BY(writeMu_) = 0;
};

}  // namespace lum
