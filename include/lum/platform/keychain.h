// The key store: secrets kept as items by service and account, in place of
// the phone platform's keychain (sign-in token, remembered password, social
// access tokens).
//
// Persistence: all items of a store live in one sealed file
// (sealed_file.h: XSalsa20-Poly1305 under the install's key, written
// atomically), <dataDirectory>/keychain.sealed for shared(). The whole file
// is one sealed unit, so service and account names (user names) are as
// hidden as the secrets, and any change to the file is detected: a tampered,
// truncated or foreign file reads as no items at all, with a logged reason,
// and is replaced by the next write. A missing file reads as empty.
//
// Items keep the order in which they were first stored; setting an existing
// item replaces its secret in place.
//
// Thread safety: every method may be called from any thread; calls are
// synchronous and serialised per store. Give each path to one store only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/mutex.h"

namespace lum {

inline constexpr const char* kKeychainErrorDomain = "com.lumio.error.keychain";
enum KeychainErrorCode : int64_t {
  kKeychainWriteFailed = 1,    // the sealed file could not be written
  kKeychainItemNotFound = 2,   // no item under that service and account
  kKeychainBadArguments = 3,   // an empty service or account
};

// One item as listed, without its secret.
struct KeychainAccount {
  std::string service;
  std::string account;
  bool operator==(const KeychainAccount&) const = default;
};

class Keychain {
 public:
  static std::shared_ptr<Keychain> shared();
  // Replaces the shared store; nullptr restores the default on next use, as
  // resetSingletons() does.
  static void setShared(std::shared_ptr<Keychain> keychain);

  // A store sealed at `path` with the key of `dataDirectory`; the file is
  // read on first use.
  Keychain(std::string path, std::string dataDirectory);
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  std::optional<std::string> passwordForService(std::string_view service, std::string_view account);
  bool setPassword(std::string_view password, std::string_view forService, std::string_view account,
                   Error* error = nullptr);
  bool deletePasswordForService(std::string_view service, std::string_view account, Error* error = nullptr);
  // The items of `service` in the order stored.
  std::vector<KeychainAccount> accountsForService(std::string_view service);

 private:
  struct Item {
    std::string service;
    std::string account;
    std::string secret;
  };
  void loadLocked() LUM_REQUIRES(mu_);
  bool saveLocked(std::vector<Item> items, Error* error) LUM_REQUIRES(mu_);

  const std::string path_;
  const std::string dataDirectory_;
  Mutex mu_;
  bool loaded_ LUM_GUARDED_BY(mu_) = false;
  std::vector<Item> items_ LUM_GUARDED_BY(mu_);
};

}  // namespace lum
