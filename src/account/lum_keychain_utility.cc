/*
 * Keeps the remembered sign-in and the session token in the platform keychain, under two service
 * names read from settings with built-in defaults. The password is stored as the base64 IV
 * followed by the SecurityToken ciphertext, under a key text from settings; reading splits the
 * stored text at kIvBase64Length, decodes the IV and decrypts the rest. Only the first account
 * item of the account service is ever read back, so saving removes every earlier item first.
 */
#include "lum/account/lum_keychain_utility.h"

#include "lum/account/security_token.h"
#include "lum/platform/encoding.h"
#include "lum/platform/log.h"
#include "lum/platform/settings.h"

namespace lum {
namespace {

std::string settingOr(const char* pointer, const char* fallback) {
  std::string value = Settings::shared()->string(pointer);
  // An empty or missing setting falls back to the built-in name.
  return value.empty() ? fallback : value;
}

// When this is empty, passwords are neither saved nor read back.
std::string passwordKeyText() { return Settings::shared()->string("/account/passwordKey"); }

// Deletes every item stored under the service, whatever its account name.
void removeAll(const std::string& service) {
  auto keychain = Keychain::shared();
  for (const KeychainAccount& item : keychain->accountsForService(service))
    keychain->deletePasswordForService(item.service, item.account);
}

}  // namespace

std::string LumKeychainUtility::accountService() {
  return settingOr("/account/keychain/accountService", "com.lumio.account");
}

std::string LumKeychainUtility::tokenService() { return settingOr("/account/keychain/tokenService", "com.lumio.token"); }

std::optional<KeychainAccount> LumKeychainUtility::account() {
  std::vector<KeychainAccount> accounts = Keychain::shared()->accountsForService(accountService());
  if (accounts.empty()) return std::nullopt;
  // The first item in the order the keychain returns; saving leaves only one.
  return accounts.front();
}

std::optional<std::string> LumKeychainUtility::username() {
  if (auto item = account()) return item->account;
  return std::nullopt;
}

std::optional<std::string> LumKeychainUtility::password() {
  std::optional<KeychainAccount> item = account();
  if (!item) return std::nullopt;
  std::optional<std::string> secret = Keychain::shared()->passwordForService(item->service, item->account);
  // A stored text shorter than the IV prefix cannot hold an IV and ciphertext. Because kIvLength
  // is the 24-byte XChaCha20 nonce, its base64 prefix is 32 characters.
  if (!secret || secret->size() < SecurityToken::kIvBase64Length) return std::nullopt;
  std::optional<std::string> iv = base64Decode(std::string_view(*secret).substr(0, SecurityToken::kIvBase64Length));
  if (!iv) return std::nullopt;
  const std::string key = passwordKeyText();
  if (key.empty()) return std::nullopt;
  // Yields nothing when the key text changed since saving or the stored text was altered, because
  // decryption then fails authentication.
  return SecurityToken::decrypt(std::string_view(*secret).substr(SecurityToken::kIvBase64Length), key, *iv);
}

std::optional<std::string> LumKeychainUtility::token() {
  std::optional<std::string> token = Keychain::shared()->passwordForService(tokenService(), kLumKeychainTokenAccount);
  // An empty stored token counts as none.
  if (!token || token->empty()) return std::nullopt;
  return token;
}

bool LumKeychainUtility::saveToKeychainWithUsername(const std::string& username, const std::string& password) {
  const std::string key = passwordKeyText();
  if (key.empty()) {
    Log::write("password not remembered: no key text configured (/account/passwordKey)");
    return false;
  }
  if (username.empty()) {
    Log::write("password not remembered: no user name");
    return false;
  }
  const std::string iv = SecurityToken::generateIv();
  std::optional<std::string> cipher = SecurityToken::encrypt(password, key, iv);
  // generateIv returns an empty string when the crypto library cannot start, which the size check
  // catches.
  if (iv.size() != SecurityToken::kIvLength || !cipher) {
    Log::write("password not remembered: it could not be encrypted");
    return false;
  }
  // One remembered sign-in at a time: the first item is the one read back.
  removeAccountKeychain();
  Error error;
  // Stored text is the 32-character base64 IV followed by the base64 ciphertext, as password()
  // splits it.
  if (!Keychain::shared()->setPassword(base64Encode(iv) + *cipher, accountService(), username, &error)) {
    Log::line("password not remembered: ", describe(error));
    return false;
  }
  return true;
}

bool LumKeychainUtility::saveToKeychainWithToken(const std::optional<std::string>& token) {
  // A missing or empty token is refused without touching the keychain.
  if (!token || token->empty()) return false;
  Error error;
  if (!Keychain::shared()->setPassword(*token, tokenService(), kLumKeychainTokenAccount, &error)) {
    Log::line("token not stored: ", describe(error));
    return false;
  }
  return true;
}

void LumKeychainUtility::removeAccountKeychain() { removeAll(accountService()); }

void LumKeychainUtility::removeTokenKeychain() { removeAll(tokenService()); }

bool LumKeychainUtility::isAccountKeychainEmpty() { return Keychain::shared()->accountsForService(accountService()).empty(); }

bool LumKeychainUtility::isTokenKeychainEmpty() { return Keychain::shared()->accountsForService(tokenService()).empty(); }

}  // namespace lum
