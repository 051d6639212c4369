// The tagged binary encoding behind the keyed archive, the defaults file and
// the key store's plaintext.
//
// Each node is one tag byte and its payload:
//   'T' / 'F'   true / false
//   'i'         int64, 8 bytes little-endian
//   'u'         uint64 above INT64_MAX, 8 bytes (JSON values only)
//   'r'         double, its 8 IEEE-754 bytes little-endian
//   's' / 'd'   text / bytes: a varint length, then the bytes
//   't'         date: int64 nanoseconds since 1970, 8 bytes
//   'n'         null (JSON values only)
//   'a'         array: a varint count, then the elements
//   'o'         dictionary: a varint count, then per entry a varint key
//               length, the key and the value, keys strictly ascending
// Decoding is strict: an unknown tag, a count or length beyond the input,
// keys out of order or repeated, nesting deeper than kMaxDepth, or bytes left
// over all fail, so every encoded value has exactly one encoding.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/json.h"
#include "lum/platform/property_value.h"

namespace lum::codec {

inline constexpr int kMaxDepth = 256;

void encode(const PropertyValue& value, std::string& out);
void encode(const Json& value, std::string& out);

// Decodes exactly one node spanning all of `bytes`.
std::optional<PropertyValue> decodePropertyValue(std::string_view bytes, std::string* reason = nullptr);
std::optional<Json> decodeJson(std::string_view bytes, std::string* reason = nullptr);

}  // namespace lum::codec
