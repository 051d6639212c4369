// SecurityToken: the small cipher layer behind the remembered password.
//
// generateIv() draws a fresh initialisation vector from the operating
// system's secure random source (libsodium randombytes). encrypt() and
// decrypt() are authenticated encryption (XChaCha20-Poly1305, IETF form)
// under a 256-bit key derived from the key text with BLAKE2b (a keyed
// generic hash with this layer's own personalisation), so a changed key text,
// a changed vector or a single flipped bit of the cipher text makes decrypt()
// answer nothing instead of garbage.
//
//   generateIv()                       kIvLength (24) random bytes
//   encrypt(plain, keyString, iv)      Base64 text of cipher text and tag
//   decrypt(cipher, keyString, iv)     the plain text, or nothing
//
// An empty key text, a vector of another length, or cipher text that is not
// Base64 gives nothing. Key material is wiped from memory after use.
//
// Pure functions over libsodium; safe on any thread. Persists nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lum {

class SecurityToken {
 public:
  // The vector's length in bytes; its Base64 text is kIvBase64Length long.
  static constexpr size_t kIvLength = 24;
  static constexpr size_t kIvBase64Length = 32;

  SecurityToken() = delete;

  static std::string generateIv();
  static std::optional<std::string> encrypt(std::string_view plain, std::string_view keyString, std::string_view iv);
  static std::optional<std::string> decrypt(std::string_view cipher, std::string_view keyString,
                                            std::string_view iv);
};

}  // namespace lum
