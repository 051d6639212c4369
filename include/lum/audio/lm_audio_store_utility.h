// File helpers of the pronunciation audio store: the integrity check of a
// stored or downloaded file (size, optional expected length and MD5), the
// durable copy into a store folder, the do-not-back-up mark, and the rules
// that keep every name and path inside the store's own folders.
//
// Thread safety: plain functions; concurrent copies to one destination end
// with one whole file (each writes its own temporary file and renames it).
// Persists: the files it is asked to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lum/platform/error.h"

namespace lum {

// The extended attribute that marks a file as excluded from backups.
inline constexpr const char* kLMAudioSkipBackupAttribute = "user.com.lumio.exclude-from-backup";

class LMAudioStoreUtility {
 public:
  LMAudioStoreUtility() = delete;

  // The file exists and holds at least one byte.
  static bool checkAuidoIntegrityAt(const std::string& path);
  // As above; a non-zero `expectedLength` must equal the size, a non-empty
  // `md5` (hex, any case) must equal the file's MD5.
  static bool checkAuidoIntegrityAt(const std::string& path, int64_t expectedLength, const std::string& md5);
  // Lower-case hex MD5 of the file's contents; empty when it cannot be read.
  static std::string md5OfFileAt(const std::string& path);

  // Puts a copy of `from` at `to` durably: a temporary file beside `to`,
  // written, flushed to disk and renamed over `to` (parent folders are made
  // 0700), then the do-not-back-up mark. False, with the failing step's
  // error, when a step fails; `to` then keeps what it held.
  static bool copyFileFrom(const std::string& from, const std::string& to, Error* error = nullptr);

  // Removes the temporary files that copies cut short (a killed process)
  // left directly in `directory`: regular files named ".audio-<pid>-<n>",
  // never one that a copy in this process is writing or whose process still
  // runs, never through a link (nor in a folder that is one). Logs and
  // returns how many went.
  static size_t removeStaleTemporaryFilesIn(const std::string& directory);

  // Marks an existing file as excluded from backups. A file system that
  // does not support the mark counts as marked.
  static bool addSkipBackupAttributeToItemAtURL(const std::string& path);

  // Whether `name` may stand as one file name of a store: 1 to 255 bytes of
  // letters, digits, ".", "_" and "-", not starting with ".".
  static bool isSafeFileName(const std::string& name);
  // `path` names an entry directly inside `directory` (links in the folder
  // part resolved; the last component is not followed).
  static bool isDirectlyInside(const std::string& path, const std::string& directory);
  // `path` names an entry anywhere below `directory`.
  static bool isInside(const std::string& path, const std::string& directory);
};

}  // namespace lum
