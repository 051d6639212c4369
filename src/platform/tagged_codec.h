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
// Varints are LEB128 in their shortest form.
// Decoding is strict: an unknown tag, a count or length beyond the input, a
// varint not in its shortest form, keys out of order or repeated, nesting
// deeper than kMaxDepth, or bytes left over all fail, so every encoded value
// has exactly one encoding. Decoding never throws; the room it reserves ahead
// for elements is bounded by the input's size, not by the counts it claims.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/json.h"
#include "lum/platform/property_value.h"

namespace lum::codec {

// Deeper than any parsed JSON (kMaxJsonDepth) stored under the few levels of
// the containers that hold it, so what was received can be read back.
inline constexpr int kMaxDepth = kMaxJsonDepth + 64;

void encode(const PropertyValue& value, std::string& out);
void encode(const Json& value, std::string& out);

// Decodes exactly one node spanning all of `bytes`.
std::optional<PropertyValue> decodePropertyValue(std::string_view bytes, std::string* reason = nullptr);
std::optional<Json> decodeJson(std::string_view bytes, std::string* reason = nullptr);

}  // namespace lum::codec
