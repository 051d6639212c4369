// Byte encodings and digests shared by the library: Base64 (standard
// alphabet, padded) and MD5 as lowercase hexadecimal text.
//
// Pure functions; safe on any thread.
#pragma once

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

}  // namespace lum
