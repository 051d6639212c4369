/*
 * Converts byte strings to and from padded standard Base64 through libsodium, and hashes them
 * either to a lowercase hex MD5 digest through OpenSSL or to a CRC-32 checksum computed with a
 * local table. The functions are independent of each other. On failure they return an empty string
 * or nullopt rather than throwing.
 */
#include "lum/platform/encoding.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>

namespace lum {

std::string base64Encode(std::string_view bytes) {
  if (sodium_init() < 0) return {};
  // The encoded length counts a terminating NUL: 3 bytes give 4 characters plus 1, so 5, which is
  // trimmed back to 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // libsodium's decoder compares characters in 8-bit arithmetic that takes
  // some bytes above 0x7F for letters of the alphabet ("\xb1" reads as
  // "/"); refuse anything outside the alphabet first, so that only
  // canonical text decodes.
  for (char c : text) {
    const bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/' || c == '=';
    if (!inAlphabet) return std::nullopt;
  }
  if (sodium_init() < 0) return std::nullopt;
  // Each 4 characters decode to at most 3 bytes; the extra 3 leave room for text whose length is
  // not a multiple of 4, e.g. 4 characters get a 6-byte buffer.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // The decoder stops at the first character it cannot use; requiring end to reach the end of the
  // text refuses trailing junk instead of decoding only a prefix.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string md5Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first, so the byte 0xAB becomes "ab".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace lum
