// Byte encodings and digests shared by the library: Base64 (standard
// alphabet, padded), MD5 as lowercase hexadecimal text, and the CRC-32 that
// checksums the library's journal entries.
//
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lum {

std::string base64Encode(std::string_view bytes);
// nullopt for text that is not padded standard Base64 (whitespace is refused).
std::optional<std::string> base64Decode(std::string_view text);

// The MD5 digest of `bytes` as 32 lowercase hexadecimal characters. MD5 is
// used only where a peer's wire format asks for it, never for secrets.
std::string md5Hex(std::string_view bytes);

// CRC-32 (IEEE 802.3, reflected, as zlib computes it) of `bytes`.
uint32_t crc32(std::string_view bytes);

}  // namespace lum
