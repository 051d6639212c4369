// Encryption at rest for files that hold secrets (cookies, key-store items).
//
// Each file is sealed with XSalsa20-Poly1305 (libsodium secretbox) under a
// per-install 32-byte key kept in <dataDirectory>/sealed.key (mode 0600,
// created on first use in a 0700 folder). Writes are atomic: temporary file,
// flush, fsync, rename. A missing, truncated or tampered file reads as
// nothing; the reason is logged.
//
// Thread safety: every function may be called from any thread; concurrent
// writers of the same path must serialise themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/error.h"

namespace lum {

inline constexpr const char* kSealedFileErrorDomain = "com.lumio.error.sealed";
enum SealedFileErrorCode : int64_t {
  kSealedFileIOFailed = 1,      // a file or folder could not be created, written or renamed
  kSealedFileKeyUnusable = 2,   // the key file exists but does not hold a key
  kSealedFileCryptoFailed = 3,  // the crypto library could not be initialised
};

// The layout of a sealed file: magic, format version, nonce, then the
// secretbox output (MAC and cipher text).
inline constexpr char kSealedFileMagic[4] = {'L', 'U', 'M', 'S'};
inline constexpr unsigned char kSealedFileVersion = 1;

class SealedFile {
 public:
  // Seals `plaintext` into `path` with the key of `dataDirectory`.
  static bool write(const std::string& path, std::string_view plaintext,
                    const std::string& dataDirectory, Error* error = nullptr);
  // The plaintext, or nothing (with a logged reason) when the file is
  // missing, foreign, truncated, tampered with or sealed under another key.
  static std::optional<std::string> read(const std::string& path, const std::string& dataDirectory);

  // The same sealing in memory, for stores that append sealed entries to a
  // file of their own: `plaintext` in the layout of a sealed file, or
  // nothing with the reason in `error`.
  static std::optional<std::string> seal(std::string_view plaintext, const std::string& dataDirectory,
                                         Error* error = nullptr);
  // The plaintext of bytes seal() made, or nothing with the reason in
  // `reason` (nothing is logged).
  static std::optional<std::string> open(std::string_view sealed, const std::string& dataDirectory,
                                         std::string* reason = nullptr);

  // Where the key of `dataDirectory` lives.
  static std::string keyPath(const std::string& dataDirectory);
};

// Writes `bytes` to `path` durably and atomically (temporary file in the same
// folder, flush, fsync, rename, fsync of the folder) with the given mode.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600,
                         Error* error = nullptr);

// Creates `path` and its parents with mode 0700 where missing.
bool ensurePrivateDirectory(const std::string& path, Error* error = nullptr);

}  // namespace lum
