/*
 * Encrypts and decrypts short secrets with libsodium's XChaCha20-Poly1305, using a key derived
 * from a text by personalised BLAKE2b and a 24-byte nonce the caller passes as the IV. encrypt
 * returns base64 of the ciphertext with its 16-byte tag appended; decrypt reverses this and
 * returns nothing on any failure, including a wrong key text or altered input. The derived key
 * bytes are zeroed when each call returns.
 */
#include "lum/account/security_token.h"

#include <sodium.h>

#include <array>

#include "lum/platform/encoding.h"

namespace lum {
namespace {

static_assert(SecurityToken::kIvLength == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
// The IV's padded base64 length: (24 + 2) / 3 * 4 = 32 characters, which the keychain code uses to
// split stored text.
static_assert(SecurityToken::kIvBase64Length == (SecurityToken::kIvLength + 2) / 3 * 4);

using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Keeps derived key bytes only as long as they are used.
struct WipedKey {
  Key bytes{};
  // Zeroes the key on every return path, including early failures.
  ~WipedKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// BLAKE2b of the key text, personalised so the same text used as a key
// anywhere else in the library derives a different key.
bool deriveKey(std::string_view keyString, WipedKey& key) {
  // Personalisation bytes make the derived key differ from a plain BLAKE2b of the same text.
  static constexpr unsigned char kPersonal[crypto_generichash_blake2b_PERSONALBYTES] = {
      'l', 'u', 'm', '.', 's', 'e', 'c', 't', 'o', 'k', 'e', 'n', '.', 'v', '1', 0};
  // An empty key text is refused; sodium_init returns a negative value only when the library
  // cannot start.
  if (keyString.empty() || sodium_init() < 0) return false;
  // No salt is used, so the same key text always derives the same 32-byte key.
  return crypto_generichash_blake2b_salt_personal(key.bytes.data(), key.bytes.size(),
                                                  reinterpret_cast<const unsigned char*>(keyString.data()),
                                                  keyString.size(), nullptr, 0, nullptr, kPersonal) == 0;
}

}  // namespace

std::string SecurityToken::generateIv() {
  std::string iv(kIvLength, '\0');
  // An empty result signals that the library could not start; callers check the size.
  if (sodium_init() < 0) return {};
  randombytes_buf(iv.data(), iv.size());
  return iv;
}

std::optional<std::string> SecurityToken::encrypt(std::string_view plain, std::string_view keyString,
                                                  std::string_view iv) {
  WipedKey key;
  if (iv.size() != kIvLength || !deriveKey(keyString, key)) return std::nullopt;
  // Room for the plain text plus the 16-byte authentication tag.
  std::string cipher(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(cipher.data()), &length, reinterpret_cast<const unsigned char*>(plain.data()),
      plain.size(), nullptr, 0, nullptr, reinterpret_cast<const unsigned char*>(iv.data()), key.bytes.data());
  cipher.resize(static_cast<size_t>(length));
  return base64Encode(cipher);
}

std::optional<std::string> SecurityToken::decrypt(std::string_view cipher, std::string_view keyString,
                                                  std::string_view iv) {
  WipedKey key;
  if (iv.size() != kIvLength || !deriveKey(keyString, key)) return std::nullopt;
  std::optional<std::string> sealed = base64Decode(cipher);
  // Input that does not decode, or is shorter than the tag, cannot be authentic.
  if (!sealed || sealed->size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;
  std::string plain(sealed->size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long length = 0;
  // A non-zero result means the tag did not verify, so no plain text is returned.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
          reinterpret_cast<const unsigned char*>(sealed->data()), sealed->size(), nullptr, 0,
          reinterpret_cast<const unsigned char*>(iv.data()), key.bytes.data()) != 0) {
    return std::nullopt;
  }
  plain.resize(static_cast<size_t>(length));
  return plain;
}

}  // namespace lum
