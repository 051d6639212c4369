// LumKeychainUtility: the account's two key-store items (Keychain::shared()).
//
//   item                 service                      account        secret
//   remembered sign-in   accountService()             the user name  Base64 of a fresh 24-byte
//                                                                     vector, immediately followed
//                                                                     by SecurityToken::encrypt of
//                                                                     the password with it
//   sign-in token        tokenService()               "lumiouser"    the "auth_token" cookie value
//
// The service names come from the settings "/account/keychain/accountService"
// and "/account/keychain/tokenService" (defaults "com.lumio.account" and
// "com.lumio.token"); the key text of the password from
// "/account/passwordKey". Without a key text no password is remembered
// (saveToKeychainWithUsername refuses with a logged reason) and password()
// reads nothing; signing in still works.
//
// The key store is sealed on disk (keychain.h), so user names, tokens and
// password cipher texts are never on disk in the clear. Secrets never reach
// a log line.
//
// Threads: class functions, callable from any thread; every call is
// synchronous.
#pragma once

#include <optional>
#include <string>

#include "lum/platform/keychain.h"

namespace lum {

inline constexpr const char* kLumKeychainTokenAccount = "lumiouser";

class LumKeychainUtility {
 public:
  LumKeychainUtility() = delete;

  static std::string accountService();
  static std::string tokenService();

  // The first item of the account service; nothing when there is none.
  static std::optional<KeychainAccount> account();
  // Its account name: the remembered user name.
  static std::optional<std::string> username();
  // The remembered password; nothing when none is stored, the stored text is
  // shorter than the Base64 text of a vector, it does not split into vector
  // and cipher text, or it does not decrypt with the configured key text.
  static std::optional<std::string> password();
  // The stored token; nothing when none is stored or it is empty.
  static std::optional<std::string> token();

  // Replaces the remembered sign-in with this user name and password. False,
  // with a logged reason, when no key text is configured or a store write
  // failed.
  static bool saveToKeychainWithUsername(const std::string& username, const std::string& password);
  // Stores the token; nothing or an empty token stores nothing (false).
  static bool saveToKeychainWithToken(const std::optional<std::string>& token);

  // Delete every item of the account service, or of the token service.
  static void removeAccountKeychain();
  static void removeTokenKeychain();

  static bool isAccountKeychainEmpty();
  static bool isTokenKeychainEmpty();
};

}  // namespace lum
